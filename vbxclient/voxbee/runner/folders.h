// The runner's application folder as the file system names it, for callers that need nothing else
// of the runner; the process's runner (VbxRunner::Get) answers, see VbxRunner::AppFolder.
#pragma once

#include "platform/path/path.h"

namespace runner {

// The application folder; empty without a runner.
path::FsPath AppFolder();

}  // namespace runner
