// The client update the service offers, as the shell reports it to the runner, for callers that
// need nothing else of the runner; the process's runner (VbxRunner::Get) answers, see
// VbxRunner::SetUpdateInfo. Without a runner the report is dropped.
#pragma once

#include <string>

namespace runner {

void SetUpdateInfo(bool has_new_version, const std::string& version_no, const std::string& version_remark);

}  // namespace runner
