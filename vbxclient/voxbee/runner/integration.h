// The integration values the runner holds for the current user until the service has them, for
// callers that need nothing else of the runner; the process's runner (VbxRunner::Get) answers.
#pragma once

#include <cstdint>

namespace runner {

// The value not yet sent for an action type and relation; 0 without a runner.
double PendingIntegrationValue(int action_type, int64_t relation_id);

}  // namespace runner
