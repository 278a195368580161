// The integration door: the process's runner answers.
#include "vbxclient/voxbee/runner/integration.h"

#include "vbxclient/voxbee/runner/runner_door.h"

namespace runner {

double PendingIntegrationValue(int action_type, int64_t relation_id) {
  return Answer(0.0, &VbxRunner::GetPendingIntegrationValue, action_type, relation_id);
}

}  // namespace runner
