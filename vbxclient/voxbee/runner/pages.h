// The runner's page-data store as the page renders and page calls use it, for callers that need
// nothing else of the runner; the process's runner (VbxRunner::Get) answers, see its Pages section.
// Without a runner a read is "" and a store is dropped.
#pragma once

#include <string>

#include "platform/path/path.h"
#include "vbxclient/voxbee/runner/page_renderers.h"

namespace runner {

// The text a page render left under the key; reading leaves the entry in place.
std::string HtmlTemplateData(const std::string& key);
void SetHtmlTemplateData(const std::string& key, const std::string& text);
// The page of a .tpl file for the query; "" when no page handler serves it (or without a
// runner). Template errors pass to the caller.
std::string RenderPage(const path::FsPath& template_path, const std::string& query);
// The inner reading template filled for a unit or an activity file, and one clause of either;
// "" when the file is missing or the local engine is not ready.
std::string InnerTplFmtHtml(int unit_id, int unit_type);
std::string ActivityInnerTplFmtHtml(const std::string& file_id);
std::string InnerTplFmtHtmlL2(int unit_id, int clause_id, int unit_type);
std::string ActivityInnerTplFmtHtmlL2(const std::string& file_id, int clause_id);
void SetPageRenderers(PageRenderers renderers);
// The installed sentence reader's text (GBK) of a number in a sentence file; "" when none is installed.
std::string ReadReferenceSentence(const std::string& sentence_file, int index);

}  // namespace runner
