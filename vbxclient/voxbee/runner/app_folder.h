// The runner's application folder as a file-system path, for callers that need nothing else of
// the runner; the process's runner (VbxRunner::Get) answers, see VbxRunner::AppFolder.
#pragma once

#include "platform/path/path.h"

namespace runner {

// The folder as the system names it; empty without a runner (or before the folder is set).
path::FsPath AppFolder();

}  // namespace runner
