// Base of every request to the school service. A request class names its URL (and a POST its
// body) and reads its reply; the base does the transfer through the network frame on a handle
// borrowed from the runner's main pool: the client's headers, the time-outs, gzip, redirects, the
// reply through a temporary file, and the runner's reply-code check.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "vbxclient/voxbee/util/json_util.h"

class httpclient_abstract {
 public:
  // Time-outs in seconds; 0 or less becomes 6 (connect) and 20 (whole transfer). A plain GET
  // sends a Referer instead of the client's headers and skips the reply-code check.
  httpclient_abstract(const std::string& baseUrl, int connectTimeout, int timeout, bool plainMode);
  virtual ~httpclient_abstract();
  httpclient_abstract(const httpclient_abstract&) = delete;
  httpclient_abstract& operator=(const httpclient_abstract&) = delete;

  // One GET; true when the transfer completed, whatever the HTTP status.
  virtual bool excuteRequest() final;
  virtual std::string getResponse() final;
  // One POST of getPostData(); true when the transfer completed.
  virtual bool excutePost() final;
  // The full request URL; the base answers the base URL.
  virtual std::string getUrl();
  // The POST body; the base answers "".
  virtual std::string getPostData();

  std::string getRawResponse() const { return rawResponse; }
  // Why the last transfer failed on this machine rather than on the way (the reply file's folder
  // or the file cannot be written: "无法写入 <path>: <reason>", ANSI); "" after a network failure
  // and after a success.
  std::string getLocalFailure() const { return localFailure; }
  int getConnectTimeout() const { return connectTimeout; }
  int getTimeout() const { return timeout; }

 protected:
  bool doExcuteRequest();
  bool doExcutePost();

  std::string baseUrl;
  std::string response;
  std::string rawResponse;
  std::string localFailure;
  int connectTimeout;
  int timeout;
  bool plainMode;

 private:
  // The transfer shared by GET and POST; `body` null for a GET.
  bool Transfer(const std::string* body, const char* function, const char* failure_text);
};

// The reply file of one transfer and what was written to it.
struct ReplyFile {
  FILE* file = nullptr;
  size_t size = 0;
  bool tooLarge = false;  // the body passed kMaxServiceReply
  int error = 0;          // errno of a short write
};

// Bytes a service reply may have: far above the largest reply the service gives (lists and
// papers of some hundred kilobytes); a larger body ends the transfer as failed. It is the bound
// of the JSON parse.
inline constexpr size_t kMaxServiceReply = kMaxJsonBytes;

// libcurl write callback (user data a ReplyFile): appends to the reply file; a short write or a
// body past kMaxServiceReply ends the transfer with libcurl's write error.
size_t httpclient_write_callback(char* buffer, size_t size, size_t nmemb, void* reply);

// The URL without its query, for log lines: queries may carry credentials.
std::string UrlWithoutQuery(const std::string& url);
