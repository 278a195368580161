// The runner's hand-off of a version reply to the shell, for callers that need nothing else of the
// runner; the process's runner (VbxRunner::Get) answers, see its Start and end section.
#pragma once

#include <string>

namespace runner {

// Hands the reply to the shell's update check (VbxRunner::OnServerVersionInfo); nothing without a
// runner.
void OnServerVersionInfo(int forced, const std::string& version_no, const std::string& update_url,
                         const std::string& remark);

}  // namespace runner
