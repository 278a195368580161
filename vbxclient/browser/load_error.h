// The pages the shell puts into a frame itself: the load-error page (a template of the
// application folder, or a short built-in page) and the certificate information it carries.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "embed/api/client.h"
#include "platform/path/path.h"
#include "vbxclient/voxbee/util/escape_util.h"

// "failedUrl=" B(url) "&errorCode=" code "&errorText=" B(text), B being standard Base64 of the
// UTF-8 bytes (an empty text gives an empty value).
std::string LoadErrorQuery(std::string_view failed_url, int error_code, std::string_view error_text);

// "load_error_sso.tpl" for the frame "popup_boxsso_ifm", else "load_error.tpl", in "web" of the
// application folder.
path::FsPath LoadErrorTemplatePath(const path::FsPath& app_folder, std::string_view frame_name);

// A page the client shows itself (UTF-8 HTML, Chinese): what happened and what the student can do,
// a "重试" button that loads retry_url (the page again when it is empty) and a "关闭" button that
// closes the window (the frameless main window has no other) by loading OwnPageCloseAddress.
// details_html: a line for the teacher, inserted as it is.
struct OwnPage {
  std::string title;
  std::string what_happened;
  std::string what_to_do;
  std::string details_html;
  std::string retry_url;
};
std::string OwnPageHtml(const OwnPage& page);
// The address whose load the client takes as its own pages' close (the browser handler closes the
// window instead of loading it): "about:vbx-close-" with a random key of this process, which
// the scripts of other pages do not know, and window.close() of a page with history is refused.
const std::string& OwnPageCloseAddress();

// What a failed load of that code says to the student and what they can do (Chinese, UTF-8).
struct LoadErrorText {
  std::string what_happened;
  std::string what_to_do;
};
LoadErrorText LoadErrorTextOf(int error_code);

// The page for a failure. Without the template file or without a failed address, the built-in
// OwnPage for the code, with the address and the code as details for the teacher (the browser's
// own English text is left out, error_text_is_html: a table the shell built itself, kept as it is)
// and a retry of the failed address; otherwise what render(template path, query) gives.
using TemplateRenderer = std::function<std::string(const path::FsPath& template_path, const std::string& query)>;
std::string LoadErrorPage(const path::FsPath& template_path, std::string_view failed_url, int error_code,
                          std::string_view error_text, bool error_text_is_html, const TemplateRenderer& render);

// "Month D, YYYY hh:mm:ss" (UTC) of seconds since 1970; "Unspecified" for 0.
std::string GetTimeString(int64_t seconds);
// Base64 of the bytes; "&nbsp;" without a value.
std::string GetBinaryString(const std::optional<std::string>& bytes);
// The names of the set status flags each followed by "<br/>"; "&nbsp;" when none is set.
std::string GetCertStatusString(unsigned cert_status);
// The certificate table shown as the error text of a certificate error.
std::string CertificateInfoText(const embed::SslInfo& info);
