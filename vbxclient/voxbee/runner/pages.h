// The runner's page-data store as the page renders and page calls use it, for callers that need
// nothing else of the runner; the process's runner (VbxRunner::Get) answers, see its Pages section.
// Without a runner a read is "" and a store is dropped.
#pragma once

#include <string>

namespace runner {

// The text a page render left under the key; reading leaves the entry in place.
std::string HtmlTemplateData(const std::string& key);
void SetHtmlTemplateData(const std::string& key, const std::string& text);

}  // namespace runner
