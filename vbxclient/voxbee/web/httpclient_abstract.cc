#include "vbxclient/voxbee/web/httpclient_abstract.h"

#include <cerrno>
#include <cstdio>

#include "platform/codepage/codepage.h"
#include "platform/net/curl_request.h"
#include "platform/path/path.h"
#include "vbxclient/voxbee/runner/flags.h"
#include "vbxclient/voxbee/runner/folders.h"
#include "vbxclient/voxbee/runner/ids.h"
#include "vbxclient/voxbee/runner/presence.h"
#include "vbxclient/voxbee/runner/transfers.h"
#include "vbxclient/voxbee/util/crypto_util.h"
#include "vbxclient/voxbee/util/escape_util.h"
#include "vbxclient/voxbee/util/file_util.h"
#include "vbxclient/voxbee/util/log_helper.h"

namespace {

constexpr int kDefaultConnectTimeout = 6;
constexpr int kDefaultTimeout = 20;

// "vbx_key: " + DES hex of "<server time in ms>@<request serial>".
std::string MakeKeyHeader() {
  const long long ms = static_cast<long long>(runner::ServerTime()) * 1000;
  const int serial = runner::NextRequestSerial();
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
  return Transfer(nullptr, "httpclient_abstract::doExcuteRequest", "服务的 get 请求失败（curl 错误 ");
}

bool httpclient_abstract::doExcutePost() {
  response.clear();
  const std::string body = getPostData();
  return Transfer(&body, "httpclient_abstract::doExcutePost", "服务的 post 请求失败（curl 错误 ");
}

bool httpclient_abstract::Transfer(const std::string* body, const char* function, const char* failure_text) {
  localFailure.clear();
  if (!runner::Present()) return false;
  const bool plain = body == nullptr && plainMode;
  std::string url = getUrl();
  if (runner::IsDebugMode()) url = AppendUrlParam(url, "debug", "true");

  CURL* curl = runner::CurlHandle();
  if (curl == nullptr) return false;
  const path::FsPath folder = path::Join(runner::AppFolder(), "temp");
  const path::FsPath file_path = path::Join(folder, runner::CreateUuid() + ".gz");
  const std::string key_header = MakeKeyHeader();
  net::Request r;
  r.url = url;
  if (!plain) r.headers = {key_header, "vbx_os: pc"};
  // Without the file only an empty body can arrive; the reason is kept for a body that comes.
  ReplyFile reply;
  reply.file = fopen(file_path.c_str(), "w+b");
  const int open_error = reply.file == nullptr ? errno : 0;
  r.sink = [&reply](const char* data, size_t n) {
    return httpclient_write_callback(const_cast<char*>(data), 1, n, &reply);
  };
  r.connect_timeout = connectTimeout;
  r.timeout = timeout;
  r.accept_encoding = "gzip";
  const std::string referer = runner::WebSiteUrl();
  if (plain) r.referer = referer;
  // Addresses come from pages and replies too: http and https only, across redirects as well.
  r.max_redirects = 10;
  r.post_body = body;

  const net::Result result = net::Perform(r, curl);
  const CURLcode code = result.code;
  // The close writes what is still buffered: a small reply is lost here on a full disk.
  const int close_error = reply.file != nullptr && fclose(reply.file) != 0 ? errno : 0;

  std::string reason;
  if (reply.tooLarge) {
    reason = "回答超过 " + std::to_string(kMaxServiceReply) + " 字节";
  } else if (code == CURLE_WRITE_ERROR && open_error != 0) {
    localFailure = CannotWriteText(path::FromFs(folder), open_error);
  } else if (code == CURLE_WRITE_ERROR && reply.error != 0) {
    localFailure = CannotWriteText(path::FromFs(file_path), reply.error);
  } else if (code == CURLE_OK && close_error != 0) {
    localFailure = CannotWriteText(path::FromFs(file_path), close_error);
  }
  // The line is UTF-8; the failure of this machine is GBK text.
  if (!localFailure.empty()) reason = codepage::AnsiToUtf8(localFailure);
  bool ok = code == CURLE_OK && close_error == 0;
  // An error page of the service is a completed transfer that its reader refuses: the status is
  // told, else the page only says that the network failed.
  if (ok && result.status >= 400)
    VBX_NOTICE("%s", ("服务对 " + UrlWithoutQuery(url) + " 的回答是 HTTP " + std::to_string(result.status)).c_str());
  if (ok) {
    std::string text;
    ReadFileToString(file_path, text, kMaxServiceReply);
    if (plain) {
      response = std::move(text);
    } else {
      rawResponse = text;
      response = std::move(text);
      runner::CheckServerResponse(response);
    }
  } else {
    // The query may hold a password or tokens: only the address and path are logged.
    std::string line = failure_text + std::to_string(static_cast<int>(code)) + "）：" + UrlWithoutQuery(url);
    if (reason.empty() && code != CURLE_OK) reason = curl_easy_strerror(code);
    if (!reason.empty()) line += "，" + reason;
    CLogHelper::Get().WriteNotice("httpclient_abstract", function, __LINE__, line.c_str());
  }
  runner::ReleaseCurlHandle(curl);
  remove(file_path.c_str());
  return ok;
}
