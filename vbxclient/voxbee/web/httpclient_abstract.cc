#include "vbxclient/voxbee/web/httpclient_abstract.h"

#include <curl/curl.h>

#include <cerrno>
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

size_t httpclient_write_callback(char* buffer, size_t size, size_t nmemb, void* reply) {
  auto* r = static_cast<ReplyFile*>(reply);
  if (r == nullptr || r->file == nullptr) return 0;
  const size_t n = size * nmemb;
  if (n > kMaxServiceReply - r->size) {
    r->tooLarge = true;
    return 0;
  }
  const size_t written = fwrite(buffer, 1, n, r->file);
  if (written != n) r->error = errno;
  r->size += written;
  return written;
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
  localFailure.clear();
  VbxRunner* runner = VbxRunner::Get();
  if (runner == nullptr) return false;
  const bool plain = body == nullptr && plainMode;
  std::string url = getUrl();
  if (runner->IsDebugMode()) url = AppendUrlParam(url, "debug", "true");

  CURL* curl = runner->GetCurlHandle();
  if (curl == nullptr) return false;
  const std::string folder = path::Join(runner->GetAppDir(), "temp");
  const std::string file_path = path::Join(folder, VbxRunner::CreateUuid() + ".gz");
  const std::string key_header = MakeKeyHeader(*runner);
  curl_slist* headers = nullptr;
  if (!plain) {
    headers = curl_slist_append(headers, key_header.c_str());
    headers = curl_slist_append(headers, "vbx_os: pc");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  }
  // Without the file only an empty body can arrive; the reason is kept for a body that comes.
  ReplyFile reply;
  reply.file = fopen(path::ToFs(file_path).c_str(), "w+b");
  const int open_error = reply.file == nullptr ? errno : 0;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, httpclient_write_callback);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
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
  // The close writes what is still buffered: a small reply is lost here on a full disk.
  const int close_error = reply.file != nullptr && fclose(reply.file) != 0 ? errno : 0;

  std::string reason;
  if (reply.tooLarge) {
    reason = "reply larger than " + std::to_string(kMaxServiceReply) + " bytes";
  } else if (code == CURLE_WRITE_ERROR && open_error != 0) {
    localFailure = CannotWriteText(folder, open_error);
  } else if (code == CURLE_WRITE_ERROR && reply.error != 0) {
    localFailure = CannotWriteText(file_path, reply.error);
  } else if (code == CURLE_OK && close_error != 0) {
    localFailure = CannotWriteText(file_path, close_error);
  }
  if (!localFailure.empty()) reason = localFailure;
  bool ok = code == CURLE_OK && close_error == 0;
  // An error page of the service is a completed transfer that its reader refuses: the status is
  // told, else the page only says that the network failed.
  long status = 0;
  if (ok && curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status >= 400)
    VBX_NOTICE("%s answered HTTP %ld", UrlWithoutQuery(url).c_str(), status);
  if (ok) {
    std::string text;
    ReadFileToString(file_path, text, kMaxServiceReply);
    if (plain) {
      response = std::move(text);
    } else {
      rawResponse = text;
      response = std::move(text);
      runner->CheckServerResponse(response);
    }
  } else {
    // The query may hold a password or tokens: only the address and path are logged.
    std::string line = failure_text + std::to_string(static_cast<int>(code)) + ", " + UrlWithoutQuery(url);
    if (reason.empty() && code != CURLE_OK) reason = curl_easy_strerror(code);
    if (!reason.empty()) line += ", " + reason;
    CLogHelper::Get().WriteNotice("httpclient_abstract", function, __LINE__, line.c_str());
  }
  runner->ReleaseCurlHandle(curl);
  remove(path::ToFs(file_path).c_str());
  return ok;
}
