/*
 * Turns a Request into options on a libcurl easy handle, runs the transfer and reports how it
 * ended. The one-argument Perform makes a handle and passes it to the other, which builds the
 * string lists, has Configure set the options and then blocks in curl_easy_perform. During that
 * call libcurl hands a pointer to Perform's Callbacks back to the On... functions, which forward
 * to the request's own functions and turn an exception into a value that fails the transfer.
 * Configure leaves many options alone when a field is empty or zero, so a reused handle needs
 * ResetHandle between requests.
 */
#include "platform/net/curl_request.h"

#include <memory>

namespace net {
namespace {

// libcurl keeps a name's address this long (its own default, stated so that reused handles agree).
constexpr long kDnsCacheSeconds = 60;

// What libcurl's user pointers lead to. It owns nothing and lives on Perform's stack, so it is
// valid only during that call.
struct Callbacks {
  const Request* request;
  CURL* handle;
};

size_t OnWrite(char* data, size_t size, size_t count, void* user) {
  auto* c = static_cast<Callbacks*>(user);
  try {
    return c->request->sink(data, size * count);
  } catch (...) {
    // Fewer bytes than were offered, which libcurl reports as CURLE_WRITE_ERROR.
    return 0;
  }
}

size_t OnRead(char* buffer, size_t size, size_t count, void* user) {
  auto* c = static_cast<Callbacks*>(user);
  try {
    return c->request->source(buffer, size * count);
  } catch (...) {
    // Returning 0 would mean the end of the upload, so a source that throws needs the abort value.
    return CURL_READFUNC_ABORT;
  }
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* c = static_cast<Callbacks*>(user);
  const size_t n = size * count;
  try {
    // The view points into libcurl's buffer and has no terminating zero; on_header must copy what
    // it keeps.
    c->request->on_header(std::string_view(data, n));
  } catch (...) {
    return 0;
  }
  return n;
}

int OnProgress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) {
  auto* c = static_cast<Callbacks*>(user);
  Progress p{dltotal, dlnow, ultotal, ulnow, 0, 0};
  curl_easy_getinfo(c->handle, CURLINFO_TOTAL_TIME, &p.seconds);
  curl_easy_getinfo(c->handle, CURLINFO_SPEED_UPLOAD_T, &p.upload_speed);
  try {
    // The senses are opposite: on_progress says true to go on, libcurl goes on at 0.
    return c->request->on_progress(p) ? 0 : 1;
  } catch (...) {
    return 1;
  }
}

using List = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// The lines as a libcurl list; false when memory fails.
bool MakeList(const std::vector<std::string>& lines, List& list) {
  for (const std::string& line : lines) {
    curl_slist* next = curl_slist_append(list.get(), line.c_str());
    if (next == nullptr) return false;
    // The append returns the list's head, which after the first line is the pointer already held.
    // Without the release, reset would free the very list it is about to keep.
    list.release();
    list.reset(next);
  }
  return true;
}

// libcurl copies the plain strings, but only points to the lists, the post body, the form and the
// callbacks, so those must outlive the transfer.
void Configure(CURL* h, const Request& r, Callbacks& callbacks, curl_slist* headers, curl_slist* connect_to) {
  curl_easy_setopt(h, CURLOPT_URL, r.url.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_DNS_CACHE_TIMEOUT, kDnsCacheSeconds);
  if (r.web_only) {
    // The first option checks the request's own URL, the second the targets of redirects.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  }
  if (r.max_redirects > 0) {
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, r.max_redirects);
  }
  // This changes only the method word; the body still comes from the options below. A source with
  // "POST" is thus an upload sent as POST instead of PUT.
  if (!r.method.empty()) curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, r.method.c_str());
  if (headers != nullptr) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  if (connect_to != nullptr) curl_easy_setopt(h, CURLOPT_CONNECT_TO, connect_to);
  if (!r.referer.empty()) curl_easy_setopt(h, CURLOPT_REFERER, r.referer.c_str());
  if (!r.user_agent.empty()) curl_easy_setopt(h, CURLOPT_USERAGENT, r.user_agent.c_str());
  if (r.accept_encoding != nullptr) curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, r.accept_encoding);

  if (r.post_body != nullptr) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, r.post_body->c_str());
    // Without a size libcurl would measure the body with strlen and cut it at its first zero byte.
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.post_body->size()));
  }
  if (r.form != nullptr) curl_easy_setopt(h, CURLOPT_MIMEPOST, r.form);
  if (r.source) {
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    // 0 is a real length here; a negative size leaves the length undeclared.
    if (r.upload_size >= 0) curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(r.upload_size));
    curl_easy_setopt(h, CURLOPT_READFUNCTION, OnRead);
    curl_easy_setopt(h, CURLOPT_READDATA, &callbacks);
  }
  if (r.upload_buffer_size > 0) curl_easy_setopt(h, CURLOPT_UPLOAD_BUFFERSIZE, r.upload_buffer_size);

  if (r.sink) {
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnWrite);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &callbacks);
  } else {
    // libcurl's default writes to stdout.
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t count, void*) { return size * count; });
  }
  if (r.max_body > 0) curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(r.max_body));
  if (r.receive_buffer_size > 0) curl_easy_setopt(h, CURLOPT_BUFFERSIZE, r.receive_buffer_size);
  if (r.on_header) {
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &callbacks);
  }
  if (r.on_progress) {
    // libcurl's default of 1 keeps the progress function from being called.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &callbacks);
  }

  if (r.connect_timeout > 0) curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, r.connect_timeout);
  if (r.timeout > 0) curl_easy_setopt(h, CURLOPT_TIMEOUT, r.timeout);
  if (r.low_speed_time > 0) {
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, r.low_speed_limit);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, r.low_speed_time);
  }
}

}  // namespace

Result Perform(const Request& request, CURL* handle) {
  Result result;
  // The code stays CURLE_FAILED_INIT. This also catches a failed curl_easy_init in the
  // one-argument Perform.
  if (handle == nullptr) return result;
  List headers(nullptr, curl_slist_free_all);
  List connect_to(nullptr, curl_slist_free_all);
  if (!MakeList(request.headers, headers) || !MakeList(request.connect_to, connect_to)) {
    result.code = CURLE_OUT_OF_MEMORY;
    return result;
  }
  Callbacks callbacks{&request, handle};
  Configure(handle, request, callbacks, headers.get(), connect_to.get());
  result.code = curl_easy_perform(handle);
  // Read after a failure too: a sink that refuses the body of a 200 answer gives CURLE_WRITE_ERROR
  // with status 200.
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &result.status);
  curl_easy_getinfo(handle, CURLINFO_SPEED_UPLOAD_T, &result.upload_speed);
  // The lists and the callbacks end here: the handle must not point at them any longer.
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(handle, CURLOPT_CONNECT_TO, nullptr);
  return result;
}

Result Perform(const Request& request) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), curl_easy_cleanup);
  return Perform(request, handle.get());
}

void ResetHandle(CURL* handle, bool no_signal) {
  // The reset clears the options but keeps open connections and the DNS cache, which is what makes
  // reuse worthwhile.
  curl_easy_reset(handle);
  if (no_signal) curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
}

// The returned function refers to `out` and `overflow`, so both must outlive it. `*overflow` is
// never set to false here.
std::function<size_t(const char*, size_t)> StringSink(std::string& out, size_t limit, bool* overflow) {
  return [&out, limit, overflow](const char* data, size_t n) -> size_t {
    // Testing n first keeps limit - n from wrapping. With a limit of 10 and 7 bytes held, 3 more
    // fit (7 > 7 is false), while 4 are refused whole (7 > 6) and `out` stays at 7.
    if (n > limit || out.size() > limit - n) {
      if (overflow != nullptr) *overflow = true;
      return 0;
    }
    out.append(data, n);
    return n;
  };
}

}  // namespace net
