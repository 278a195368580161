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
// The single-sign-on token a login page handed over.
void SetXxtToken(const std::string& token);

}  // namespace runner
