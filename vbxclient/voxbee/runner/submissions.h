// The runner's submitter as the web layer installs it, for callers that need nothing else of the
// runner; the process's runner (VbxRunner::Get) takes it, see its Contest and paper submissions
// section. Without a runner nothing is installed.
#pragma once

#include "vbxclient/voxbee/runner/submission_types.h"

namespace runner {

void SetSubmitter(Submitter submitter);

}  // namespace runner
