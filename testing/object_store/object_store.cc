/*
 * Runs an HTTP server on loopback that stores objects in memory and answers like an object-storage
 * service. PUT and POST go through Write, which waits out a stall, reads the body, lets Handle
 * check and store it, and records the outcome; GET goes to the lookup in Read. Handlers run on the
 * server's threads while tests call the public methods from their own, so one mutex guards the
 * scenario, accounts, buckets, objects and recorded requests. Stop has to wake stalled handlers
 * before it joins the listening thread.
 */
#include "testing/object_store/object_store.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <set>
#include <thread>

namespace object_store {
namespace {

// Sub-resources that take part in the signed resource.
const std::set<std::string> kSubResources = {"acl", "append", "position", "uploadId", "partNumber", "uploads",
                                             "symlink", "tagging", "delete"};

std::string ToBase64(const unsigned char* p, size_t n) {
  // EVP_EncodeBlock writes 4 characters for each started group of 3 bytes and a closing NUL, which
  // is the extra byte here and is cut off by the resize. A 16-byte MD5 takes 24 characters, a
  // 20-byte SHA-1 takes 28.
  std::string out(4 * ((n + 2) / 3) + 1, '\0');
  int len = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), p, static_cast<int>(n));
  out.resize(static_cast<size_t>(len));
  return out;
}

std::string Md5Base64(const std::string& body) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  EVP_Digest(body.data(), body.size(), d, &n, EVP_md5(), nullptr);
  return ToBase64(d, n);
}

std::string HmacSha1Base64(const std::string& key, const std::string& text) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(text.data()),
       text.size(), d, &n);
  return ToBase64(d, n);
}

std::string Lower(std::string s) {
  // The unsigned char parameter keeps bytes above 127 from reaching tolower as negative values,
  // which is undefined.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Seconds since the epoch of an RFC 1123 GMT date, -1 when it does not parse.
int64_t ParseDate(const std::string& text) {
  static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char wday[4] = {}, mon[4] = {};
  int day, year, h, m, s;
  char tail = 0;
  // The last %c is there to be counted: a character after "GMT" makes eight conversions instead of
  // seven, and the date is refused.
  if (std::sscanf(text.c_str(), "%3s, %d %3s %d %d:%d:%d GMT%c", wday, &day, mon, &year, &h, &m, &s, &tail) != 7)
    return -1;
  struct tm tm {};
  tm.tm_mon = -1;
  for (int i = 0; i < 12; ++i)
    if (std::string(mon) == kMonths[i]) tm.tm_mon = i;
  // A month still at -1 matched no name. The comma test refuses leading blanks, which sscanf
  // skips: in " Mon, ..." the comma is at index 4.
  if (tm.tm_mon < 0 || text.find(',') != 3) return -1;
  tm.tm_mday = day;
  tm.tm_year = year - 1900;
  tm.tm_hour = h;
  tm.tm_min = m;
  tm.tm_sec = s;
  // timegm takes the fields as UTC, so the result does not depend on the machine's time zone.
  return static_cast<int64_t>(timegm(&tm));
}

void ErrorReply(httplib::Response& res, int status, const char* code) {
  res.status = status;
  res.set_content(std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>") + code +
                      "</Code></Error>\n",
                  "application/xml");
}

}  // namespace

// Record stores the names in lower case, so lowering the asked name makes the lookup ignore case.
// An absent header and an empty one both give "".
std::string RecordedRequest::Header(const std::string& name) const {
  auto it = headers.find(Lower(name));
  return it == headers.end() ? std::string() : it->second;
}

struct ObjectStore::Impl {
  httplib::Server server;
  std::thread thread;
  int port = 0;
  // Mutable because the const readers Object and Requests lock it too. It is not recursive, so a
  // method that takes it must not be called with it held.
  mutable std::mutex mutex;
  // Signalled when the scenario changes and when the server stops; WaitOutStall waits on it.
  std::condition_variable changed;
  bool stopping = false;
  Scenario scenario = Scenario::kNormal;
  int slow_pause_ms = 20;
  std::map<std::string, std::string> accounts;
  std::set<std::string> buckets;
  std::map<std::string, std::string> objects;  // "bucket/key"
  std::vector<RecordedRequest> requests;

  std::string Endpoint() const { return "127.0.0.1:" + std::to_string(port); }

  void Record(const httplib::Request& req, RecordedRequest rec, int status) {
    rec.method = req.method;
    // Cut from the raw target, because the parsed parameters are already decoded.
    rec.query = req.target.find('?') == std::string::npos ? "" : req.target.substr(req.target.find('?') + 1);
    for (const auto& [name, value] : req.headers) rec.headers.emplace(Lower(name), value);
    rec.status = status;
    std::lock_guard<std::mutex> lock(mutex);
    requests.push_back(std::move(rec));
  }

  // The bucket named by the Host header, "" when the host is not under the endpoint.
  std::string BucketOf(const httplib::Request& req) const {
    std::string host = Lower(req.get_header_value("Host"));
    std::string suffix = "." + Endpoint();
    if (host.size() <= suffix.size() || host.compare(host.size() - suffix.size(), suffix.size(), suffix) != 0)
      return {};
    return host.substr(0, host.size() - suffix.size());
  }

  // 0 when the request's signature and date hold, else the status to answer.
  int CheckAuthorization(const httplib::Request& req, const std::string& bucket, const char** code) {
    std::string auth = req.get_header_value("Authorization");
    if (auth.rfind("OSS ", 0) != 0 || auth.find(':') == std::string::npos) {
      *code = "AccessDenied";
      return 403;
    }
    // "OSS id1:abc=" has its colon at index 7, so the id is the 3 characters from index 4 and the
    // signature is "abc=".
    std::string id = auth.substr(4, auth.find(':') - 4);
    std::string given = auth.substr(auth.find(':') + 1);
    std::string secret;
    {
      // The secret is copied out under the lock, so the HMAC below is computed without holding it.
      std::lock_guard<std::mutex> lock(mutex);
      auto it = accounts.find(id);
      if (it == accounts.end()) {
        *code = "InvalidAccessKeyId";
        return 403;
      }
      secret = it->second;
    }
    std::string date = req.get_header_value("Date");
    int64_t when = ParseDate(date);
    // The limit holds in both directions: a clock 900 seconds off passes, 901 does not.
    if (when < 0 || std::llabs(static_cast<long long>(when - std::time(nullptr))) > 15 * 60) {
      *code = "RequestTimeTooSkewed";
      return 403;
    }
    // The map sorts the names, as the signed text needs them in order; the client must sort them
    // the same way for the signatures to agree.
    std::map<std::string, std::string> oss_headers;
    for (const auto& [name, value] : req.headers)
      if (Lower(name).rfind("x-oss-", 0) == 0) oss_headers[Lower(name)] = value;
    // An absent header still leaves its empty line, so the fields keep their places in the signed
    // text.
    std::string text = req.method + "\n" + req.get_header_value("Content-MD5") + "\n" +
                       req.get_header_value("Content-Type") + "\n" + date + "\n";
    for (const auto& [name, value] : oss_headers) text += name + ":" + value + "\n";
    text += "/" + bucket + req.path;
    std::string sub;
    // httplib keeps the parameters sorted by name, so "?position=0&append" is signed as
    // "?append&position=0". Parameters outside kSubResources take no part in the signature.
    for (const auto& [name, value] : req.params) {
      if (!kSubResources.count(name)) continue;
      sub += (sub.empty() ? "?" : "&") + name + (value.empty() ? "" : "=" + value);
    }
    text += sub;
    if (HmacSha1Base64(secret, text) != given) {
      *code = "SignatureDoesNotMatch";
      return 403;
    }
    return 0;
  }

  // Waits while the scenario is a stall; false when the double stops meanwhile.
  bool WaitOutStall() {
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate is tested before the first wait, so a scenario change made earlier is not
    // missed, and a spurious wake-up goes back to waiting.
    changed.wait(lock, [this] { return stopping || scenario != Scenario::kStall; });
    return !stopping;
  }

  void Write(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
    RecordedRequest rec;
    // A request cut off by Stop ends here, with its body unread and nothing recorded.
    if (!WaitOutStall()) return;
    Scenario now;
    int pause;
    {
      std::lock_guard<std::mutex> lock(mutex);
      // Scenario and pause are read once, so a change made while a body arrives does not affect
      // that request.
      now = scenario;
      pause = slow_pause_ms;
    }
    std::string body;
    reader([&](const char* data, size_t len) {
      body.append(data, len);
      // The sleep holds no lock, so other requests and the test's own calls go on meanwhile.
      if (now == Scenario::kSlowReader) std::this_thread::sleep_for(std::chrono::milliseconds(pause));
      return true;
    });
    rec.body_size = static_cast<int64_t>(body.size());
    rec.bucket = BucketOf(req);
    rec.key = req.path.empty() ? "" : req.path.substr(1);
    int status = Handle(req, res, rec.bucket, rec.key, body, now);
    Record(req, std::move(rec), status);
  }

  // Checks run from the scenario to the bucket, signature, digest, key and append position, and
  // the first that fails decides the answer. They all come before the object is touched, so a
  // refused request leaves the store as it was. The returned status repeats the one set on res,
  // for Record.
  int Handle(const httplib::Request& req, httplib::Response& res, const std::string& bucket, const std::string& key,
             const std::string& body, Scenario now) {
    if (now == Scenario::kError500) {
      ErrorReply(res, 500, "InternalError");
      return 500;
    }
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (bucket.empty() || !buckets.count(bucket)) {
        ErrorReply(res, 404, "NoSuchBucket");
        return 404;
      }
    }
    const char* code = "";
    // The bucket check has released the mutex by now, which it must, since CheckAuthorization
    // locks it again.
    if (int status = CheckAuthorization(req, bucket, &code)) {
      ErrorReply(res, status, code);
      return status;
    }
    if (req.has_header("Content-MD5") && req.get_header_value("Content-MD5") != Md5Base64(body)) {
      ErrorReply(res, 400, "InvalidDigest");
      return 400;
    }
    if (key.empty()) {
      ErrorReply(res, 400, "InvalidObjectName");
      return 400;
    }
    // Held from the length check to the write, so two appends at the same position cannot both
    // succeed.
    std::lock_guard<std::mutex> lock(mutex);
    if (req.method == "POST") {
      if (!req.has_param("append") || !req.has_param("position")) {
        ErrorReply(res, 400, "InvalidArgument");
        return 400;
      }
      auto it = objects.find(bucket + "/" + key);
      // A missing object counts as length 0, so the first append must give position=0. The
      // comparison is between texts: for length 5, "5" matches and "05" does not.
      size_t length = it == objects.end() ? 0 : it->second.size();
      if (req.get_param_value("position") != std::to_string(length)) {
        res.set_header("x-oss-next-append-position", std::to_string(length));
        ErrorReply(res, 409, "PositionNotEqualToLength");
        return 409;
      }
    }
    std::string& object = objects[bucket + "/" + key];
    if (req.method == "POST") {
      // Appending 3 bytes to 5 answers 8, the position the next append has to give.
      object += body;
      res.set_header("x-oss-next-append-position", std::to_string(object.size()));
    } else {
      object = body;
    }
    res.set_header("ETag", "\"" + Md5Base64(object) + "\"");
    res.status = 200;
    return 200;
  }

  void Read(const httplib::Request& req, httplib::Response& res) {
    RecordedRequest rec;
    rec.bucket = BucketOf(req);
    rec.key = req.path.empty() ? "" : req.path.substr(1);
    int status = 200;
    {
      std::lock_guard<std::mutex> lock(mutex);
      // An unknown bucket and an unknown key get the same 404 with NoSuchKey.
      auto it = objects.find(rec.bucket + "/" + rec.key);
      if (!buckets.count(rec.bucket) || it == objects.end()) {
        status = 404;
      } else {
        res.set_content(it->second, "application/octet-stream");
      }
    }
    if (status != 200) ErrorReply(res, status, "NoSuchKey");
    Record(req, std::move(rec), status);
  }
};

ObjectStore::ObjectStore() : impl_(std::make_unique<Impl>()) {
  // The handlers hold the Impl pointer, which stays valid because the destructor joins the
  // listening thread before impl_ is released.
  Impl* s = impl_.get();
  auto write = [s](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
    s->Write(req, res, reader);
  };
  s->server.Put(".*", write);
  s->server.Post(".*", write);
  s->server.Get(".*", [s](const httplib::Request& req, httplib::Response& res) { s->Read(req, res); });
}

ObjectStore::~ObjectStore() { Stop(); }

bool ObjectStore::Start() {
  Impl& s = *impl_;
  int bound = s.server.bind_to_any_port("127.0.0.1");
  if (bound <= 0) return false;
  s.port = bound;
  // Binding came first, so the port is known before the thread starts. The loop below waits for
  // the server to run, so clients can connect once Start returns.
  s.thread = std::thread([&s] { s.server.listen_after_bind(); });
  while (!s.server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

void ObjectStore::Stop() {
  Impl& s = *impl_;
  {
    // The flag is set and the waiters woken before the server stops, since a handler still held in
    // a stall would keep the join from finishing. The joinable test lets the destructor call Stop
    // again after a test did.
    std::lock_guard<std::mutex> lock(s.mutex);
    s.stopping = true;
  }
  s.changed.notify_all();
  s.server.stop();
  if (s.thread.joinable()) s.thread.join();
}

int ObjectStore::Port() const { return impl_->port; }
std::string ObjectStore::Endpoint() const { return impl_->Endpoint(); }

void ObjectStore::AddAccount(const std::string& access_id, const std::string& access_key) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->accounts[access_id] = access_key;
}

void ObjectStore::AddBucket(const std::string& bucket) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->buckets.insert(bucket);
}

void ObjectStore::SetScenario(Scenario scenario) {
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->scenario = scenario;
  }
  // Lets held requests look at the new scenario; they go on unless it is still a stall.
  impl_->changed.notify_all();
}

void ObjectStore::SetSlowReadPauseMs(int ms) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->slow_pause_ms = ms;
}

std::optional<std::string> ObjectStore::Object(const std::string& bucket, const std::string& key) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  auto it = impl_->objects.find(bucket + "/" + key);
  if (it == impl_->objects.end()) return std::nullopt;
  return it->second;
}

std::vector<RecordedRequest> ObjectStore::Requests() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  // A copy, so the caller can walk through it while further requests are being recorded.
  return impl_->requests;
}

void ObjectStore::ClearRequests() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->requests.clear();
}

}  // namespace object_store
