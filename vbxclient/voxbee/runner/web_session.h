// The runner's web session and login state as the pages and requests read them, for callers that
// need nothing else of the runner; the process's runner (VbxRunner::Get) answers, see its Web
// session and Login state sections. Without a runner the texts are "" and the numbers as before
// any login.
#pragma once

#include <cstdint>
#include <string>

namespace runner {

// The service base address.
std::string ServerUrl();
// The object-storage host when it is set, else the service base address.
std::string ResourceHost();
// The session key of the login (renewed first when it is 0, see VbxRunner::GetSessionKey); -1
// before any login.
int64_t SessionKey();
std::string VbxAccessToken();
// The logged-in user's profile.
std::string CurUserGradeName();
int CurUserGradeId();
std::string CurUserClassName();
std::string CurUserName();
std::string CurUserArea();
std::string CurUserCityId();
int CurUserOrderType();
// The service addresses the login and the configuration named ("" before them).
std::string ApiUrl();
std::string ActUrl();
std::string StudyLogUrl();
std::string LegacyListServerUrl();
std::string ActivityResultUpdateUrl();
std::string ActivityLimitDurationPopUrl();
std::string ActivityEventCode();
// Whether the activity's records are shown (0 before the configuration).
int ActivityDisplayRecord();
std::string AccessToken();
std::string LoginUuid();

}  // namespace runner
