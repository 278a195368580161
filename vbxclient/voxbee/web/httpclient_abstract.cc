#include "vbxclient/voxbee/web/httpclient_abstract.h"

#include <curl/curl.h>

#include <cstdio>

#include "platform/path/path.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/util/crypto_util.h"
#include "vbxclient/voxbee/util/escape_util.h"
#include "vbxclient/voxbee/util/file_util.h"
#include "vbxclient/voxbee/util/log_helper.h"

namespace {

constexpr int kDefaultConnectTimeout = 6;
constexpr int kDefaultTimeout = 20;

// "vbx_key: " + DES hex of "<server time in ms>@<request serial>".
std::string MakeKeyHeader(VbxRunner& runner) {
  const long long ms = static_cast<long long>(runner.GetServerTime()) * 1000;
  const int serial = VbxRunner::NextRequestSerial();
  return "vbx_key: " + DesEncryptToHex(std::to_string(ms) + "@" + std::to_string(serial));
}

}  // namespace

size_t httpclient_write_callback(char* buffer, size_t size, size_t nmemb, void* file) {
  if (file == nullptr) return 0;
  return fwrite(buffer, size, nmemb, static_cast<FILE*>(file)) * size;
}

std::string UrlWithoutQuery(const std::string& url) { return url.substr(0, url.find('?')); }

httpclient_abstract::httpclient_abstract(const std::string& baseUrl, int connectTimeout, int timeout,
                                         bool plainMode)
    : baseUrl(baseUrl),
      connectTimeout(connectTimeout <= 0 ? kDefaultConnectTimeout : connectTimeout),
      timeout(timeout <= 0 ? kDefaultTimeout : timeout),
      plainMode(plainMode) {}

httpclient_abstract::~httpclient_abstract() = default;

bool httpclient_abstract::excuteRequest() { return doExcuteRequest(); }
std::string httpclient_abstract::getResponse() { return response; }
bool httpclient_abstract::excutePost() { return doExcutePost(); }
std::string httpclient_abstract::getUrl() { return baseUrl; }
std::string httpclient_abstract::getPostData() { return ""; }

bool httpclient_abstract::doExcuteRequest() {
  response.clear();
  return Transfer(nullptr, "httpclient_abstract::doExcuteRequest", "httpclient_abstract get failed :");
}

bool httpclient_abstract::doExcutePost() {
  response.clear();
  const std::string body = getPostData();
  return Transfer(&body, "httpclient_abstract::doExcutePost", "httpclient_abstract post failed :");
}

bool httpclient_abstract::Transfer(const std::string* body, const char* function, const char* failure_text) {
  VbxRunner* runner = VbxRunner::Get();
  if (runner == nullptr) return false;
  const bool plain = body == nullptr && plainMode;
  std::string url = getUrl();
  if (runner->IsDebugMode()) url = AppendUrlParam(url, "debug", "true");

  CURL* curl = runner->GetCurlHandle();
  if (curl == nullptr) return false;
  const std::string file_path = path::Join(runner->GetAppDir(), {"temp", VbxRunner::CreateUuid() + ".gz"});
  const std::string key_header = MakeKeyHeader(*runner);
  curl_slist* headers = nullptr;
  if (!plain) {
    headers = curl_slist_append(headers, key_header.c_str());
    headers = curl_slist_append(headers, "vbx_os: pc");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  }
  FILE* file = fopen(path::ToFs(file_path).c_str(), "w+b");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, httpclient_write_callback);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, file);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(connectTimeout));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(timeout));
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip");
  const std::string referer = VbxRunner::GetWebSiteUrl();
  if (plain && !referer.empty()) curl_easy_setopt(curl, CURLOPT_REFERER, referer.c_str());
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  // Addresses come from pages and replies too: http and https only, across redirects as well.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  if (body != nullptr) curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->c_str());

  const CURLcode code = curl_easy_perform(curl);
  curl_slist_free_all(headers);
  if (file != nullptr) fclose(file);

  bool ok = code == CURLE_OK;
  if (ok) {
    std::string text;
    ReadFileToString(file_path, text);
    if (plain) {
      response = std::move(text);
    } else {
      rawResponse = text;
      response = std::move(text);
      runner->CheckServerResponse(response);
    }
  } else {
    // The query may hold a password or tokens: only the address and path are logged.
    const std::string line = failure_text + std::to_string(static_cast<int>(code)) + ", " + UrlWithoutQuery(url);
    CLogHelper::Get().Write("httpclient_abstract", function, __LINE__, line.c_str());
  }
  runner->ReleaseCurlHandle(curl);
  remove(path::ToFs(file_path).c_str());
  return ok;
}
