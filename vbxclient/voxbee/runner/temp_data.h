// The runner's temporary data hand-off through "temp", for callers that need nothing else of the
// runner; the process's runner (VbxRunner::Get) answers, see VbxRunner::ReadTempDataFile.
#pragma once

#include <string>

namespace runner {

// The text of the uuid's file, "" when there is none or without a runner.
std::wstring ReadTempDataFile(const std::string& uuid);

}  // namespace runner
