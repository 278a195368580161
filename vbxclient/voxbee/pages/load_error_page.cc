#include "vbxclient/voxbee/pages/load_error_page.h"

#include <vector>

#include "vbxclient/voxbee/pages/tmpl/html_template.h"
#include "vbxclient/voxbee/util/crypto_util.h"

namespace {

// The decoded text up to its first zero byte; decoding stops at the first character outside
// the alphabet and keeps a final group of two or three characters.
std::string DecodeBase64Text(const std::string& text) {
  std::vector<unsigned char> buffer(size_t(Base64DecodeLen(text.c_str())), 0);
  Base64Decode(buffer.data(), text.c_str());
  return std::string(reinterpret_cast<const char*>(buffer.data()));
}

std::string Value(const std::map<std::string, std::string>& params, const char* name) {
  auto it = params.find(name);
  return it == params.end() ? std::string() : it->second;
}

}  // namespace

std::string LoadErrorPage::Render(const std::string& query) {
  auto params = ParseQueryString(query);
  std::string failed_url = Value(params, "failedUrl");
  std::string error_code = Value(params, "errorCode");
  std::string error_text = Value(params, "errorText");
  tmpl::html_template page(template_path);
  page["FAILED_URL"] << DecodeBase64Text(failed_url);
  page["ERROR_CODE"] << error_code;
  page["ERROR_TEXT"] << DecodeBase64Text(error_text);
  return page.process();
}
