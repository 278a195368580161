#include "vbxclient/browser/load_error.h"

#include <cstdio>
#include <ctime>
#include <random>
#include <vector>

#include "platform/path/path.h"
#include "vbxclient/voxbee/util/crypto_util.h"
#include "vbxclient/voxbee/util/file_util.h"

namespace {

std::string Base64(std::string_view bytes) {
  if (bytes.empty()) return {};
  std::string out(Base64EncodeLen(bytes.size()), '\0');
  int n = Base64Encode(out.data(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  out.resize(n > 0 ? size_t(n - 1) : 0);  // the count includes the NUL
  return out;
}

}  // namespace

std::string LoadErrorQuery(std::string_view failed_url, int error_code, std::string_view error_text) {
  return "failedUrl=" + Base64(failed_url) + "&errorCode=" + std::to_string(error_code) +
         "&errorText=" + Base64(error_text);
}

path::FsPath LoadErrorTemplatePath(const path::FsPath& app_folder, std::string_view frame_name) {
  return path::Join(app_folder, {"web", frame_name == "popup_boxsso_ifm" ? "load_error_sso.tpl" : "load_error.tpl"});
}

const std::string& OwnPageCloseAddress() {
  static const std::string address = [] {
    std::random_device random;
    char key[17];
    std::snprintf(key, sizeof key, "%08x%08x", unsigned(random()), unsigned(random()));
    return std::string("about:vbx-close-") + key;
  }();
  return address;
}

std::string OwnPageHtml(const OwnPage& page) {
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + HtmlEscape(page.title) +
         "</title></head><body style=\"font-family:sans-serif;text-align:center;padding-top:100px;color:#222\">"
         "<h2>" + HtmlEscape(page.what_happened) + "</h2><p>" + HtmlEscape(page.what_to_do) +
         "</p><p><button id=\"vbx-retry\" data-url=\"" + HtmlEscape(page.retry_url) +
         "\" style=\"font-size:16px;padding:6px 24px;margin:8px\">重试</button>"
         "<button id=\"vbx-close\" data-url=\"" + OwnPageCloseAddress() +
         "\" style=\"font-size:16px;padding:6px 24px;margin:8px\">关闭</button></p>" +
         (page.details_html.empty() ? std::string()
                                    : "<p id=\"vbx-details\" style=\"font-size:12px;color:#777\">" +
                                          page.details_html + "</p>") +
         "<script>document.getElementById('vbx-retry').onclick = function() {"
         " var url = this.dataset.url; if (url) location.href = url; else location.reload(); };"
         "document.getElementById('vbx-close').onclick = function() { location.href = this.dataset.url; };"
         "</script></body></html>";
}

LoadErrorText LoadErrorTextOf(int error_code) {
  using embed::ErrorCode;
  switch (static_cast<ErrorCode>(error_code)) {
    case ErrorCode::kFailed:
    case ErrorCode::kTimedOut:
    case ErrorCode::kConnectionRefused:
    case ErrorCode::kNameNotResolved:
    case ErrorCode::kInternetDisconnected:
    case ErrorCode::kInvalidResponse:
    case ErrorCode::kSslProtocolError:
      return {"网络连接出现问题，页面没有打开。",
              "请检查电脑是否已连上网络，然后点“重试”；问题仍然存在时请联系老师。"};
    case ErrorCode::kCertCommonNameInvalid:
    case ErrorCode::kCertDateInvalid:
    case ErrorCode::kCertAuthorityInvalid:
    case ErrorCode::kCertRevoked:
    case ErrorCode::kCertInvalid:
      return {"这个网站的安全证书无法验证，为保护你的账号，页面没有打开。",
              "请检查电脑的日期和时间是否正确，然后点“重试”；问题仍然存在时请把下面的信息告诉老师。"};
    case ErrorCode::kFileNotFound:
    case ErrorCode::kAccessDenied:
      return {"客户端的文件缺失或无法读取，页面没有打开。",
              "请关闭客户端后重新打开；问题仍然存在时请联系老师或学校的管理员。"};
    default:
      return {"页面没有打开。", "请点“重试”；问题仍然存在时请联系老师。"};
  }
}

std::string LoadErrorPage(const path::FsPath& template_path, std::string_view failed_url, int error_code,
                          std::string_view error_text, bool error_text_is_html, const TemplateRenderer& render) {
  if (!FileExists(template_path) || failed_url.empty() || !render) {
    const LoadErrorText text = LoadErrorTextOf(error_code);
    std::string details = "给老师的信息：" + (failed_url.empty() ? std::string("（没有地址）") : HtmlEscape(failed_url)) +
                          "，错误代码 " + std::to_string(error_code);
    if (error_text_is_html) details += "<br/>" + std::string(error_text);
    return OwnPageHtml({"页面没有打开", text.what_happened, text.what_to_do, details, std::string(failed_url)});
  }
  return render(template_path, LoadErrorQuery(failed_url, error_code, error_text));
}

std::string GetTimeString(int64_t seconds) {
  if (seconds == 0) return "Unspecified";
  static const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                        "July",    "August",   "September", "October", "November", "December"};
  time_t t = time_t(seconds);
  tm parts{};
  if (!gmtime_r(&t, &parts)) return "Unspecified";
  int month = parts.tm_mon + 1;
  char buf[96];
  snprintf(buf, sizeof buf, "%s %d, %d %02d:%02d:%02d", month >= 1 && month <= 12 ? kMonths[month - 1] : "Invalid",
           parts.tm_mday, parts.tm_year + 1900, parts.tm_hour, parts.tm_min, parts.tm_sec);
  return buf;
}

std::string GetBinaryString(const std::optional<std::string>& bytes) {
  if (!bytes) return "&nbsp;";
  return Base64(*bytes);
}

std::string GetCertStatusString(unsigned status) {
  static const std::pair<unsigned, const char*> kFlags[] = {
      {0x1, "CERT_STATUS_COMMON_NAME_INVALID"},
      {0x2, "CERT_STATUS_DATE_INVALID"},
      {0x4, "CERT_STATUS_AUTHORITY_INVALID"},
      {0x10, "CERT_STATUS_NO_REVOCATION_MECHANISM"},
      {0x20, "CERT_STATUS_UNABLE_TO_CHECK_REVOCATION"},
      {0x40, "CERT_STATUS_REVOKED"},
      {0x80, "CERT_STATUS_INVALID"},
      {0x100, "CERT_STATUS_WEAK_SIGNATURE_ALGORITHM"},
      {0x400, "CERT_STATUS_NON_UNIQUE_NAME"},
      {0x800, "CERT_STATUS_WEAK_KEY"},
      {0x2000, "CERT_STATUS_PINNED_KEY_MISSING"},
      {0x4000, "CERT_STATUS_NAME_CONSTRAINT_VIOLATION"},
      {0x8000, "CERT_STATUS_VALIDITY_TOO_LONG"},
      {0x10000, "CERT_STATUS_IS_EV"},
      {0x20000, "CERT_STATUS_REV_CHECKING_ENABLED"},
      {0x80000, "CERT_STATUS_SHA1_SIGNATURE_PRESENT"},
      {0x100000, "CERT_STATUS_CT_COMPLIANCE_FAILED"},
  };
  std::string out;
  for (auto [flag, name] : kFlags)
    if (status & flag) out.append(name).append("<br/>");
  return out.empty() ? "&nbsp;" : out;
}

std::string CertificateInfoText(const embed::SslInfo& info) {
  auto name = [](const std::string& n) { return n.empty() ? std::string("&nbsp;") : HtmlEscape(n); };
  std::string t = "X.509 Certificate Information:<table border=1><tr><th>Field</th><th>Value</th></tr>";
  t += "<tr><td>Subject</td><td>" + name(info.subject);
  t += "</td></tr><tr><td>Issuer</td><td>" + name(info.issuer);
  t += "</td></tr><tr><td>Serial #*</td><td>" + GetBinaryString(std::nullopt);
  t += "</td></tr><tr><td>Status</td><td>" + GetCertStatusString(info.cert_status);
  t += "</td></tr><tr><td>Valid Start</td><td>" + GetTimeString(info.valid_start);
  t += "</td></tr><tr><td>Valid Expiry</td><td>" + GetTimeString(info.valid_expiry) + "</td></tr>";
  const size_t n = std::min(info.der_chain.size(), info.pem_chain.size());
  for (size_t i = 0; i < n; ++i) {
    t += "<tr><td>DER Encoded*</td><td style=\"max-width:800px;overflow:scroll;\">" +
         GetBinaryString(info.der_chain[i]) +
         "</td></tr><tr><td>PEM Encoded*</td><td style=\"max-width:800px;overflow:scroll;\">" +
         GetBinaryString(info.pem_chain[i]) + "</td></tr>";
  }
  t += "</table> * Displayed value is base64 encoded.";
  return t;
}
