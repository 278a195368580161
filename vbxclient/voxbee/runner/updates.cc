// The client update door: the process's runner answers.
#include "vbxclient/voxbee/runner/updates.h"

#include "vbxclient/voxbee/runner/runner_door.h"

namespace runner {

void SetUpdateInfo(bool has_new_version, const std::string& version_no, const std::string& version_remark) {
  Tell(&VbxRunner::SetUpdateInfo, has_new_version, version_no, version_remark);
}

bool HasNewVersion() { return Answer(false, &VbxRunner::HasNewVersion); }
void CheckUpdateWithoutUi() { Tell(&VbxRunner::CheckUpdateWithoutUi); }

}  // namespace runner
