#include "vbxclient/voxbee/pages/load_error_page.h"

#include "vbxclient/voxbee/pages/tmpl/html_template.h"
#include "vbxclient/voxbee/pages/kit/query.h"

namespace {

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
  page["FAILED_URL"] << kit::DecodeBase64Text(failed_url);
  page["ERROR_CODE"] << error_code;
  page["ERROR_TEXT"] << kit::DecodeBase64Text(error_text);
  return page.process();
}
