// The temporary data door: the process's runner answers.
#include "vbxclient/voxbee/runner/temp_data.h"

#include "vbxclient/voxbee/runner/runner_door.h"

namespace runner {

std::wstring ReadTempDataFile(const std::string& uuid) {
  return Answer(std::wstring(), &VbxRunner::ReadTempDataFile, uuid);
}

}  // namespace runner
