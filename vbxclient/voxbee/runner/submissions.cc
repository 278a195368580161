// The submissions door: the process's runner takes the submitter.
#include "vbxclient/voxbee/runner/submissions.h"

#include <utility>

#include "vbxclient/voxbee/runner/runner_door.h"

namespace runner {

void SetSubmitter(Submitter submitter) { Tell(&VbxRunner::SetSubmitter, std::move(submitter)); }

}  // namespace runner
