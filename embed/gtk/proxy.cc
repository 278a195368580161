#include "embed/gtk/proxy.h"

#include <errno.h>
#include <libsoup/soup.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <set>
#include <utility>

#include "embed/api/resource_loader.h"
#include "embed/api/threads.h"
#include "embed/gtk/channel.h"
#include "embed/gtk/gtk.h"
#include "embed/gtk/media_source.h"

namespace embed::gtk {
namespace {

struct Proxy {
  SoupServer* server = nullptr;
  SoupSession* session = nullptr;  // plain-http forwards
  SoupSession* tunnel = nullptr;   // the tunnel's https reads
  std::vector<std::string> prefixes;
  std::vector<std::string> cross_origin_pages;
  std::string key;
  BrowserLookup lookup;
  WebKitCookieManager* cookies = nullptr;
  gulong cookies_changed = 0;
  std::string credentials;  // the value of the credentials cookie
  // The store's cookies of an address (scheme, host, port and path: what a cookie goes by), as
  // it last gave them, kept until it tells a change or the tunnel puts cookies into it.
  std::map<std::string, std::vector<SoupCookie*>> cookie_cache;
  void ForgetCookies();
};
Proxy* g_proxy = nullptr;
// Grows with every change of a store and every proxy's end: a lookup begun before is not kept.
uint64_t g_cookies_generation = 0;

void Proxy::ForgetCookies() {
  for (auto& [address, list] : cookie_cache)
    for (SoupCookie* c : list) soup_cookie_free(c);
  cookie_cache.clear();
  ++g_cookies_generation;
}

// A cookie of the tunnel's origin, kept from documents: the engine sends it with a tunnel
// request only when the load's credentials mode lets it carry the target's cookies (it decides
// by the page's address, which is another site's).
constexpr char kCredentialsCookie[] = "embed-credentials";

// A session as the engine's own: six connections a host, no limit on an answer's time, only on
// an idle connection. Bodies pass as they came, encoded or not: the engine decodes them.
SoupSession* NewSession() {
  SoupSession* s = soup_session_new_with_options("max-conns", 64, "max-conns-per-host", 6, "timeout", 0,
                                                 "idle-timeout", 60, nullptr);
  soup_session_remove_feature_by_type(s, SOUP_TYPE_CONTENT_DECODER);
  return s;
}

// Certificates the tunnel accepts beyond the system's, by host.
std::vector<std::pair<std::string, GTlsCertificate*>>& TunnelCertificates() {
  static auto* certificates = new std::vector<std::pair<std::string, GTlsCertificate*>>;
  return *certificates;
}

gboolean AcceptCertificate(SoupMessage* msg, GTlsCertificate* certificate, GTlsCertificateFlags, gpointer) {
  const char* host = g_uri_get_host(soup_message_get_uri(msg));
  for (const auto& [h, c] : TunnelCertificates())
    if (host && h == host && g_tls_certificate_is_same(c, certificate)) return TRUE;
  return FALSE;
}

struct Tunnelled {
  SoupMessage* out;
  GCancellable* cancel;
  std::string origin;  // granted, "" for none
  std::string tunnel_origin;
  bool credentials;
  TunnelDone done;
  WebKitWebsiteDataManager* data;  // the store's owner, held; null for the proxy's store
  WebKitCookieManager* store;
  std::string first_party;  // the reading view's document

  // The proxy's own store's cookies are cached; another store's are asked for each read.
  bool Cached() const { return g_proxy && store == g_proxy->cookies; }
  ~Tunnelled() {
    g_object_unref(out);
    if (cancel) g_object_unref(cancel);
    if (data) g_object_unref(data);
  }
};

// Whether the engine preflights a cross-origin request like out: a method or a header a page
// sets beyond the simple ones (an Authorization, a token). Headers the engine sets itself
// do not count.
bool Preflighted(SoupMessage* out) {
  static const char* kSimple[] = {"GET", "HEAD", "POST"};
  bool simple = false;
  for (const char* m : kSimple) simple |= g_ascii_strcasecmp(m, soup_message_get_method(out)) == 0;
  if (!simple) return true;
  static const char* kEngines[] = {
      "Accept", "Accept-Language", "Content-Language", "Range", "Accept-Charset", "Accept-Encoding", "Connection",
      "Content-Length", "Cookie", "Date", "DNT", "Expect", "Host", "Keep-Alive", "Origin", "Referer", "TE",
      "Trailer", "Transfer-Encoding", "Upgrade", "Via", "User-Agent", "Cache-Control", "Pragma",
      "If-Modified-Since", "If-None-Match", "If-Range", "Upgrade-Insecure-Requests", "Priority", kPageHeader,
      kKeyHeader};
  SoupMessageHeadersIter it;
  const char *name, *value;
  soup_message_headers_iter_init(&it, soup_message_get_request_headers(out));
  while (soup_message_headers_iter_next(&it, &name, &value)) {
    if (g_ascii_strncasecmp(name, "Sec-", 4) == 0 || g_ascii_strncasecmp(name, "Proxy-", 6) == 0) continue;
    if (g_ascii_strcasecmp(name, "Content-Type") == 0) {
      char* type = g_ascii_strdown(value, -1);
      const bool safe = g_str_has_prefix(type, "text/plain") || g_str_has_prefix(type, "multipart/form-data") ||
                        g_str_has_prefix(type, "application/x-www-form-urlencoded");
      g_free(type);
      if (!safe) return true;
      continue;
    }
    bool engines = false;
    for (const char* h : kEngines) engines |= g_ascii_strcasecmp(h, name) == 0;
    if (!engines) return true;
  }
  return false;
}

// Where a redirect the engine must refuse points: no address it follows.
constexpr char kRefusedLocation[] = "about:blank#refused";

// A header value as the engine reads an address in it: each byte a Latin-1 character, each
// character beyond ASCII percent-encoded as UTF-8.
std::string AsTheEngineReads(const char* value) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char* c = value; *c; ++c) {
    const auto byte = static_cast<unsigned char>(*c);
    if (byte < 0x80) {
      out += *c;
      continue;
    }
    for (const unsigned u : {0xC0u | (byte >> 6), 0x80u | (byte & 0x3Fu)}) out += {'%', kHex[u >> 4], kHex[u & 0xF]};
  }
  return out;
}

// The origin of an address (scheme, host and port), "" for none.
std::string OriginOfAddress(const std::string& url) {
  GUri* uri = g_uri_parse(url.c_str(), GUriFlags(SOUP_HTTP_URI_FLAGS), nullptr);
  if (!uri) return {};
  std::string origin = std::string(g_uri_get_scheme(uri)) + "://" + (g_uri_get_host(uri) ?: "") + ":" +
                       std::to_string(g_uri_get_port(uri));
  g_uri_unref(uri);
  for (char& c : origin) c = g_ascii_tolower(c);
  return origin;
}

// A redirect's target as the engine is to follow it: an https address by its tunnel address.
// One to another host the engine sees as one to another origin (the tunnel names each host
// apart) and follows by its own rules: Authorization dropped, the origin "null", the new host's
// preflight for the page's other headers. Only where the tunnel gives both hosts one origin (its
// path form) would the engine keep the page's headers: a preflighted request's redirect to
// another host is refused there, as a credential never follows it.
std::string TunnelLocation(SoupMessage* out, const char* location, const std::string& tunnel_origin) {
  GUri* from = soup_message_get_uri(out);
  GUri* target =
      g_uri_parse_relative(from, AsTheEngineReads(location).c_str(), GUriFlags(SOUP_HTTP_URI_FLAGS), nullptr);
  if (!target) return location;
  char* text = g_uri_to_string(target);
  std::string to = text;
  g_free(text);
  g_uri_unref(target);
  text = g_uri_to_string(from);
  const std::string was = text;
  g_free(text);
  auto seen = [&](const std::string& url) {
    return url.compare(0, 8, "https://") == 0 ? TunnelAddress(tunnel_origin, url) : url;
  };
  if (OriginOfAddress(was) != OriginOfAddress(to) && OriginOfAddress(seen(was)) == OriginOfAddress(seen(to)) &&
      Preflighted(out))
    return kRefusedLocation;
  return seen(to);
}

// Whether the store takes a cookie an answer sets to a document of first_party, by the engine's
// rule (its default policy, which the layer keeps): only one of the document's own site, whose
// domain and the document's host have the same registrable domain.
bool OfFirstParty(SoupCookie* cookie, const std::string& first_party) {
  GUri* uri = g_uri_parse(first_party.c_str(), G_URI_FLAGS_NONE, nullptr);
  const char* host = uri ? g_uri_get_host(uri) : nullptr;
  auto site = [](const char* name) {
    while (*name == '.') ++name;
    const char* base = soup_tld_get_base_domain(name, nullptr);
    return std::string(base ? base : name);
  };
  const bool of =
      host && *host && g_ascii_strcasecmp(site(soup_cookie_get_domain(cookie)).c_str(), site(host).c_str()) == 0;
  if (uri) g_uri_unref(uri);
  return of;
}

void TunnelAnswered(GObject* session, GAsyncResult* res, gpointer d) {
  auto* t = static_cast<Tunnelled*>(d);
  GError* error = nullptr;
  GInputStream* body = soup_session_send_finish(SOUP_SESSION(session), res, &error);
  // The message's own headers stay as they came: the session reads their framing to keep the
  // connection for the next request.
  SoupMessageHeaders* answer = nullptr;
  if (body) {
    GSList* set = t->credentials ? soup_cookies_from_response(t->out) : nullptr;
    bool kept = false;
    for (GSList* c = set; c && g_proxy; c = c->next)
      if (OfFirstParty(static_cast<SoupCookie*>(c->data), t->first_party)) {
        webkit_cookie_manager_add_cookie(t->store, static_cast<SoupCookie*>(c->data), nullptr, nullptr, nullptr);
        kept = true;
      }
    if (kept && t->Cached()) g_proxy->ForgetCookies();
    soup_cookies_free(set);
    answer = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    SoupMessageHeadersIter it;
    const char *name, *value;
    soup_message_headers_iter_init(&it, soup_message_get_response_headers(t->out));
    while (soup_message_headers_iter_next(&it, &name, &value))
      if (g_ascii_strcasecmp(name, "Set-Cookie") != 0 && g_ascii_strcasecmp(name, "Location") != 0)
        soup_message_headers_append(answer, name, value);
    // Locations given twice are one address to the engine, their values joined.
    if (const char* location = soup_message_headers_get_list(soup_message_get_response_headers(t->out), "Location"))
      soup_message_headers_append(answer, "Location", TunnelLocation(t->out, location, t->tunnel_origin).c_str());
    // Shown as a document it would be one of our origin's: it gets an origin of its own and no script.
    soup_message_headers_append(answer, "Content-Security-Policy", "sandbox");
    if (!t->origin.empty()) GrantCrossOrigin(answer, t->origin.c_str());
  }
  t->done(t->out, answer, body, error);
  if (answer) soup_message_headers_unref(answer);
  if (body) g_object_unref(body);
  if (error) g_error_free(error);
  delete t;
}

// Ends msg's answer, whose head went out, as failed: the client cannot take what it has of
// it for whole. A chunked one is cut inside a chunk (some clients take a cut between chunks
// for the end), then the connection is shut and reset; the byte appended makes the server
// see it, and the message finishes.
void EndFailed(SoupServerMessage* msg) {
  if (GSocket* socket = soup_server_message_get_socket(msg)) {
    const int fd = g_socket_get_fd(socket);
    if (soup_message_headers_get_encoding(soup_server_message_get_response_headers(msg)) == SOUP_ENCODING_CHUNKED)
      send(fd, "1\r\n", 3, MSG_NOSIGNAL | MSG_DONTWAIT);
    const struct linger reset = {1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    shutdown(fd, SHUT_RDWR);
  }
  soup_message_body_append(soup_server_message_get_response_body(msg), SOUP_MEMORY_STATIC, "x", 1);
  soup_server_message_unpause(msg);
}

// Sends bytes to msg's client ahead of the server, which would write its head otherwise, and
// ends the connection's sending side: the server's own write then fails and the message
// finishes, freeing what serves it.
void WriteAndEnd(SoupServerMessage* msg, const std::string& bytes) {
  if (GSocket* socket = soup_server_message_get_socket(msg)) {
    const int fd = g_socket_get_fd(socket);
    send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    shutdown(fd, SHUT_WR);
  }
}

// A request that failed before any answer: the client gets a head no client parses (never a
// status the site did not send), which it takes as a network error, as when the site itself
// fails; a reused connection closed without a byte would have it send the request again.
void EndUnanswered(SoupServerMessage* msg) {
  WriteAndEnd(msg, "-\r\n\r\n");
  soup_server_message_set_status(msg, SOUP_STATUS_BAD_GATEWAY, nullptr);
}

// The head of msg's answer as it stands, written as the site sent it: the server leaves out the
// Content-Length of a 204 or 1xx answer, which the engine gives the page.
void WriteHeadAsIs(SoupServerMessage* msg) {
  const char* reason = soup_server_message_get_reason_phrase(msg);
  std::string head = "HTTP/1.1 " + std::to_string(soup_server_message_get_status(msg)) + " " + (reason ? reason : "") +
                     "\r\n";
  SoupMessageHeadersIter it;
  const char *name, *value;
  soup_message_headers_iter_init(&it, soup_server_message_get_response_headers(msg));
  while (soup_message_headers_iter_next(&it, &name, &value)) head += std::string(name) + ": " + value + "\r\n";
  WriteAndEnd(msg, head + "\r\n");
}

bool IsHopByHop(const char* name) {
  static const char* kHop[] = {"Connection", "Keep-Alive", "Proxy-Connection", "Proxy-Authorization",
                               "TE", "Trailer", "Transfer-Encoding", "Upgrade", kPageHeader, kKeyHeader};
  for (const char* h : kHop)
    if (g_ascii_strcasecmp(h, name) == 0) return true;
  return false;
}

// One served request: the job's outcome, moved from IO to UI, written to the client.
class ServedRequest : public ResponseSink {
 public:
  static constexpr size_t kHighWater = 1 << 20;
  ServedRequest(SoupServerMessage* msg, const char* granted_origin)
      : msg_(SOUP_SERVER_MESSAGE(g_object_ref(msg))), origin_(granted_origin ? granted_origin : "") {
    AddRef();  // dropped in Finished
    // Written pieces are let go: a large file is never held whole.
    soup_message_body_set_accumulate(soup_server_message_get_response_body(msg_), FALSE);
    g_signal_connect(msg_, "finished", G_CALLBACK(+[](SoupServerMessage*, gpointer d) {
                       static_cast<ServedRequest*>(d)->Finished();
                     }),
                     this);
    g_signal_connect(msg_, "wrote-chunk", G_CALLBACK(+[](SoupServerMessage*, gpointer d) {
                       static_cast<ServedRequest*>(d)->WroteChunk();
                     }),
                     this);
    g_signal_connect(msg_, "wrote-headers", G_CALLBACK(+[](SoupServerMessage* m, gpointer d) {
                       auto* self = static_cast<ServedRequest*>(d);
                       self->head_out_ = true;
                       if (self->failing_) EndFailed(m);
                     }),
                     this);
  }
  ~ServedRequest() override {
    SoupServerMessage* m = msg_;
    PostTask(ThreadId::kUI, [m] { g_object_unref(m); });
  }
  void SetJob(RefPtr<ResourceJob> job) { job_ = std::move(job); }

  void OnResponse(RefPtr<Response> response, int64_t length) override {
    OnUI([response, length](ServedRequest* self) {
      SoupMessageHeaders* h = soup_server_message_get_response_headers(self->msg_);
      for (const auto& [k, v] : response->GetHeaderMap())
        if (!IsHopByHop(k.c_str()) && g_ascii_strcasecmp(k.c_str(), "Content-Length") != 0)
          soup_message_headers_append(h, k.c_str(), v.c_str());
      if (!response->GetMimeType().empty()) soup_message_headers_set_content_type(h, response->GetMimeType().c_str(), nullptr);
      if (length >= 0)
        soup_message_headers_set_content_length(h, goffset(length));
      else
        soup_message_headers_set_encoding(h, SOUP_ENCODING_CHUNKED);
      if (!self->origin_.empty()) GrantCrossOrigin(h, self->origin_.c_str());
      soup_server_message_set_status(self->msg_, guint(response->GetStatus()),
                                     response->GetStatusText().empty() ? nullptr : response->GetStatusText().c_str());
      self->responded_ = true;
    });
  }
  bool OnData(const char* data, size_t size) override {
    size_t queued = queued_.fetch_add(size) + size;
    OnUI([bytes = std::string(data, size)](ServedRequest* self) {
      if (self->failing_) return;
      soup_message_body_append(soup_server_message_get_response_body(self->msg_), SOUP_MEMORY_COPY, bytes.data(),
                               bytes.size());
      self->chunks_.push_back(bytes.size());
      soup_server_message_unpause(self->msg_);
    });
    if (queued < kHighWater) return true;
    paused_ = true;
    // The writes may have drained below the mark before the flag was set, and then no write
    // resumes the job: it goes on itself (the flag taken by one side only).
    if (queued_.load() < kHighWater / 2 && paused_.exchange(false)) return true;
    return false;
  }
  void OnComplete() override {
    OnUI([](ServedRequest* self) {
      soup_message_body_complete(soup_server_message_get_response_body(self->msg_));
      soup_server_message_unpause(self->msg_);
    });
  }
  void OnError(ErrorCode code) override {
    OnUI([code](ServedRequest* self) {
      if (self->responded_) {  // the head is given: the body must not end as whole
        self->failing_ = true;
        if (self->head_out_)
          EndFailed(self->msg_);
        else
          soup_server_message_unpause(self->msg_);
        return;
      }
      // The page's loader sees a failed response; the browser turns the header into a load error.
      SoupMessageHeaders* h = soup_server_message_get_response_headers(self->msg_);
      soup_message_headers_replace(h, kErrorHeader, std::to_string(int(code)).c_str());
      // No handler of our origin serves the address, or its file is missing: not found.
      const bool missing = code == ErrorCode::kNameNotResolved || code == ErrorCode::kFileNotFound;
      soup_server_message_set_status(self->msg_, missing ? SOUP_STATUS_NOT_FOUND : SOUP_STATUS_BAD_GATEWAY, nullptr);
      soup_message_body_complete(soup_server_message_get_response_body(self->msg_));
      soup_server_message_unpause(self->msg_);
    });
  }

 private:
  template <typename F>
  void OnUI(F f) {
    PostTask(ThreadId::kUI, [self = RefPtr(this), f] {
      if (!self->finished_) f(self.get());
    });
  }
  void WroteChunk() {
    if (chunks_.empty()) return;
    size_t n = chunks_.front();
    chunks_.pop_front();
    if (queued_.fetch_sub(n) - n < kHighWater / 2 && paused_.exchange(false) && job_) job_->Resume();
  }
  void Finished() {
    if (finished_) return;
    finished_ = true;
    if (job_) job_->Cancel();
    job_ = nullptr;
    g_signal_handlers_disconnect_by_data(msg_, this);
    Release();
  }

  SoupServerMessage* msg_;
  std::string origin_;  // granted cross-origin access, "" for none
  RefPtr<ResourceJob> job_;
  std::deque<size_t> chunks_;
  std::atomic<size_t> queued_{0};
  std::atomic<bool> paused_{false};
  bool finished_ = false, responded_ = false, head_out_ = false, failing_ = false;
};

// Forwards a request to the network and streams the answer back as the client takes it: at
// most kWindow bytes of it wait in the server, and the outgoing answer is read no further
// while they do. A request body goes the same way: at most kWindow bytes of it wait for the
// outgoing request, and the client's is read no further while they do. The record lives until
// the client's message has finished and no operation of its own is under way; a client gone
// first ends the outgoing request too.
struct Forward {
  static constexpr size_t kPiece = 256 * 1024, kWindow = 4 * kPiece;
  SoupServerMessage* msg = nullptr;
  SoupMessage* out = nullptr;
  std::string origin;  // granted cross-origin access, "" for none
  GCancellable* cancel = g_cancellable_new();
  GInputStream* body = nullptr;
  char* piece = nullptr;      // the buffer of the read under way
  std::deque<size_t> queued;  // pieces handed to the server, not yet written
  size_t pending = 0;
  int busy = 0;  // the send, a read or a write of the request body under way
  bool finished = false, ended = false, answered = false;
  bool head_out = false, failing = false;  // the answer's head written; its body to end as failed
  GSource* client_watch = nullptr;          // the client's connection while its message waits paused
  // The request body: the client's pieces wait in `uploads` to be written to `upload`, whose
  // other end is the outgoing request's body.
  GIOStream* upload = nullptr;
  GIOStream* upload_source = nullptr;
  std::deque<GBytes*> uploads;
  size_t uploading = 0;
  bool upload_read = false, upload_paused = false, upload_writing = false;
};

// The key of the forward a message's body streams to.
constexpr char kForwardKey[] = "embed-forward";

// The forwards under way: the proxy's stop ends them.
std::set<Forward*>& Forwards() {
  static auto* forwards = new std::set<Forward*>;
  return *forwards;
}

// The client's message has finished (or the proxy stops): nothing more goes to it.
void ForwardFinished(Forward* f) {
  f->finished = true;
  g_cancellable_cancel(f->cancel);
}

// The client's message no longer waits for the answer.
void UnwatchClient(Forward* f) {
  if (!f->client_watch) return;
  g_source_destroy(f->client_watch);
  g_clear_pointer(&f->client_watch, g_source_unref);
}

// While the answer is awaited the client's message is paused, and a paused message does not
// hear its client go: its connection is watched, and a client gone ends the forward (its
// message then finishes on the write of a status).
void WatchClient(Forward* f) {
  GSocket* socket = soup_server_message_get_socket(f->msg);
  if (!socket || f->client_watch) return;
  f->client_watch = g_socket_create_source(socket, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), nullptr);
  g_source_set_callback(f->client_watch, G_SOURCE_FUNC(+[](GSocket* socket, GIOCondition, gpointer d) -> gboolean {
                          char c;
                          const gssize n = recv(g_socket_get_fd(socket), &c, 1, MSG_PEEK | MSG_DONTWAIT);
                          auto* f = static_cast<Forward*>(d);
                          if (n < 0 && errno == EAGAIN) return G_SOURCE_CONTINUE;
                          g_clear_pointer(&f->client_watch, g_source_unref);  // the source ends with this call
                          if (n > 0) return G_SOURCE_REMOVE;  // more of its bytes: the server reads them
                          ForwardFinished(f);
                          soup_server_message_set_status(f->msg, SOUP_STATUS_BAD_GATEWAY, nullptr);
                          soup_server_message_unpause(f->msg);
                          return G_SOURCE_REMOVE;
                        }),
                        f, nullptr);
  g_source_attach(f->client_watch, nullptr);
}

void ForwardDone(Forward* f) {
  if (!f->finished || f->busy) return;
  UnwatchClient(f);
  Forwards().erase(f);
  g_signal_handlers_disconnect_by_data(f->msg, f);
  g_signal_handlers_disconnect_by_data(f->out, f);
  g_object_set_data(G_OBJECT(f->msg), kForwardKey, nullptr);
  for (GBytes* b : f->uploads) g_bytes_unref(b);
  for (GIOStream* s : {f->upload, f->upload_source})
    if (s) {
      g_io_stream_close(s, nullptr, nullptr);
      g_object_unref(s);
    }
  if (f->body) g_object_unref(f->body);
  g_object_unref(f->cancel);
  g_object_unref(f->out);
  g_object_unref(f->msg);
  delete f;
}

// Writes the request body's next piece; once the client's body is in and written, the
// outgoing body ends.
void UploadWrite(Forward* f) {
  if (f->upload_writing || !f->upload) return;
  if (f->uploads.empty()) {
    if (f->upload_read) {
      g_io_stream_close(f->upload, nullptr, nullptr);
      g_clear_object(&f->upload);
    }
    return;
  }
  ++f->busy;
  f->upload_writing = true;
  GBytes* b = f->uploads.front();
  g_output_stream_write_all_async(
      g_io_stream_get_output_stream(f->upload), g_bytes_get_data(b, nullptr), g_bytes_get_size(b), G_PRIORITY_DEFAULT,
      f->cancel,
      +[](GObject* o, GAsyncResult* r, gpointer d) {
        auto* f = static_cast<Forward*>(d);
        --f->busy;
        f->upload_writing = false;
        const bool written = g_output_stream_write_all_finish(G_OUTPUT_STREAM(o), r, nullptr, nullptr);
        GBytes* b = f->uploads.front();
        f->uploads.pop_front();
        f->uploading -= g_bytes_get_size(b);
        g_bytes_unref(b);
        if (!written) {  // the outgoing request is gone: the rest of the client's body is dropped
          for (GBytes* rest : f->uploads) g_bytes_unref(rest);
          f->uploads.clear();
          f->uploading = 0;
          if (f->upload) g_clear_object(&f->upload);
        }
        if (f->upload_paused && f->uploading < Forward::kWindow / 2) {
          f->upload_paused = false;
          if (!f->finished) soup_server_message_unpause(f->msg);
        }
        if (!f->finished) UploadWrite(f);
        ForwardDone(f);
      },
      f);
}

// Streams the client's body to the outgoing request (msg's body not kept).
bool StartUpload(Forward* f, SoupMessageHeaders* in) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
  GIOStream* ends[2] = {};
  for (int i = 0; i < 2; ++i) {
    GSocket* socket = g_socket_new_from_fd(fds[i], nullptr);
    if (!socket) {
      close(fds[i]);
      continue;
    }
    ends[i] = G_IO_STREAM(g_socket_connection_factory_create_connection(socket));
    g_object_unref(socket);
  }
  if (!ends[0] || !ends[1]) {
    for (GIOStream* e : ends)
      if (e) g_object_unref(e);
    return false;
  }
  f->upload = ends[0];
  f->upload_source = ends[1];
  const goffset length = soup_message_headers_get_encoding(in) == SOUP_ENCODING_CONTENT_LENGTH
                             ? soup_message_headers_get_content_length(in)
                             : -1;
  // The type as the page sent it, with its parameters (a multipart body's boundary).
  soup_message_set_request_body(f->out, soup_message_headers_get_one(in, "Content-Type"),
                                g_io_stream_get_input_stream(f->upload_source), gssize(length));
  g_object_set_data(G_OBJECT(f->msg), kForwardKey, f);
  // What went of the body cannot be sent again: the request fails rather than go without it.
  g_signal_connect(f->out, "restarted",
                   G_CALLBACK(+[](SoupMessage*, gpointer d) { g_cancellable_cancel(static_cast<Forward*>(d)->cancel); }), f);
  g_signal_connect(f->msg, "got-chunk", G_CALLBACK(+[](SoupServerMessage* msg, GBytes* chunk, gpointer d) {
                     auto* f = static_cast<Forward*>(d);
                     if (!f->upload) return;
                     f->uploads.push_back(g_bytes_ref(chunk));
                     f->uploading += g_bytes_get_size(chunk);
                     if (f->uploading >= Forward::kWindow && !f->upload_paused) {
                       f->upload_paused = true;
                       soup_server_message_pause(msg);
                     }
                     UploadWrite(f);
                   }),
                   f);
  g_signal_connect(f->msg, "got-body", G_CALLBACK(+[](SoupServerMessage*, gpointer d) {
                     auto* f = static_cast<Forward*>(d);
                     f->upload_read = true;
                     UploadWrite(f);
                   }),
                   f);
  return true;
}

// Reads the next piece: one wait for the first bytes, then what else is in (a TLS stream
// gives a record a read) up to the piece's size. The body stream tells its error once (a
// clean end follows it), so an error of any of these reads ends the answer as failed.
void ForwardRead(Forward* f) {
  if (f->busy || f->ended || f->finished || f->pending >= Forward::kWindow) return;
  ++f->busy;
  f->piece = static_cast<char*>(g_malloc(Forward::kPiece));
  g_input_stream_read_async(
      f->body, f->piece, Forward::kPiece, G_PRIORITY_DEFAULT, f->cancel,
      +[](GObject* src, GAsyncResult* res, gpointer d) {
        auto* f = static_cast<Forward*>(d);
        --f->busy;
        GError* error = nullptr;
        gssize n = g_input_stream_read_finish(G_INPUT_STREAM(src), res, &error);
        bool end = n == 0;
        if (n > 0 && G_IS_POLLABLE_INPUT_STREAM(src) && g_pollable_input_stream_can_poll(G_POLLABLE_INPUT_STREAM(src))) {
          while (size_t(n) < Forward::kPiece) {
            GError* more_error = nullptr;
            gssize more = g_pollable_input_stream_read_nonblocking(
                G_POLLABLE_INPUT_STREAM(src), f->piece + n, Forward::kPiece - size_t(n), nullptr, &more_error);
            if (more > 0) {
              n += more;
              continue;
            }
            if (more == 0)
              end = true;
            else if (!g_error_matches(more_error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK))
              error = std::exchange(more_error, nullptr);
            if (more_error) g_error_free(more_error);
            break;
          }
        }
        GBytes* bytes = n > 0 ? g_bytes_new_take(f->piece, size_t(n)) : nullptr;
        if (!bytes) g_free(f->piece);
        f->piece = nullptr;
        if (!f->finished) {
          SoupMessageBody* body = soup_server_message_get_response_body(f->msg);
          if (error) {
            // The client must not take a cut answer for a whole one.
            f->ended = f->failing = true;
            if (f->head_out)
              EndFailed(f->msg);
            else
              soup_server_message_unpause(f->msg);
          } else {
            if (bytes) {
              f->queued.push_back(g_bytes_get_size(bytes));
              f->pending += g_bytes_get_size(bytes);
              soup_message_body_append_bytes(body, bytes);
            }
            if (end) {
              f->ended = true;
              soup_message_body_complete(body);
            }
            soup_server_message_unpause(f->msg);
            ForwardRead(f);
          }
        }
        if (bytes) g_bytes_unref(bytes);
        if (error) g_error_free(error);
        ForwardDone(f);
      },
      f);
}

// The answer's headers are in (body null on failure): they go to the client and the body follows.
// answer: the headers passed on, else the outgoing message's.
void ForwardAnswered(Forward* f, SoupMessageHeaders* answer, GInputStream* body, GError* /*error*/) {
  --f->busy;
  f->answered = true;
  UnwatchClient(f);
  f->body = body ? G_INPUT_STREAM(g_object_ref(body)) : nullptr;
  if (f->finished) return ForwardDone(f);
  if (!f->body) {
    EndUnanswered(f->msg);
    soup_server_message_unpause(f->msg);
    return;
  }
  soup_server_message_set_status(f->msg, soup_message_get_status(f->out), soup_message_get_reason_phrase(f->out));
  SoupMessageHeaders* from = soup_message_get_response_headers(f->out);
  SoupMessageHeadersIter it;
  const char *name, *value;
  soup_message_headers_iter_init(&it, answer ? answer : from);
  SoupMessageHeaders* rh = soup_server_message_get_response_headers(f->msg);
  // The body passes as it came, encoded or not, with its length when it has one: the site's
  // Content-Length lines as they came (the server frames by the last, as the session read it).
  const bool by_length = soup_message_headers_get_encoding(from) == SOUP_ENCODING_CONTENT_LENGTH;
  bool length_told = false;
  while (soup_message_headers_iter_next(&it, &name, &value)) {
    const bool length = g_ascii_strcasecmp(name, "Content-Length") == 0;
    length_told |= length;
    if (!IsHopByHop(name) && (!length || by_length)) soup_message_headers_append(rh, name, value);
  }
  if (!f->origin.empty()) GrantCrossOrigin(rh, f->origin.c_str());
  if (by_length) {
    const guint status = soup_message_get_status(f->out);
    if (length_told && (status == SOUP_STATUS_NO_CONTENT || SOUP_STATUS_IS_INFORMATIONAL(status)))
      WriteHeadAsIs(f->msg);
  } else if (soup_message_headers_get_encoding(from) == SOUP_ENCODING_NONE)
    soup_message_headers_set_content_length(rh, 0);
  else
    soup_message_headers_set_encoding(rh, SOUP_ENCODING_CHUNKED);
  soup_message_body_set_accumulate(soup_server_message_get_response_body(f->msg), FALSE);
  ForwardRead(f);
}

// A request body larger than the window, or of a length not told, streams; a smaller one is
// taken whole first, so that the outgoing request can be sent again (a connection found closed).
bool StreamsBody(SoupMessageHeaders* in) {
  SoupEncoding e = soup_message_headers_get_encoding(in);
  return e == SOUP_ENCODING_CHUNKED ||
         (e == SOUP_ENCODING_CONTENT_LENGTH && soup_message_headers_get_content_length(in) > goffset(Forward::kWindow));
}

// tunnel_origin: url is the https address behind a tunnel address of that origin (SendTunnelled).
// early: msg's body is still to come, and streams to the outgoing request as it does.
void StartForward(SoupServerMessage* msg, const char* url, const char* granted_origin, const std::string& tunnel_origin,
                  bool early) {
  if (!early && StreamsBody(soup_server_message_get_request_headers(msg))) {  // its body could not stream
    EndUnanswered(msg);
    return;
  }
  SoupMessage* out = soup_message_new(soup_server_message_get_method(msg), url);
  if (!out) {
    EndUnanswered(msg);
    return;
  }
  // Redirects go back to the engine, which follows them by its own rules.
  soup_message_add_flags(out, SOUP_MESSAGE_NO_REDIRECT);
  SoupMessageHeadersIter it;
  const char *name, *value;
  SoupMessageHeaders* in = soup_server_message_get_request_headers(msg);
  soup_message_headers_iter_init(&it, in);
  while (soup_message_headers_iter_next(&it, &name, &value))
    if (!IsHopByHop(name) && g_ascii_strcasecmp(name, "Host") != 0)
      soup_message_headers_append(soup_message_get_request_headers(out), name, value);
  SoupMessageBody* req_body = soup_server_message_get_request_body(msg);
  if (!early && req_body && req_body->length > 0) {
    GBytes* b = soup_message_body_flatten(req_body);
    // The type as the page sent it, with its parameters (a multipart body's boundary).
    soup_message_set_request_body_from_bytes(out, soup_message_headers_get_one(in, "Content-Type"), b);
    g_bytes_unref(b);
  }
  auto* f = new Forward;
  f->msg = SOUP_SERVER_MESSAGE(g_object_ref(msg));
  f->out = out;
  f->origin = granted_origin ? granted_origin : "";
  Forwards().insert(f);
  if (early && !StartUpload(f, in)) {  // answered once the body is in
    f->finished = true;
    ForwardDone(f);
    return;
  }
  g_signal_connect(msg, "finished", G_CALLBACK(+[](SoupServerMessage*, gpointer d) {
                     auto* f = static_cast<Forward*>(d);
                     ForwardFinished(f);
                     ForwardDone(f);
                   }),
                   f);
  g_signal_connect(msg, "wrote-headers", G_CALLBACK(+[](SoupServerMessage* m, gpointer d) {
                     auto* f = static_cast<Forward*>(d);
                     f->head_out = true;
                     if (f->failing && !f->finished) EndFailed(m);
                   }),
                   f);
  g_signal_connect(msg, "wrote-chunk", G_CALLBACK(+[](SoupServerMessage*, gpointer d) {
                     auto* f = static_cast<Forward*>(d);
                     if (f->queued.empty()) return;
                     f->pending -= f->queued.front();
                     f->queued.pop_front();
                     ForwardRead(f);
                   }),
                   f);
  // The answer is awaited once the body is in (OnRequest).
  if (!early) {
    soup_server_message_pause(msg);
    WatchClient(f);
  }
  ++f->busy;
  if (!tunnel_origin.empty()) {
    // The cookies are those of the reading view's store: a read no view of ours names takes none.
    const char* page = soup_message_headers_get_one(in, kPageHeader);
    BrowserRef ref = page ? g_proxy->lookup(int(g_ascii_strtoll(page, nullptr, 10))) : BrowserRef{};
    bool credentials = false;
    if (const char* cookie = ref.browser ? soup_message_headers_get_one(in, "Cookie") : nullptr) {
      GHashTable* sent = soup_header_parse_semi_param_list(cookie);
      const char* value = static_cast<const char*>(g_hash_table_lookup(sent, kCredentialsCookie));
      credentials = value && g_proxy->credentials == value;
      soup_header_free_param_list(sent);
    }
    SendTunnelled(out, f->cancel, nullptr, tunnel_origin, credentials, ref.browser ? GetWebView(ref.browser) : nullptr,
                  [f](SoupMessage*, SoupMessageHeaders* answer, GInputStream* body, GError* error) {
                    ForwardAnswered(f, answer, body, error);
                  });
    return;
  }
  soup_session_send_async(
      g_proxy->session, out, G_PRIORITY_DEFAULT, f->cancel,
      +[](GObject* s, GAsyncResult* res, gpointer d) {
        GError* error = nullptr;
        GInputStream* body = soup_session_send_finish(SOUP_SESSION(s), res, &error);
        ForwardAnswered(static_cast<Forward*>(d), nullptr, body, error);
        if (body) g_object_unref(body);
        if (error) g_error_free(error);
      },
      f);
}

// A WebSocket handshake passes to its address as it came and the connection's bytes after it
// both ways, as on a direct connection.
struct Spliced {
  GIOStream* client;
  std::string head;
  GSocketConnection* up = nullptr;
};

void SpliceEnd(Spliced* s) {
  if (s->up) g_object_unref(s->up);
  g_io_stream_close(s->client, nullptr, nullptr);
  g_object_unref(s->client);
  delete s;
}

void StartSplice(SoupServerMessage* msg) {
  GUri* uri = soup_server_message_get_uri(msg);
  const char* query = g_uri_get_query(uri);
  std::string head = std::string(soup_server_message_get_method(msg)) + " " + g_uri_get_path(uri) +
                     (query ? std::string("?") + query : "") + " HTTP/1.1\r\n";
  SoupMessageHeadersIter it;
  const char *name, *value;
  soup_message_headers_iter_init(&it, soup_server_message_get_request_headers(msg));
  while (soup_message_headers_iter_next(&it, &name, &value))
    if (g_ascii_strncasecmp(name, "Proxy-", 6) != 0 && g_ascii_strcasecmp(name, kKeyHeader) != 0 &&
        g_ascii_strcasecmp(name, kPageHeader) != 0)
      head += std::string(name) + ": " + value + "\r\n";
  head += "\r\n";
  GIOStream* client = soup_server_message_steal_connection(msg);
  if (!client) return;
  auto* s = new Spliced{client, std::move(head)};
  GSocketClient* connector = g_socket_client_new();
  g_socket_client_connect_to_host_async(
      connector, g_uri_get_host(uri), guint16(g_uri_get_port(uri) > 0 ? g_uri_get_port(uri) : 80), nullptr,
      +[](GObject* c, GAsyncResult* r, gpointer d) {
        auto* s = static_cast<Spliced*>(d);
        s->up = g_socket_client_connect_to_host_finish(G_SOCKET_CLIENT(c), r, nullptr);
        if (!s->up) return SpliceEnd(s);
        g_output_stream_write_all_async(
            g_io_stream_get_output_stream(G_IO_STREAM(s->up)), s->head.data(), s->head.size(), G_PRIORITY_DEFAULT,
            nullptr,
            +[](GObject* o, GAsyncResult* r, gpointer d) {
              auto* s = static_cast<Spliced*>(d);
              if (!g_output_stream_write_all_finish(G_OUTPUT_STREAM(o), r, nullptr, nullptr)) return SpliceEnd(s);
              g_io_stream_splice_async(
                  s->client, G_IO_STREAM(s->up),
                  GIOStreamSpliceFlags(G_IO_STREAM_SPLICE_CLOSE_STREAM1 | G_IO_STREAM_SPLICE_CLOSE_STREAM2),
                  G_PRIORITY_DEFAULT, nullptr,
                  +[](GObject*, GAsyncResult* r, gpointer d) {
                    g_io_stream_splice_finish(r, nullptr);
                    SpliceEnd(static_cast<Spliced*>(d));
                  },
                  s);
            },
            s);
      },
      s);
  g_object_unref(connector);
}

// early (data not null): called once the headers are in, for a request whose body streams
// (StreamsBody); that body is forwarded as it comes, or not kept (no other road of ours reads
// it). Else once the body is in.
void OnRequest(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer data) {
  SoupMessageHeaders* in = soup_server_message_get_request_headers(msg);
  const bool early = data != nullptr;
  if (early) {
    if (!StreamsBody(in)) return;
    soup_message_body_set_accumulate(soup_server_message_get_request_body(msg), FALSE);
  } else if (auto* f = static_cast<Forward*>(g_object_get_data(G_OBJECT(msg), kForwardKey))) {
    if (!f->answered) {
      soup_server_message_pause(msg);
      WatchClient(f);
    }
    return;
  }
  // WebKit's network process sends a WebSocket handshake itself, without the key; one of a
  // plain address goes through as on a direct connection (an address of ours, never).
  if (soup_message_headers_header_contains(in, "Upgrade", "websocket") &&
      g_strcmp0(g_uri_get_scheme(soup_server_message_get_uri(msg)), "ws") == 0) {
    const char* host = g_uri_get_host(soup_server_message_get_uri(msg));
    bool ours = !host || g_strcmp0(host, kMediaAliasHost) == 0;
    for (const auto& p : g_proxy->prefixes) {
      GUri* prefix = g_uri_parse(p.c_str(), G_URI_FLAGS_NONE, nullptr);
      ours |= !prefix || !g_uri_get_host(prefix) || g_ascii_strcasecmp(g_uri_get_host(prefix), host) == 0;
      if (prefix) g_uri_unref(prefix);
    }
    if (early) return;
    if (ours)
      soup_server_message_set_status(msg, SOUP_STATUS_FORBIDDEN, nullptr);
    else
      StartSplice(msg);
    return;
  }
  const char* origin = GrantedOrigin(in, g_proxy->cross_origin_pages);
  // WebKit's network process sends preflights itself, without the key the extension adds:
  // those of the granted origins are answered here; others go to the network as they are
  // (they carry neither body nor cookies), never to the intercepted addresses.
  const bool preflight = IsPreflight(soup_server_message_get_method(msg), in);
  if (early && preflight) return;
  if (preflight && origin) {
    GrantPreflight(in, origin, soup_server_message_get_response_headers(msg));
    soup_server_message_set_status(msg, SOUP_STATUS_NO_CONTENT, nullptr);
    return;
  }
  const char* key = soup_message_headers_get_one(in, kKeyHeader);
  if (!preflight && (!key || g_proxy->key != key)) {
    if (early) return;
    soup_server_message_set_status(msg, SOUP_STATUS_FORBIDDEN, nullptr);
    return;
  }
  char* url = g_uri_to_string(soup_server_message_get_uri(msg));
  std::string u = url ? url : "";
  g_free(url);
  if (u == kRefusedLoad) {
    if (!early) soup_server_message_set_status(msg, SOUP_STATUS_NO_CONTENT, nullptr);
    return;
  }
  bool intercepted = HasPrefixIn(u, g_proxy->prefixes);
  // A media element's custom-scheme address, carried as http by the web process's source.
  std::string alias = std::string("http://") + kMediaAliasHost + "/";
  if (u.compare(0, alias.size(), alias) == 0) {
    std::string rest = u.substr(alias.size());
    size_t slash = rest.find('/');
    if (slash != std::string::npos) {
      u = rest.substr(0, slash) + "://" + rest.substr(slash + 1);
      intercepted = true;
    }
  }
  std::string tunnel_origin;
  if (std::string target = TunnelTarget(u, g_proxy->cross_origin_pages, &tunnel_origin); !target.empty()) {
    // A preflight of another origin (the "null" of a read redirected to another host, ours
    // were answered above) is the site's to answer: it carries neither body nor cookies.
    StartForward(msg, target.c_str(), origin, tunnel_origin, early);
    return;
  }
  if (!intercepted) {
    StartForward(msg, u.c_str(), origin, {}, early);
    return;
  }
  if (early) return;
  if (preflight) {
    soup_server_message_set_status(msg, SOUP_STATUS_FORBIDDEN, nullptr);
    return;
  }
  const char* page = soup_message_headers_get_one(in, kPageHeader);
  BrowserRef ref = page ? g_proxy->lookup(int(g_ascii_strtoll(page, nullptr, 10))) : BrowserRef{};
  auto request = Request::Create();
  request->SetURL(u);
  request->SetMethod(soup_server_message_get_method(msg));
  HeaderMap headers;
  SoupMessageHeadersIter it;
  const char *name, *value;
  soup_message_headers_iter_init(&it, in);
  while (soup_message_headers_iter_next(&it, &name, &value))
    if (!IsHopByHop(name)) headers.emplace(name, value);
  request->SetHeaderMap(std::move(headers));
  soup_server_message_pause(msg);
  auto served = MakeRef<ServedRequest>(msg, origin);
  served->SetJob(ResourceJob::Start(ref.browser, ref.frame, ref.client, request, served));
}

}  // namespace

void AllowTunnelCertificate(GTlsCertificate* certificate, const std::string& host) {
  if (certificate) TunnelCertificates().emplace_back(host, G_TLS_CERTIFICATE(g_object_ref(certificate)));
}

namespace {
// Addresses whose cookies the tunnel keeps at most.
constexpr size_t kCachedAddresses = 256;

// Sends t's request with those of cookies (the store's of its address) a request of a page of
// another site carries: none of SameSite Lax or Strict, none expired since the store gave them.
void SendWithCookies(Tunnelled* t, const std::vector<SoupCookie*>& cookies) {
  GDateTime* now = g_date_time_new_now_utc();
  GSList* sent = nullptr;
  for (SoupCookie* c : cookies) {
    GDateTime* expires = soup_cookie_get_expires(c);
    if (soup_cookie_get_same_site_policy(c) == SOUP_SAME_SITE_POLICY_NONE &&
        (!expires || g_date_time_compare(expires, now) > 0))
      sent = g_slist_prepend(sent, c);
  }
  g_date_time_unref(now);
  if (sent) {
    sent = g_slist_reverse(sent);
    char* header = soup_cookies_to_cookie_header(sent);
    soup_message_headers_replace(soup_message_get_request_headers(t->out), "Cookie", header);
    g_free(header);
    g_slist_free(sent);
  }
  soup_session_send_async(g_proxy->tunnel, t->out, G_PRIORITY_DEFAULT, t->cancel, TunnelAnswered, t);
}
}  // namespace

void SendTunnelled(SoupMessage* out, GCancellable* cancel, const char* granted_origin, const std::string& tunnel_origin,
                   bool credentials, WebKitWebView* view, TunnelDone done) {
  if (!g_proxy || !g_proxy->cookies) {
    GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_CONNECTED, "no tunnel");
    done(out, nullptr, nullptr, e);
    g_error_free(e);
    return;
  }
  WebKitWebsiteDataManager* data = view ? webkit_web_view_get_website_data_manager(view) : nullptr;
  WebKitCookieManager* store = data ? webkit_website_data_manager_get_cookie_manager(data) : g_proxy->cookies;
  auto* t = new Tunnelled{SOUP_MESSAGE(g_object_ref(out)),
                          cancel ? G_CANCELLABLE(g_object_ref(cancel)) : nullptr,
                          granted_origin ? granted_origin : "",
                          tunnel_origin,
                          credentials,
                          std::move(done),
                          store == g_proxy->cookies ? nullptr : WEBKIT_WEBSITE_DATA_MANAGER(g_object_ref(data)),
                          store,
                          view && webkit_web_view_get_uri(view) ? webkit_web_view_get_uri(view) : ""};
  soup_message_add_flags(out, SOUP_MESSAGE_NO_REDIRECT);
  SoupMessageHeaders* h = soup_message_get_request_headers(out);
  soup_message_headers_remove(h, "Cookie");  // our origin's, not the address's
  // A Referer of a tunnel address (a style sheet's picture) names its https address.
  if (const char* referer = soup_message_headers_get_one(h, "Referer")) {
    std::string target = TunnelTarget(referer, g_proxy->cross_origin_pages);
    if (!target.empty()) soup_message_headers_replace(h, "Referer", target.c_str());
  }
  g_signal_connect(out, "accept-certificate", G_CALLBACK(AcceptCertificate), nullptr);
  if (!credentials) {
    soup_session_send_async(g_proxy->tunnel, out, G_PRIORITY_DEFAULT, t->cancel, TunnelAnswered, t);
    return;
  }
  GUri* target = soup_message_get_uri(out);
  std::string address = std::string(g_uri_get_scheme(target)) + "://" + (g_uri_get_host(target) ?: "") + ":" +
                        std::to_string(g_uri_get_port(target)) + g_uri_get_path(target);
  if (auto it = g_proxy->cookie_cache.find(address); t->Cached() && it != g_proxy->cookie_cache.end()) {
    SendWithCookies(t, it->second);
    return;
  }
  struct Lookup {
    Tunnelled* t;
    std::string address;
    uint64_t generation;
  };
  char* uri = g_uri_to_string(target);
  webkit_cookie_manager_get_cookies(
      t->store, uri, cancel,
      +[](GObject* o, GAsyncResult* r, gpointer d) {
        std::unique_ptr<Lookup> l(static_cast<Lookup*>(d));
        Tunnelled* t = l->t;
        GError* error = nullptr;
        GList* cookies = webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(o), r, &error);
        // A lookup that failed (cancelled) tells nothing of the store.
        const bool told = !error;
        if (error) g_error_free(error);
        std::vector<SoupCookie*> list;
        for (GList* c = cookies; c; c = c->next) list.push_back(static_cast<SoupCookie*>(c->data));
        g_list_free(cookies);
        if (!g_proxy) {
          for (SoupCookie* c : list) soup_cookie_free(c);
          GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "stopped");
          t->done(t->out, nullptr, nullptr, e);
          g_error_free(e);
          delete t;
          return;
        }
        const bool cached = t->Cached();
        SendWithCookies(t, list);
        if (cached && told && l->generation == g_cookies_generation &&
            g_proxy->cookie_cache.size() < kCachedAddresses && !g_proxy->cookie_cache.count(l->address)) {
          g_proxy->cookie_cache.emplace(l->address, std::move(list));
        } else {
          for (SoupCookie* c : list) soup_cookie_free(c);
        }
      },
      new Lookup{t, std::move(address), g_cookies_generation});
  g_free(uri);
}

const char* GrantedOrigin(SoupMessageHeaders* request, const std::vector<std::string>& origins) {
  const char* origin = request ? soup_message_headers_get_one(request, "Origin") : nullptr;
  if (!origin) return nullptr;
  for (const auto& o : origins)
    if (o == origin) return origin;
  return nullptr;
}

void GrantCrossOrigin(SoupMessageHeaders* response, const char* origin) {
  // Every header of the answer stays readable: with credentials "*" exposes nothing.
  std::string names;
  SoupMessageHeadersIter it;
  const char *name, *value;
  soup_message_headers_iter_init(&it, response);
  while (soup_message_headers_iter_next(&it, &name, &value))
    if (g_ascii_strncasecmp(name, "Access-Control-", 15) != 0) names += (names.empty() ? "" : ", ") + std::string(name);
  soup_message_headers_remove(response, "Access-Control-Expose-Headers");
  soup_message_headers_replace(response, "Access-Control-Allow-Origin", origin);
  soup_message_headers_replace(response, "Access-Control-Allow-Credentials", "true");
  if (!names.empty()) soup_message_headers_replace(response, "Access-Control-Expose-Headers", names.c_str());
  soup_message_headers_append(response, "Vary", "Origin");
}

bool IsPreflight(const char* method, SoupMessageHeaders* request) {
  return method && g_ascii_strcasecmp(method, "OPTIONS") == 0 && request &&
         soup_message_headers_get_one(request, "Access-Control-Request-Method");
}

void GrantPreflight(SoupMessageHeaders* request, const char* origin, SoupMessageHeaders* response) {
  soup_message_headers_replace(response, "Access-Control-Allow-Origin", origin);
  soup_message_headers_replace(response, "Access-Control-Allow-Credentials", "true");
  soup_message_headers_replace(response, "Access-Control-Allow-Methods",
                               soup_message_headers_get_one(request, "Access-Control-Request-Method"));
  if (const char* headers = soup_message_headers_get_one(request, "Access-Control-Request-Headers"))
    soup_message_headers_replace(response, "Access-Control-Allow-Headers", headers);
  soup_message_headers_replace(response, "Access-Control-Max-Age", "600");
  soup_message_headers_append(response, "Vary", "Origin");
}

std::string StartProxy(std::vector<std::string> intercepted_prefixes, std::vector<std::string> cross_origin_pages,
                       std::string key, BrowserLookup lookup, WebKitCookieManager* cookies) {
  if (g_proxy || key.empty()) return {};
  g_proxy = new Proxy;
  g_proxy->cookies = cookies;
  if (cookies)
    g_proxy->cookies_changed = g_signal_connect(cookies, "changed", G_CALLBACK(+[](WebKitCookieManager*, gpointer) {
                                                  if (g_proxy) g_proxy->ForgetCookies();
                                                }),
                                                nullptr);
  char* token = g_uuid_string_random();
  g_proxy->credentials = token;
  g_free(token);
  g_proxy->cross_origin_pages = std::move(cross_origin_pages);
  g_proxy->key = std::move(key);
  g_proxy->prefixes = std::move(intercepted_prefixes);
  g_proxy->lookup = std::move(lookup);
  // Paths pass as the page wrote them; the answers' Server header is the site's (ours have none).
  g_proxy->server = soup_server_new("server-header", nullptr, "raw-paths", TRUE, nullptr);
  g_proxy->session = NewSession();
  g_proxy->tunnel = NewSession();
  soup_server_add_early_handler(g_proxy->server, nullptr, OnRequest, g_proxy, nullptr);
  soup_server_add_handler(g_proxy->server, nullptr, OnRequest, nullptr, nullptr);
  GError* error = nullptr;
  if (!soup_server_listen_local(g_proxy->server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
    g_warning("embed proxy: %s", error->message);
    g_error_free(error);
    StopProxy();
    return {};
  }
  GSList* uris = soup_server_get_uris(g_proxy->server);
  std::string address;
  if (uris) address = "http://127.0.0.1:" + std::to_string(g_uri_get_port(static_cast<GUri*>(uris->data)));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  return address;
}

namespace {
// Cookies being put into a store: the store must outlive them.
int g_marking = 0;
}  // namespace

void MarkTunnelCredentials(WebKitCookieManager* cookies) {
  if (!g_proxy) return;
  for (const auto& o : g_proxy->cross_origin_pages) {
    GUri* origin = g_uri_parse(o.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (origin && g_strcmp0(g_uri_get_scheme(origin), "http") == 0 && g_uri_get_host(origin)) {
      // Session cookies of the tunnel's addresses alone (its path of our origin, and the names
      // of its hosts), that no script reads.
      const std::string path(kTunnelPath, sizeof kTunnelPath - 2);
      const std::pair<const char*, const char*> kWhere[] = {{g_uri_get_host(origin), path.c_str()},
                                                            {kTunnelHostSuffix, "/"}};
      for (const auto& [domain, at] : kWhere) {
        SoupCookie* c = soup_cookie_new(kCredentialsCookie, g_proxy->credentials.c_str(), domain, at, -1);
        soup_cookie_set_http_only(c, TRUE);
        soup_cookie_set_same_site_policy(c, SOUP_SAME_SITE_POLICY_NONE);
        ++g_marking;
        webkit_cookie_manager_add_cookie(
            cookies, c, nullptr,
            +[](GObject* o, GAsyncResult* r, gpointer) {
              webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(o), r, nullptr);
              --g_marking;
            },
            nullptr);
        soup_cookie_free(c);
      }
    }
    if (origin) g_uri_unref(origin);
  }
}

bool MarkingTunnelCredentials() { return g_marking > 0; }

void StopProxy() {
  if (!g_proxy) return;
  // The forwards' last reads end on their own; their clients' messages are gone with the server.
  for (Forward* f : std::set<Forward*>(Forwards())) {
    ForwardFinished(f);
    ForwardDone(f);
  }
  soup_server_disconnect(g_proxy->server);
  g_object_unref(g_proxy->server);
  // Answers under way end now.
  for (SoupSession* s : {g_proxy->session, g_proxy->tunnel}) {
    soup_session_abort(s);
    g_object_unref(s);
  }
  if (g_proxy->cookies_changed) g_signal_handler_disconnect(g_proxy->cookies, g_proxy->cookies_changed);
  g_proxy->ForgetCookies();
  delete g_proxy;
  g_proxy = nullptr;
}

}  // namespace embed::gtk
