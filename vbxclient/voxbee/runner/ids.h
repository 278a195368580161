// The runner's ids and times that need no runner state (VbxRunner's static members), for callers
// that need nothing else of the runner.
#pragma once

#include <string>

namespace runner {

// A new random UUID, lower-case 8-4-4-4-12.
std::string CreateUuid();
// The local time now as 14 digits YYYYMMDDhhmmss.
std::string LocalTimeString();
// The time text (or any decimal id) made unique and increasing within the process (see
// VbxRunner::MakeUniqueTimeId).
std::string MakeUniqueTimeId(std::string& time_text);
// The client version the service knows this build by.
std::string ClientVersion();
// The operating-system name the service expects, "unknownOperatingSystem." when unknown.
std::string OsVersionName();

}  // namespace runner
