// The answers of the custom schemes' requests: a job's response streamed to WebKit through an
// input stream of our own, a tunnel address's https answer, and the layer's load errors.
#include "embed/gtk/scheme_response.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <utility>

#include "embed/api/threads.h"
#include "embed/gtk/proxy.h"

namespace embed {
namespace gtk {

GQuark NetErrorQuark() { return g_quark_from_static_string("embed-net-error"); }

// WebKit's load errors as the layer's codes.
ErrorCode MapError(const GError* e) {
  if (!e) return ErrorCode::kFailed;
  if (e->domain == NetErrorQuark()) return ErrorCode(e->code);
  if (e->domain == WEBKIT_NETWORK_ERROR) {
    switch (e->code) {
      case WEBKIT_NETWORK_ERROR_CANCELLED: return ErrorCode::kAborted;
      case WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST: return ErrorCode::kFileNotFound;
      case WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL: return ErrorCode::kUnknownUrlScheme;
      default: return ErrorCode::kFailed;
    }
  }
  if (e->domain == WEBKIT_POLICY_ERROR) {
    if (e->code == WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI) return ErrorCode::kUnknownUrlScheme;
    return ErrorCode::kAborted;  // interrupted by a policy decision or a download
  }
  if (e->domain == G_RESOLVER_ERROR) return ErrorCode::kNameNotResolved;
  if (e->domain == G_TLS_ERROR) return ErrorCode::kSslProtocolError;
  if (e->domain == G_IO_ERROR) {
    switch (e->code) {
      case G_IO_ERROR_CANCELLED: return ErrorCode::kAborted;
      case G_IO_ERROR_CONNECTION_REFUSED: return ErrorCode::kConnectionRefused;
      case G_IO_ERROR_TIMED_OUT: return ErrorCode::kTimedOut;
      case G_IO_ERROR_NETWORK_UNREACHABLE:
      case G_IO_ERROR_HOST_UNREACHABLE: return ErrorCode::kInternetDisconnected;
      case G_IO_ERROR_NOT_FOUND: return ErrorCode::kFileNotFound;
      default: return ErrorCode::kFailed;
    }
  }
  return ErrorCode::kFailed;
}

namespace {

// ---- streamed response bodies: an input stream WebKit reads from a worker thread while
// IO appends. The reader blocks until data, the end or an error arrives.

struct BodyState : RefCounted {
  static constexpr size_t kHighWater = 1 << 20;
  std::mutex mu;
  std::condition_variable cv;
  std::string buf;
  size_t pos = 0;
  bool eof = false, failed = false, closed = false, paused = false;
  RefPtr<ResourceJob> job;
  // A read WebKit is waiting for, and the handler of its cancellable.
  GTask* pending = nullptr;
  void* pending_buf = nullptr;
  size_t pending_count = 0;
  gulong pending_handler = 0;

  // Under mu: the outcome of a read of count bytes when one is known now (bytes, the end
  // or a failure); false when the read must wait.
  bool TakeLocked(void* out, size_t count, gssize& n, bool& error) {
    error = false;
    if (pos < buf.size()) {
      n = gssize(std::min(count, buf.size() - pos));
      std::memcpy(out, buf.data() + pos, size_t(n));
      pos += size_t(n);
      // What was read goes once it is half the buffer: a reader that never drains it all
      // holds no more than twice what waits.
      if (pos == buf.size()) {
        buf.clear();
        pos = 0;
      } else if (pos >= buf.size() - pos) {
        buf.erase(0, pos);
        pos = 0;
      }
      return true;
    }
    if (failed) {
      n = -1;
      error = true;
      return true;
    }
    n = 0;
    return eof;
  }
  // Under mu: the reader has gone (WebKit cancels a read of the body only when it stops the
  // load, and never reads on): what waits goes, and the job to cancel, if it has not ended.
  RefPtr<ResourceJob> CloseLocked() {
    closed = true;
    std::string().swap(buf);
    pos = 0;
    RefPtr<ResourceJob> unfinished = std::move(job);
    job = nullptr;
    return eof || failed ? nullptr : unfinished;
  }
  // Under mu: the job to resume once the reader has drained the buffer enough.
  RefPtr<ResourceJob> ResumeLocked() {
    if (!paused || buf.size() - pos >= kHighWater / 2) return nullptr;
    paused = false;
    return job;
  }
};

void FinishRead(GTask* task, gssize n, bool error) {
  if (error)
    g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_FAILED, "response failed");
  else
    g_task_return_int(task, n);
  g_object_unref(task);
}

// Any thread: completes the waiting read when the body has moved on.
void WakeReader(BodyState* s) {
  GTask* task = nullptr;
  gulong handler = 0;
  gssize n = 0;
  bool error = false;
  RefPtr<ResourceJob> resume;
  {
    std::lock_guard lock(s->mu);
    s->cv.notify_all();
    if (s->pending && s->TakeLocked(s->pending_buf, s->pending_count, n, error)) {
      task = std::exchange(s->pending, nullptr);
      handler = std::exchange(s->pending_handler, 0);
      resume = s->ResumeLocked();
    }
  }
  if (handler) g_cancellable_disconnect(g_task_get_cancellable(task), handler);
  if (task) FinishRead(task, n, error);
  if (resume) resume->Resume();
}

// Any thread: the body's reader has gone; an unfinished job ends.
void CloseBody(BodyState* s) {
  RefPtr<ResourceJob> job;
  {
    std::lock_guard lock(s->mu);
    job = s->CloseLocked();
  }
  if (job) job->Cancel();
}

}  // namespace
}  // namespace gtk
}  // namespace embed

G_BEGIN_DECLS
#define EMBED_TYPE_BODY_STREAM (embed_body_stream_get_type())
G_DECLARE_FINAL_TYPE(EmbedBodyStream, embed_body_stream, EMBED, BODY_STREAM, GInputStream)
G_END_DECLS

struct _EmbedBodyStream {
  GInputStream parent;
  embed::gtk::BodyState* state;
};
G_DEFINE_TYPE(EmbedBodyStream, embed_body_stream, G_TYPE_INPUT_STREAM)

static gssize BodyRead(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable, GError** error) {
  auto* s = EMBED_BODY_STREAM(stream)->state;
  gulong handler = 0;
  if (cancellable)
    handler = g_cancellable_connect(
        cancellable, G_CALLBACK(+[](GCancellable*, gpointer p) {
          auto* st = static_cast<embed::gtk::BodyState*>(p);
          std::lock_guard lock(st->mu);
          st->cv.notify_all();
        }),
        s, nullptr);
  gssize n = 0;
  bool failed = false, done = false;
  embed::RefPtr<embed::ResourceJob> resume, cancel;
  {
    std::unique_lock lock(s->mu);
    s->cv.wait(lock, [&] {
      done = s->TakeLocked(buffer, count, n, failed);
      return done || (cancellable && g_cancellable_is_cancelled(cancellable));
    });
    resume = s->ResumeLocked();
    if (!done) cancel = s->CloseLocked();
  }
  if (cancellable) g_cancellable_disconnect(cancellable, handler);
  if (resume) resume->Resume();
  if (cancel) cancel->Cancel();
  if (!done) {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_CANCELLED, "cancelled");
    return -1;
  }
  if (failed) g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, "response failed");
  return n;
}

// Answers at once when bytes are there, else when the body moves on: no thread per read.
static void BodyReadAsync(GInputStream* stream, void* buffer, gsize count, int, GCancellable* cancellable,
                          GAsyncReadyCallback callback, gpointer user_data) {
  auto* s = EMBED_BODY_STREAM(stream)->state;
  GTask* task = g_task_new(stream, cancellable, callback, user_data);
  if (cancellable && g_cancellable_is_cancelled(cancellable)) {
    embed::gtk::CloseBody(s);
    g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_CANCELLED, "cancelled");
    g_object_unref(task);
    return;
  }
  gssize n = 0;
  bool failed = false, ready;
  embed::RefPtr<embed::ResourceJob> resume;
  {
    std::lock_guard lock(s->mu);
    ready = s->TakeLocked(buffer, count, n, failed);
    if (ready) {
      resume = s->ResumeLocked();
    } else {
      s->pending = task;
      s->pending_buf = buffer;
      s->pending_count = count;
    }
  }
  if (ready) {
    embed::gtk::FinishRead(task, n, failed);
    if (resume) resume->Resume();
    return;
  }
  if (!cancellable) return;
  // The handler holds the body's state and cancels only the read of its own cancellable, and
  // with it the body; a read that ends otherwise disconnects it.
  s->AddRef();
  gulong handler = g_cancellable_connect(
      cancellable, G_CALLBACK(+[](GCancellable* c, gpointer p) {
        auto* st = static_cast<embed::gtk::BodyState*>(p);
        GTask* t = nullptr;
        embed::RefPtr<embed::ResourceJob> cancel;
        {
          std::lock_guard lock(st->mu);
          if (st->pending && g_task_get_cancellable(st->pending) == c) {
            t = std::exchange(st->pending, nullptr);
            st->pending_handler = 0;
            cancel = st->CloseLocked();
          }
        }
        if (cancel) cancel->Cancel();
        if (!t) return;
        g_task_return_new_error(t, G_IO_ERROR, G_IO_ERROR_CANCELLED, "cancelled");
        g_object_unref(t);
      }),
      s, +[](gpointer p) { static_cast<embed::gtk::BodyState*>(p)->Release(); });
  if (!handler) return;  // already cancelled: the read has ended
  bool still_pending;
  {
    std::lock_guard lock(s->mu);
    still_pending = s->pending == task;
    if (still_pending) s->pending_handler = handler;
  }
  if (!still_pending) g_cancellable_disconnect(cancellable, handler);
}

static gssize BodyReadFinish(GInputStream*, GAsyncResult* result, GError** error) {
  return g_task_propagate_int(G_TASK(result), error);
}

static gboolean BodyClose(GInputStream* stream, GCancellable*, GError**) {
  embed::gtk::CloseBody(EMBED_BODY_STREAM(stream)->state);
  return TRUE;
}

static void embed_body_stream_finalize(GObject* o) {
  auto* s = EMBED_BODY_STREAM(o)->state;
  BodyClose(G_INPUT_STREAM(o), nullptr, nullptr);
  s->Release();
  G_OBJECT_CLASS(embed_body_stream_parent_class)->finalize(o);
}

static void embed_body_stream_class_init(EmbedBodyStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = embed_body_stream_finalize;
  G_INPUT_STREAM_CLASS(klass)->read_fn = BodyRead;
  G_INPUT_STREAM_CLASS(klass)->read_async = BodyReadAsync;
  G_INPUT_STREAM_CLASS(klass)->read_finish = BodyReadFinish;
  G_INPUT_STREAM_CLASS(klass)->close_fn = BodyClose;
}

static void embed_body_stream_init(EmbedBodyStream* self) {
  self->state = new embed::gtk::BodyState;
  self->state->AddRef();
}

namespace embed {
namespace gtk {
namespace {

// Hands the job's response to one WebKit URI-scheme request; runs on IO, finishes on UI.
class SchemeSink : public ResponseSink {
 public:
  SchemeSink(WebKitURISchemeRequest* request, const char* granted_origin)
      : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))),
        origin_(granted_origin ? granted_origin : ""),
        stream_(EMBED_BODY_STREAM(g_object_new(EMBED_TYPE_BODY_STREAM, nullptr))) {
    state_ = stream_->state;
  }
  ~SchemeSink() override {
    WebKitURISchemeRequest* r = request_;
    EmbedBodyStream* s = stream_;
    PostTask(ThreadId::kUI, [r, s] {
      g_object_unref(r);
      g_object_unref(s);
    });
  }
  void SetJob(RefPtr<ResourceJob> job) {
    std::lock_guard lock(state_->mu);
    if (!state_->closed) state_->job = std::move(job);
  }
  void OnResponse(RefPtr<Response> response, int64_t length) override {
    PostTask(ThreadId::kUI, [self = RefPtr(this), response, length] {
      WebKitURISchemeResponse* r = webkit_uri_scheme_response_new(G_INPUT_STREAM(self->stream_), length);
      webkit_uri_scheme_response_set_status(r, guint(response->GetStatus()),
                                            response->GetStatusText().empty() ? nullptr
                                                                              : response->GetStatusText().c_str());
      if (!response->GetMimeType().empty()) webkit_uri_scheme_response_set_content_type(r, response->GetMimeType().c_str());
      SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
      for (const auto& [k, v] : response->GetHeaderMap()) soup_message_headers_append(h, k.c_str(), v.c_str());
      if (!self->origin_.empty()) GrantCrossOrigin(h, self->origin_.c_str());
      webkit_uri_scheme_response_set_http_headers(r, h);  // takes the headers
      webkit_uri_scheme_request_finish_with_response(self->request_, r);
      g_object_unref(r);
      self->response_started_ = true;
    });
  }
  bool OnData(const char* data, size_t size) override {
    bool more = true;
    {
      std::lock_guard lock(state_->mu);
      if (state_->closed) return true;
      state_->buf.append(data, size);
      if (state_->buf.size() - state_->pos >= BodyState::kHighWater) {
        state_->paused = true;
        more = false;
      }
    }
    WakeReader(state_);
    return more;
  }
  void OnComplete() override {
    {
      std::lock_guard lock(state_->mu);
      state_->eof = true;
      state_->job = nullptr;
    }
    WakeReader(state_);
  }
  void OnError(ErrorCode code) override {
    {
      std::lock_guard lock(state_->mu);
      state_->failed = true;
      state_->job = nullptr;
    }
    WakeReader(state_);
    PostTask(ThreadId::kUI, [self = RefPtr(this), code] {
      if (self->response_started_) return;
      GError* e = g_error_new(NetErrorQuark(), int(code), "request failed (%d)", int(code));
      webkit_uri_scheme_request_finish_error(self->request_, e);
      g_error_free(e);
    });
  }

 private:
  WebKitURISchemeRequest* request_;
  std::string origin_;  // granted cross-origin access, "" for none
  EmbedBodyStream* stream_;
  BodyState* state_;
  bool response_started_ = false;
};

}  // namespace

void ServeScheme(WebKitURISchemeRequest* request, const char* granted_origin, RefPtr<Browser> browser,
                 RefPtr<Frame> frame, RefPtr<Client> client, RefPtr<Request> req) {
  auto sink = MakeRef<SchemeSink>(request, granted_origin);
  auto job = ResourceJob::Start(browser, frame, client, req, sink);
  sink->SetJob(job);
}

// A tunnel address of a page scheme: its https target's answer (SendTunnelled). Our pages'
// loads with a body go by the http origin's tunnel (the web process routes them): the scheme
// request cannot give every body kind safely (a Blob's crashes the engine), so such a load
// of this tunnel is refused, as is a redirect, which the engine does not follow here.
void ServeTunnelled(WebKitURISchemeRequest* request, const std::string& target, const char* granted_origin,
                    const std::string& tunnel_origin) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  SoupMessageHeaders* in = webkit_uri_scheme_request_get_http_headers(request);
  const bool bodiless = !method || !g_ascii_strcasecmp(method, "GET") || !g_ascii_strcasecmp(method, "HEAD");
  SoupMessage* out = bodiless ? soup_message_new(method ? method : "GET", target.c_str()) : nullptr;
  if (!out) {  // a preflight of another origin, a body, or no address
    GError* e = g_error_new(NetErrorQuark(), int(ErrorCode::kAccessDenied), "refused");
    webkit_uri_scheme_request_finish_error(request, e);
    g_error_free(e);
    return;
  }
  if (in) {
    SoupMessageHeadersIter it;
    soup_message_headers_iter_init(&it, in);
    const char *name, *value;
    while (soup_message_headers_iter_next(&it, &name, &value))
      if (g_ascii_strcasecmp(name, "Host") != 0) soup_message_headers_append(soup_message_get_request_headers(out), name, value);
  }
  // The engine decodes no answer of a scheme handler.
  soup_message_headers_replace(soup_message_get_request_headers(out), "Accept-Encoding", "identity");
  g_object_ref(request);
  // The scheme request tells no credentials mode: as a load that may carry them.
  SendTunnelled(out, nullptr, granted_origin, tunnel_origin, true, webkit_uri_scheme_request_get_web_view(request),
                [request](SoupMessage* out, SoupMessageHeaders* answer, GInputStream* body, GError* error) {
                  if (!body || SOUP_STATUS_IS_REDIRECTION(soup_message_get_status(out))) {
                    GError* e = error ? g_error_copy(error)
                                      : g_error_new_literal(NetErrorQuark(), int(ErrorCode::kFailed), "failed");
                    webkit_uri_scheme_request_finish_error(request, e);
                    g_error_free(e);
                    g_object_unref(request);
                    return;
                  }
                  SoupMessageHeaders* from = soup_message_get_response_headers(out);
                  gint64 length = soup_message_headers_get_encoding(from) == SOUP_ENCODING_CONTENT_LENGTH
                                      ? soup_message_headers_get_content_length(from)
                                      : -1;
                  WebKitURISchemeResponse* r = webkit_uri_scheme_response_new(body, length);
                  webkit_uri_scheme_response_set_status(r, soup_message_get_status(out),
                                                        soup_message_get_reason_phrase(out));
                  if (const char* type = soup_message_headers_get_content_type(answer, nullptr))
                    webkit_uri_scheme_response_set_content_type(r, type);
                  webkit_uri_scheme_response_set_http_headers(r, soup_message_headers_ref(answer));  // takes a reference
                  webkit_uri_scheme_request_finish_with_response(request, r);
                  g_object_unref(r);
                  g_object_unref(request);
                });
  g_object_unref(out);
}

}  // namespace gtk
}  // namespace embed
