// The runner's application folder, for callers that need nothing else of the runner; the
// process's runner (VbxRunner::Get) answers.
#pragma once

#include <optional>

#include "platform/path/path.h"

namespace runner {

// The folder the runner works in, as the system names it; nullopt without a runner.
std::optional<path::FsPath> AppFolder();

}  // namespace runner
