// The runner's application folder, for callers that need nothing else of the runner; the
// process's runner (VbxRunner::Get) answers. Without a runner the folder is empty.
#pragma once

#include "platform/path/path.h"

namespace runner {

// The application folder as the system names it (no trailing separator).
path::FsPath AppFolder();

}  // namespace runner
