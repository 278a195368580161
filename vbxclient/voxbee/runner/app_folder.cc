// The application folder door: the process's runner answers.
#include "vbxclient/voxbee/runner/app_folder.h"

#include "vbxclient/voxbee/runner/runner_door.h"

namespace runner {

path::FsPath AppFolder() { return Answer(path::FsPath(), &VbxRunner::AppFolder); }

}  // namespace runner
