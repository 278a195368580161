// The client update the service offers, as the shell reports it to the runner, for callers that
// need nothing else of the runner; the process's runner (VbxRunner::Get) answers, see
// VbxRunner::SetUpdateInfo. Without a runner the report is dropped.
#pragma once

#include <string>

namespace runner {

void SetUpdateInfo(bool has_new_version, const std::string& version_no, const std::string& version_remark);

// Whether the service offers a new version (false without a runner).
bool HasNewVersion();
// Starts the update layer's check without user interface when a new version is known.
void CheckUpdateWithoutUi();

}  // namespace runner
