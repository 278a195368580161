// The runner's initialisation items of the user (vbx_initializeInfo) as the pages and requests use
// them, for callers that need nothing else of the runner; the process's runner (VbxRunner::Get)
// answers, see its Initialisation items section. Without a runner nothing is joined or stored.
#pragma once

#include <string>

namespace runner {

// Whether the user joined the stage of the activity.
bool IsUserJoined(int activity_id, int stage_id);
// Stores the menu text of the service's notice reply.
void SetMenuString(const std::string& menu);
// The stored menu text; false when none is stored.
bool GetMenuString(std::string& menu);

}  // namespace runner
