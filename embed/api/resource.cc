#include "embed/api/resource.h"

#include <glib.h>
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace embed {

bool HeaderLess::operator()(std::string_view a, std::string_view b) const {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    int x = g_ascii_tolower(a[i]), y = g_ascii_tolower(b[i]);
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

namespace {

std::string FirstHeader(const HeaderMap& h, std::string_view name) {
  auto it = h.find(name);
  return it == h.end() ? std::string() : it->second;
}

void PutHeader(HeaderMap& h, std::string_view name, std::string_view value, bool overwrite) {
  auto [first, last] = h.equal_range(name);
  if (first != last) {
    if (!overwrite) return;
    h.erase(first, last);
  }
  h.emplace(std::string(name), std::string(value));
}

}  // namespace

std::string Request::GetURL() const {
  std::lock_guard lock(mu_);
  return url_;
}
void Request::SetURL(std::string url) {
  std::lock_guard lock(mu_);
  url_ = std::move(url);
}
std::string Request::GetMethod() const {
  std::lock_guard lock(mu_);
  return method_;
}
void Request::SetMethod(std::string method) {
  std::lock_guard lock(mu_);
  method_ = std::move(method);
}
HeaderMap Request::GetHeaderMap() const {
  std::lock_guard lock(mu_);
  return headers_;
}
void Request::SetHeaderMap(HeaderMap headers) {
  std::lock_guard lock(mu_);
  headers_ = std::move(headers);
}
std::string Request::GetHeaderByName(std::string_view name) const {
  std::lock_guard lock(mu_);
  return FirstHeader(headers_, name);
}
void Request::SetHeaderByName(std::string_view name, std::string_view value, bool overwrite) {
  std::lock_guard lock(mu_);
  PutHeader(headers_, name, value, overwrite);
}
ResourceType Request::GetResourceType() const {
  std::lock_guard lock(mu_);
  return type_;
}
void Request::SetResourceType(ResourceType type) {
  std::lock_guard lock(mu_);
  type_ = type;
}

std::string Response::GetHeaderByName(std::string_view name) const { return FirstHeader(headers_, name); }
void Response::SetHeaderByName(std::string_view name, std::string_view value, bool overwrite) {
  PutHeader(headers_, name, value, overwrite);
}

namespace {

struct SchemeRegistry {
  std::mutex mu;
  std::map<std::pair<std::string, std::string>, RefPtr<SchemeHandlerFactory>> factories;
};

SchemeRegistry& schemes() {
  static SchemeRegistry* r = new SchemeRegistry;
  return *r;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = g_ascii_tolower(c);
  return out;
}

}  // namespace

bool RegisterSchemeHandlerFactory(const std::string& scheme_name, const std::string& domain_name,
                                  RefPtr<SchemeHandlerFactory> factory) {
  if (scheme_name.empty()) return false;
  auto& r = schemes();
  std::lock_guard lock(r.mu);
  auto key = std::make_pair(Lower(scheme_name), Lower(domain_name));
  if (factory)
    r.factories[key] = std::move(factory);
  else
    r.factories.erase(key);
  return true;
}

bool ClearSchemeHandlerFactories() {
  auto& r = schemes();
  std::lock_guard lock(r.mu);
  r.factories.clear();
  return true;
}

RefPtr<SchemeHandlerFactory> FindSchemeHandlerFactory(std::string_view scheme_name, std::string_view domain_name) {
  auto& r = schemes();
  std::lock_guard lock(r.mu);
  auto it = r.factories.find({Lower(scheme_name), Lower(domain_name)});
  if (it == r.factories.end()) it = r.factories.find({Lower(scheme_name), std::string()});
  return it == r.factories.end() ? nullptr : it->second;
}

namespace {

class FileStream : public StreamReader {
 public:
  explicit FileStream(FILE* f) : f_(f) {}
  ~FileStream() override { std::fclose(f_); }
  size_t Read(void* ptr, size_t size, size_t n) override { return std::fread(ptr, size, n, f_); }
  int Seek(int64_t offset, int whence) override { return fseeko(f_, offset, whence); }
  int64_t Tell() override { return ftello(f_); }
  int Eof() override { return std::feof(f_); }

 private:
  FILE* f_;
};

class DataStream : public StreamReader {
 public:
  DataStream(const void* data, size_t size)
      : bytes_(static_cast<const char*>(data), static_cast<const char*>(data) + size) {}
  size_t Read(void* ptr, size_t size, size_t n) override {
    if (size == 0) return 0;
    size_t items = std::min(n, (bytes_.size() - pos_) / size);
    if (items) std::memcpy(ptr, bytes_.data() + pos_, items * size);
    pos_ += items * size;
    return items;
  }
  int Seek(int64_t offset, int whence) override {
    int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? int64_t(pos_) : int64_t(bytes_.size());
    int64_t target = base + offset;
    if (target < 0 || target > int64_t(bytes_.size())) return -1;
    pos_ = size_t(target);
    return 0;
  }
  int64_t Tell() override { return int64_t(pos_); }
  int Eof() override { return pos_ >= bytes_.size(); }

 private:
  std::vector<char> bytes_;
  size_t pos_ = 0;
};

}  // namespace

RefPtr<StreamReader> StreamReader::CreateForFile(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return nullptr;
  return MakeRef<FileStream>(f);
}

RefPtr<StreamReader> StreamReader::CreateForData(const void* data, size_t size) {
  return MakeRef<DataStream>(data, size);
}

StreamResourceHandler::StreamResourceHandler(std::string mime_type, RefPtr<StreamReader> stream)
    : StreamResourceHandler(200, "OK", std::move(mime_type), {}, std::move(stream)) {}

StreamResourceHandler::StreamResourceHandler(int status, std::string status_text, std::string mime_type,
                                             HeaderMap headers, RefPtr<StreamReader> stream)
    : status_(status),
      status_text_(std::move(status_text)),
      mime_type_(std::move(mime_type)),
      headers_(std::move(headers)),
      stream_(std::move(stream)) {}

bool StreamResourceHandler::ProcessRequest(RefPtr<Request>, RefPtr<ResourceCallback> callback) {
  callback->Continue();
  return true;
}

void StreamResourceHandler::GetResponseHeaders(RefPtr<Response> response, int64_t& response_length,
                                               std::string&) {
  response->SetStatus(status_);
  response->SetStatusText(status_text_);
  response->SetMimeType(mime_type_);
  response->SetHeaderMap(headers_);
  // The stream's length from where it stands, so that a body cut short shows.
  response_length = -1;
  const int64_t at = stream_ ? stream_->Tell() : -1;
  if (at >= 0 && stream_->Seek(0, SEEK_END) == 0) {
    const int64_t end = stream_->Tell();
    if (stream_->Seek(at, SEEK_SET) == 0 && end >= at) response_length = end - at;
  }
}

bool StreamResourceHandler::ReadResponse(void* data_out, int bytes_to_read, int& bytes_read,
                                         RefPtr<ResourceCallback>) {
  bytes_read = 0;
  if (!stream_ || bytes_to_read <= 0) return false;
  bytes_read = static_cast<int>(stream_->Read(data_out, 1, static_cast<size_t>(bytes_to_read)));
  return bytes_read > 0;
}

bool ParseUrl(std::string_view url, UrlParts& parts) {
  std::string text(url);
  char *scheme = nullptr, *host = nullptr, *path = nullptr, *query = nullptr, *fragment = nullptr;
  int port = -1;
  bool ok = g_uri_split(text.c_str(), GUriFlags(G_URI_FLAGS_ENCODED | G_URI_FLAGS_NON_DNS), &scheme, nullptr,
                        &host, &port, &path, &query, &fragment, nullptr) &&
            scheme;
  if (ok) {
    parts.scheme = scheme;
    parts.host = host ? host : "";
    parts.port = port >= 0 ? std::to_string(port) : "";
    parts.path = path ? path : "";
    parts.query = query ? query : "";
    parts.fragment = fragment ? fragment : "";
  }
  g_free(scheme);
  g_free(host);
  g_free(path);
  g_free(query);
  g_free(fragment);
  return ok;
}

std::string GetMimeType(std::string_view extension) {
  static const std::map<std::string, std::string, HeaderLess> kTypes = {
      {"html", "text/html"},          {"htm", "text/html"},          {"shtml", "text/html"},
      {"xhtml", "application/xhtml+xml"}, {"css", "text/css"},        {"js", "application/javascript"},
      {"mjs", "application/javascript"}, {"json", "application/json"}, {"txt", "text/plain"},
      {"xml", "text/xml"},            {"svg", "image/svg+xml"},      {"png", "image/png"},
      {"jpg", "image/jpeg"},          {"jpeg", "image/jpeg"},        {"gif", "image/gif"},
      {"bmp", "image/bmp"},           {"ico", "image/x-icon"},       {"webp", "image/webp"},
      {"mp3", "audio/mpeg"},          {"wav", "audio/wav"},          {"ogg", "audio/ogg"},
      {"oga", "audio/ogg"},           {"m4a", "audio/x-m4a"},        {"aac", "audio/aac"},
      {"mp4", "video/mp4"},           {"m4v", "video/mp4"},          {"webm", "video/webm"},
      {"ogv", "video/ogg"},           {"flv", "video/x-flv"},        {"woff", "application/font-woff"},
      {"woff2", "font/woff2"},        {"ttf", "font/ttf"},           {"otf", "font/otf"},
      {"pdf", "application/pdf"},     {"zip", "application/zip"},    {"swf", "application/x-shockwave-flash"},
  };
  auto it = kTypes.find(extension);
  return it == kTypes.end() ? std::string() : it->second;
}

}  // namespace embed
