// Object-storage client in place of the vendor library: PUT, append and folder objects through
// the network frame, signed with the service's V1 header signature (HMAC-SHA1). One client per
// upload from (accessId, accessKey, endpoint); no process-wide state. The access key is never logged.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/path/path.h"

namespace oss {

// Called inside the transfer with the bytes sent so far and the body's size; false stops it.
using Progress = std::function<bool(int64_t sent, int64_t total)>;

// The text signed for one request: VERB, Content-MD5, Content-Type, Date, the "x-oss-" headers
// (lower-case names, sorted, "name:value\n" each, given as "name:value" lines) and the resource.
std::string StringToSign(std::string_view verb, std::string_view content_md5, std::string_view content_type,
                         std::string_view date, std::string_view oss_headers, std::string_view resource);
// Base64(HMAC-SHA1(key, text)).
std::string Sign(std::string_view access_key, std::string_view text);
// The key for a URL: every byte but the unreserved ones and "/" percent-encoded.
std::string EncodeKey(std::string_view key);
// The Content-Type sent for a file name (by its extension).
const char* ContentTypeFor(std::string_view name);
// An RFC 1123 date in GMT ("Sat, 19 Dec 2026 06:40:07 GMT").
std::string HttpDate(int64_t unix_seconds);

class Client {
 public:
  // 0 when all three are set and the endpoint parses: "host[:port]" (https), "https://host[:port]",
  // or "http://127.0.0.1:port" (plain http only to the loopback address). Contacts nothing.
  int Init(std::string_view access_id, std::string_view access_key, std::string_view endpoint);

  // Each answers the HTTP status of the request, 0 when none came (no Init, transfer error,
  // unreadable file, a reply past 1 MiB, no byte for LowSpeedTime seconds).
  int PutObject(const std::string& bucket, const std::string& file, const std::string& key,
                const Progress& progress = nullptr);
  // The same for a file the system named (a picked file).
  int PutObject(const std::string& bucket, const path::FsPath& file, const std::string& key,
                const Progress& progress = nullptr);
  // A folder object: the key with a "/" appended when missing, empty body.
  int CreateDirectory(const std::string& bucket, const std::string& key);
  // Appends the file at position; next_position gets the service's next append position.
  int AppendObject(const std::string& bucket, const std::string& file, const std::string& key, int64_t position,
                   const Progress& progress = nullptr, int64_t* next_position = nullptr);
  // The same with the bytes given (not empty) in place of a file.
  int AppendData(const std::string& bucket, std::string_view data, const std::string& key, int64_t position,
                 int64_t* next_position = nullptr);

  // Seconds without a byte after which a transfer ends (60).
  void SetLowSpeedTime(int seconds) { low_speed_time_ = seconds; }
  // The body of the last reply (error documents).
  const std::string& LastReply() const { return reply_; }

 private:
  struct Request;
  int Send(const Request& request);

  std::string access_id_;
  std::string access_key_;
  std::string scheme_;
  std::string host_;  // without port
  int port_ = 0;      // 0: the scheme's
  bool ready_ = false;
  int low_speed_time_ = 60;
  std::string reply_;
};

}  // namespace oss
