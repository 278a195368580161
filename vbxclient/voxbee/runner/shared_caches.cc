// The shared caches door: the process's runner answers.
#include "vbxclient/voxbee/runner/shared_caches.h"

#include "vbxclient/voxbee/runner/runner_door.h"

namespace runner {

bool VisitSharedCaches(const std::function<void(SharedCaches&)>& fn) {
  VbxRunner* runner = VbxRunner::Get();
  if (runner == nullptr) return false;
  runner->WithSharedCaches(fn);
  return true;
}

}  // namespace runner
