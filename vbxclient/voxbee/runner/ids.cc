// The ids-and-times door: VbxRunner's static members answer.
#include "vbxclient/voxbee/runner/ids.h"

#include "vbxclient/voxbee/runner/vbx_runner.h"

namespace runner {

std::string CreateUuid() { return VbxRunner::CreateUuid(); }
std::string LocalTimeString() { return VbxRunner::GetLocalTimeString(); }
std::string MakeUniqueTimeId(std::string& time_text) { return VbxRunner::MakeUniqueTimeId(time_text); }
std::string ClientVersion() { return VbxRunner::GetClientVersion(); }
std::string OsVersionName() { return VbxRunner::GetOsVersionName(); }

}  // namespace runner
