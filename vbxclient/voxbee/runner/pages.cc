// The page-data door: the process's runner answers.
#include "vbxclient/voxbee/runner/pages.h"

#include "vbxclient/voxbee/runner/runner_door.h"

namespace runner {

std::string HtmlTemplateData(const std::string& key) {
  return Answer(std::string(), &VbxRunner::GetHtmlTemplateData, key);
}
void SetHtmlTemplateData(const std::string& key, const std::string& text) {
  Tell(&VbxRunner::SetHtmlTemplateData, key, text);
}
std::string RenderPage(const path::FsPath& template_path, const std::string& query) {
  // The page road takes the template's GBK text.
  return Answer(std::string(), &VbxRunner::RenderPage, path::FromFs(template_path), query);
}

}  // namespace runner
