// The presence door: the process's runner, if any.
#include "vbxclient/voxbee/runner/presence.h"

#include "vbxclient/voxbee/runner/vbx_runner.h"

namespace runner {

bool Present() { return VbxRunner::Get() != nullptr; }

}  // namespace runner
