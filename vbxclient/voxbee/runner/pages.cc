// The page-data door: the process's runner answers.
#include "vbxclient/voxbee/runner/pages.h"

#include <utility>

#include "vbxclient/voxbee/runner/runner_door.h"

namespace runner {

std::string HtmlTemplateData(const std::string& key) {
  return Answer(std::string(), &VbxRunner::GetHtmlTemplateData, key);
}
void SetHtmlTemplateData(const std::string& key, const std::string& text) {
  Tell(&VbxRunner::SetHtmlTemplateData, key, text);
}
std::string RenderPage(const path::FsPath& template_path, const std::string& query) {
  VbxRunner* runner = VbxRunner::Get();
  return runner != nullptr ? runner->RenderPage(template_path, query) : std::string();
}
std::string InnerTplFmtHtml(int unit_id, int unit_type) {
  return Answer(std::string(), &VbxRunner::GetInnerTplFmtHtml, unit_id, unit_type);
}
std::string ActivityInnerTplFmtHtml(const std::string& file_id) {
  return Answer(std::string(), &VbxRunner::GetActivityInnerTplFmtHtml, file_id);
}
std::string InnerTplFmtHtmlL2(int unit_id, int clause_id, int unit_type) {
  return Answer(std::string(), &VbxRunner::GetInnerTplFmtHtml_L2, unit_id, clause_id, unit_type);
}
std::string ActivityInnerTplFmtHtmlL2(const std::string& file_id, int clause_id) {
  return Answer(std::string(), &VbxRunner::GetActivityInnerTplFmtHtml_L2, file_id, clause_id);
}
void SetPageRenderers(PageRenderers renderers) { Tell(&VbxRunner::SetPageRenderers, std::move(renderers)); }
std::string ReadReferenceSentence(const std::string& sentence_file, int index) {
  return Answer(std::string(), &VbxRunner::ReadReferenceSentence, sentence_file, index);
}

}  // namespace runner
