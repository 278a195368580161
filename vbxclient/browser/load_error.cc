#include "vbxclient/browser/load_error.h"

#include <ctime>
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

std::string LoadErrorTemplatePath(std::string_view app_dir, std::string_view frame_name) {
  return path::Join(app_dir, {"web", frame_name == "popup_boxsso_ifm" ? "load_error_sso.tpl" : "load_error.tpl"});
}

std::string LoadErrorPage(const std::string& template_path, std::string_view failed_url, int error_code,
                          std::string_view error_text, bool error_text_is_html, const TemplateRenderer& render) {
  if (!FileExists(template_path) || failed_url.empty() || !render) {
    return "<html><head><meta charset=\"utf-8\"></head><body><h2>无法打开页面 " + HtmlEscape(failed_url) + "：" +
           (error_text_is_html ? std::string(error_text) : HtmlEscape(error_text)) + "（错误代码 " +
           std::to_string(error_code) + "）</h2></body></html>";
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
