// The start-up services door: the process's runner takes them.
#include "vbxclient/voxbee/runner/startup_services.h"

#include <utility>

#include "vbxclient/voxbee/runner/runner_door.h"

namespace runner {

void SetStartupServices(StartupServices services) { Tell(&VbxRunner::SetStartupServices, std::move(services)); }

}  // namespace runner
