/*
 * Uploads objects to a storage service over HTTP with signed headers. Init checks the endpoint and
 * stores the account. The public upload calls then fill a Request and hand it to Send, which
 * hashes the body, signs the text, builds the URL and runs one transfer through net::Perform. The
 * type, date and MD5 that are signed must be the very strings sent as headers, so Send computes
 * each once and uses it twice. Replies collect in reply_, which the next Send clears.
 */
#include "platform/oss/oss.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>

#include "platform/net/curl_request.h"
#include "platform/path/path.h"

namespace oss {
namespace {

constexpr size_t kMaxReply = 1 << 20;

// Four characters for every started group of three bytes: a 20-byte HMAC-SHA1 gives 4 * (22 / 3) =
// 28, a 16-byte MD5 gives 24. EVP_EncodeBlock also writes a terminating NUL, which lands on the
// string's own terminator.
std::string Base64(const unsigned char* data, size_t n) {
  std::string out(4 * ((n + 2) / 3), '\0');
  int len = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(n));
  out.resize(len < 0 ? 0 : static_cast<size_t>(len));
  return out;
}

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Base64 of the MD5 of a whole file and its size; false when it cannot be read.
bool FileMd5(FILE* f, std::string& md5, int64_t& size) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1) return false;
  std::unique_ptr<char[]> buf(new char[1 << 16]);
  // Counts the bytes actually read; Send announces this number as the upload size.
  size = 0;
  size_t n;
  while ((n = std::fread(buf.get(), 1, 1 << 16, f)) > 0) {
    EVP_DigestUpdate(ctx.get(), buf.get(), n);
    size += static_cast<int64_t>(n);
  }
  // fread answers 0 both at the end and on an error; only ferror tells them apart.
  if (std::ferror(f)) return false;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest, &len) != 1) return false;
  md5 = Base64(digest, len);
  // Back to the start, because the same FILE is read again as the request body.
  return std::fseek(f, 0, SEEK_SET) == 0;
}

// The value of an x-oss-next-append-position header line; nothing for another line.
std::optional<int64_t> NextAppendPosition(std::string_view line) {
  constexpr std::string_view kName = "x-oss-next-append-position:";
  // A line with the name and nothing after the colon is also passed over, so the substr below has
  // at least one character.
  if (line.size() <= kName.size()) return std::nullopt;
  std::string lower(line.substr(0, kName.size()));
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (lower != kName) return std::nullopt;
  // strtoll skips the blank after the colon and stops at the line end: " 1000\r\n" gives 1000.
  return std::strtoll(std::string(line.substr(kName.size())).c_str(), nullptr, 10);
}

bool ParsePort(std::string_view text, int& port) {
  // Five digits at most keep v within 99999, so the sum cannot overflow; "99999" gets this far and
  // fails the range check below. port is written only on success.
  if (text.empty() || text.size() > 5) return false;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < 1 || v > 65535) return false;
  port = v;
  return true;
}

// Used for the endpoint's host and for the bucket, which becomes the first part of the host name.
// Refusing "/", ":", "@" and blanks keeps either from changing the structure of the URL.
bool ValidHost(std::string_view host) {
  if (host.empty() || host.front() == '.' || host.back() == '.') return false;
  return std::all_of(host.begin(), host.end(), [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
  });
}

}  // namespace

std::string StringToSign(std::string_view verb, std::string_view content_md5, std::string_view content_type,
                         std::string_view date, std::string_view oss_headers, std::string_view resource) {
  std::string s;
  s.append(verb).append("\n").append(content_md5).append("\n").append(content_type).append("\n");
  // No newline after oss_headers: each of its lines brings its own, and with none the resource
  // follows the date line directly.
  s.append(date).append("\n").append(oss_headers).append(resource);
  return s;
}

std::string Sign(std::string_view access_key, std::string_view text) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  // A failed HMAC gives an empty string, which Send takes as a reason to send nothing.
  if (!HMAC(EVP_sha1(), access_key.data(), static_cast<int>(access_key.size()),
            reinterpret_cast<const unsigned char*>(text.data()), text.size(), mac, &len))
    return {};
  return Base64(mac, len);
}

std::string EncodeKey(std::string_view key) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(key.size());
  // The byte must be unsigned for the shift to index kHex: 0xC4 gives kHex[12] and kHex[4], "%C4".
  for (unsigned char c : key) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~' || c == '/') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

const char* ContentTypeFor(std::string_view name) {
  static const struct {
    const char* ext;
    const char* type;
  } kTypes[] = {{".mp3", "audio/mpeg"}, {".wav", "audio/wav"},       {".webm", "video/webm"},
                {".mp4", "video/mp4"},  {".json", "application/json"}, {".txt", "text/plain"},
                {".jpg", "image/jpeg"}, {".png", "image/png"},        {".zip", "application/zip"}};
  size_t dot = name.rfind('.');
  size_t slash = name.find_last_of("/\\");
  // A dot counts only after the last slash: in "dir.mp4/noext" the dot is at 3 and the slash at 7,
  // so the name has no extension.
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    std::string ext(name.substr(dot));
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const auto& t : kTypes)
      if (ext == t.ext) return t.type;
  }
  return "application/octet-stream";
}

std::string HttpDate(int64_t unix_seconds) {
  // Own name tables rather than strftime, whose day and month names follow the locale.
  static const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  time_t t = static_cast<time_t>(unix_seconds);
  struct tm tm {};
  gmtime_r(&t, &tm);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday], tm.tm_mday,
                kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

int Client::Init(std::string_view access_id, std::string_view access_key, std::string_view endpoint) {
  // Cleared first, so a failed Init leaves the client refusing to send even if an earlier one
  // succeeded. The account and address fields are written only after every check has passed.
  ready_ = false;
  if (access_id.empty() || access_key.empty() || endpoint.empty()) return -1;
  std::string scheme = "https";
  if (endpoint.substr(0, 8) == "https://") {
    endpoint.remove_prefix(8);
  } else if (endpoint.substr(0, 7) == "http://") {
    scheme = "http";
    endpoint.remove_prefix(7);
  }
  if (!endpoint.empty() && endpoint.back() == '/') endpoint.remove_suffix(1);
  std::string_view host = endpoint;
  int port = 0;
  size_t colon = endpoint.rfind(':');
  if (colon != std::string_view::npos) {
    host = endpoint.substr(0, colon);
    if (!ParsePort(endpoint.substr(colon + 1), port)) return -2;
  }
  if (!ValidHost(host)) return -2;
  if (scheme == "http" && host != "127.0.0.1") return -3;
  access_id_ = access_id;
  access_key_ = access_key;
  scheme_ = scheme;
  host_ = host;
  port_ = port;
  ready_ = true;
  return 0;
}

// The callers fill this by position, so the order of the fields matters. The pointers and the data
// view belong to the caller and are used only during Send.
struct Client::Request {
  const char* verb;
  std::string bucket;
  std::string key;
  std::string query;  // the sub-resource, signed as well ("append&position=0")
  path::FsPath file;  // empty: the data below
  const Progress* progress = nullptr;
  int64_t* next_position = nullptr;
  std::string_view data;  // empty: no body
};

int Client::Send(const Request& r) {
  reply_.clear();
  // The key check also protects the back() call further down.
  if (!ready_ || r.bucket.empty() || r.key.empty() || !ValidHost(r.bucket)) return 0;
  // Declared ahead of the request because the source callback holds the bare FILE pointer; it has
  // to stay open until Perform returns.
  File body;
  std::string md5;
  int64_t size = 0;
  if (!r.file.empty() || !r.data.empty()) {
    // Bytes in memory are opened as a stream too, so hashing and sending have one path for both.
    // The mode is read-only, so the const_cast leads to no write.
    body.reset(r.file.empty() ? fmemopen(const_cast<char*>(r.data.data()), r.data.size(), "rb")
                              : std::fopen(r.file.c_str(), "rb"));
    if (!body || !FileMd5(body.get(), md5, size)) return 0;
  } else {
    md5 = "1B2M2Y8AsgTpgAmY7PhCfg==";  // MD5 of nothing
  }
  const char* type = ContentTypeFor(r.key.back() == '/' ? std::string_view() : std::string_view(r.key));
  std::string date = HttpDate(std::time(nullptr));
  // The key is signed raw but sent encoded: "a b.mp3" is signed as "/bucket/a b.mp3" and requested
  // as "/a%20b.mp3".
  std::string resource = "/" + r.bucket + "/" + r.key + (r.query.empty() ? "" : "?" + r.query);
  std::string signature = Sign(access_key_, StringToSign(r.verb, md5, type, date, "", resource));
  if (signature.empty()) return 0;

  std::string authority = r.bucket + "." + host_ + (port_ ? ":" + std::to_string(port_) : "");
  std::string url = scheme_ + "://" + authority + "/" + EncodeKey(r.key) + (r.query.empty() ? "" : "?" + r.query);

  net::Request q;
  q.url = url;
  q.web_only = false;  // the address is built here from the endpoint's own scheme
  // "Expect:" without a value is libcurl's way to leave that header out, so the body does not wait
  // for a 100 Continue.
  q.headers = {"Date: " + date, std::string("Content-Type: ") + type, "Content-MD5: " + md5,
               "Authorization: OSS " + access_id_ + ":" + signature, "Expect:"};
  // A loopback endpoint has no name server for the bucket's host name: connect to the address itself.
  if (host_ == "127.0.0.1") {
    std::string port = std::to_string(port_ ? port_ : (scheme_ == "http" ? 80 : 443));
    // The form is host:port:address:port. With port 9000 the authority already ends in ":9000";
    // without a port the scheme's own is added.
    q.connect_to = {authority + (port_ ? "" : ":" + port) + ":127.0.0.1:" + port};
  }
  if (std::string_view(r.verb) != "PUT") q.method = r.verb;
  FILE* file = body.get();
  q.source = [file](char* buffer, size_t size) -> size_t {
    if (!file) return 0;
    size_t n = std::fread(buffer, 1, size, file);
    // A read error aborts the transfer, so it is not mistaken for the end of the body.
    if (n == 0 && std::ferror(file)) return net::kAbortRead;
    return n;
  };
  q.upload_size = size;
  q.upload_buffer_size = 1L << 19;
  q.sink = net::StringSink(reply_, kMaxReply);
  const Progress* progress = r.progress;
  q.on_progress = [progress](const net::Progress& p) {
    // True goes on. The caller's function is skipped when absent, empty or while the total is 0,
    // so it sees only positive totals.
    return !(progress && *progress && p.upload_total > 0 && !(*progress)(p.upload_now, p.upload_total));
  };
  int64_t next = -1;
  if (r.next_position) {
    q.on_header = [&next](std::string_view line) {
      if (std::optional<int64_t> v = NextAppendPosition(line)) next = *v;
    };
  }
  q.connect_timeout = 10;
  q.low_speed_limit = 1;
  q.low_speed_time = low_speed_time_;
  const net::Result result = net::Perform(q);
  if (!result.ok()) return 0;
  // The caller's position changes only when the transfer completed and the header came; otherwise
  // it keeps its old value.
  if (r.next_position && next >= 0) *r.next_position = next;
  return static_cast<int>(result.status);
}

int Client::PutObject(const std::string& bucket, const std::string& file, const std::string& key,
                      const Progress& progress) {
  if (file.empty()) return 0;
  return PutObject(bucket, path::ToFs(file), key, progress);
}

int Client::PutObject(const std::string& bucket, const path::FsPath& file, const std::string& key,
                      const Progress& progress) {
  // An empty path means "no file" to Send, which would store an empty object instead of failing.
  if (file.empty()) return 0;
  return Send({"PUT", bucket, key, "", file, &progress, nullptr, {}});
}

int Client::CreateDirectory(const std::string& bucket, const std::string& key) {
  if (key.empty()) return 0;
  // "user/7" is stored as "user/7/"; a key that already ends in a slash is kept.
  return Send({"PUT", bucket, key.back() == '/' ? key : key + "/", "", {}, nullptr, nullptr, {}});
}

int Client::AppendObject(const std::string& bucket, const std::string& file, const std::string& key,
                         int64_t position, const Progress& progress, int64_t* next_position) {
  if (file.empty() || position < 0) return 0;
  return Send({"POST", bucket, key, "append&position=" + std::to_string(position), path::ToFs(file), &progress,
               next_position, {}});
}

int Client::AppendData(const std::string& bucket, std::string_view data, const std::string& key, int64_t position,
                       int64_t* next_position) {
  // Without this check empty data would go out as an append with no body.
  if (data.empty() || position < 0) return 0;
  return Send({"POST", bucket, key, "append&position=" + std::to_string(position), {}, nullptr, next_position, data});
}

}  // namespace oss
