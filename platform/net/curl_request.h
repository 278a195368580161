// The one owner of libcurl's handle set-up for the client and the companion: a request is plain
// options (method, headers, body or upload source, sink, time-outs, redirects, bounds) and the frame
// makes or configures the easy handle, performs it and reads back the status. TLS verification is
// always on, signals are never used, and callbacks never let an exception reach libcurl.
#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace net {

// Where a transfer stands, for a progress callback: libcurl's counts plus the time since the start
// and the upload speed so far.
struct Progress {
  curl_off_t download_total = 0;
  curl_off_t download_now = 0;
  curl_off_t upload_total = 0;
  curl_off_t upload_now = 0;
  double seconds = 0;
  curl_off_t upload_speed = 0;  // bytes a second
};

struct Request {
  std::string url;
  // Only http and https, across redirects too. Off only for addresses the caller builds itself.
  bool web_only = true;
  // 0: a redirect answer is the answer (a POST carrying a token must not be resent elsewhere);
  // otherwise followed up to this many times.
  long max_redirects = 0;

  // The method when neither the body nor the upload implies it ("POST" for an append); empty: implied.
  std::string method;
  std::vector<std::string> headers;  // "Name: value"; "Name:" removes one libcurl adds
  std::string referer;               // empty: none
  std::string user_agent;            // empty: none
  // Accept-Encoding: null sends none and decodes nothing; "" offers every encoding libcurl decodes.
  const char* accept_encoding = nullptr;
  // "host:port:address:port" entries: the connection goes elsewhere, the Host header stays.
  std::vector<std::string> connect_to;

  // A POST of these bytes (kept alive by the caller for the transfer), or a multipart form, or an
  // upload read from `source` of `upload_size` bytes.
  const std::string* post_body = nullptr;
  curl_mime* form = nullptr;
  std::function<size_t(char* buffer, size_t size)> source;  // returns the bytes read, 0 at the end
  int64_t upload_size = -1;
  long upload_buffer_size = 0;  // 0: libcurl's

  // The body goes to `sink`, which returns how much it took: less fails the transfer. Without a sink
  // the body is dropped. `max_body` (0: none) refuses a larger declared length before the body.
  std::function<size_t(const char* data, size_t size)> sink;
  uint64_t max_body = 0;
  long receive_buffer_size = 0;  // 0: libcurl's
  // Every header line of the answers, with its line end.
  std::function<void(std::string_view line)> on_header;
  // Called while bytes move; false aborts the transfer.
  std::function<bool(const Progress&)> on_progress;

  // Seconds; 0 leaves libcurl's own (300 s to connect, no overall limit).
  long connect_timeout = 0;
  long timeout = 0;
  // A transfer slower than low_speed_limit bytes a second for low_speed_time seconds fails.
  long low_speed_limit = 0;
  long low_speed_time = 0;
};

struct Result {
  CURLcode code = CURLE_FAILED_INIT;
  long status = 0;  // the last answer's HTTP status; 0 without one
  curl_off_t upload_speed = 0;
  bool ok() const { return code == CURLE_OK; }
};

// What a source returns to fail the transfer.
constexpr size_t kAbortRead = CURL_READFUNC_ABORT;

// Performs the request on a handle of its own.
Result Perform(const Request& request);
// Performs the request on `handle` (a pooled one keeps its connections), which the caller still
// owns; the handle keeps the request's settings until it is reset.
Result Perform(const Request& request, CURL* handle);

// Back to libcurl's defaults for reuse; `no_signal` keeps signals off before the next request.
void ResetHandle(CURL* handle, bool no_signal);

// A sink that appends to `out` up to `limit` bytes in all; past it the transfer fails and
// `*overflow` (when given) becomes true.
std::function<size_t(const char*, size_t)> StringSink(std::string& out, size_t limit, bool* overflow = nullptr);

}  // namespace net
