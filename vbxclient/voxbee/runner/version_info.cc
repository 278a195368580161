// The version hand-off door: the process's runner answers.
#include "vbxclient/voxbee/runner/version_info.h"

#include "vbxclient/voxbee/runner/runner_door.h"

namespace runner {

void OnServerVersionInfo(int forced, const std::string& version_no, const std::string& update_url,
                         const std::string& remark) {
  Tell(&VbxRunner::OnServerVersionInfo, forced, version_no, update_url, remark);
}

}  // namespace runner
