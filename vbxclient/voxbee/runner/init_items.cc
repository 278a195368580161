// The initialisation-items door: the process's runner answers.
#include "vbxclient/voxbee/runner/init_items.h"

#include "vbxclient/voxbee/runner/runner_door.h"

namespace runner {

bool IsUserJoined(int activity_id, int stage_id) {
  return Answer(false, &VbxRunner::IsUserJoined, activity_id, stage_id);
}
void SetMenuString(const std::string& menu) { Tell(&VbxRunner::SetMenuString, menu); }
bool GetMenuString(std::string& menu) { return Answer(false, &VbxRunner::GetMenuString, menu); }

}  // namespace runner
