// The runner's web session and login state as the pages and requests read them, for callers that
// need nothing else of the runner; the process's runner (VbxRunner::Get) answers, see its Web
// session and Login state sections. Without a runner the texts are "" and the numbers as before
// any login.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct LoginInfo;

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
// The interface base address.
std::string ApiUrl();
// The token the client was started with, for the next login.
void SetArgToken(const std::string& token);
// Whether a user is logged in; false without a runner.
bool IsLoggedIn();
// Takes the login the browser process made (a renderer's copy of it).
void ApplyLoginInfo(const LoginInfo& info);
void SetCurUserOrderType(int order_type);
// The single-sign-on token a login page handed over.
void SetXxtToken(const std::string& token);
// The service addresses the login and the configuration named ("" before them).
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
void SetServerUrl(const std::string& url);
void SetApiUrl(const std::string& url);
void SetLoginUuid(const std::string& uuid);
void SetSessionKey(int64_t key);
void SetVbxAccessToken(const std::string& token);
void SetCurUserGradeName(const std::string& grade_name);
// Kept modulo 1000.
void SetCurUserGradeId(int grade_id);
void SetCurUserClassName(const std::string& text);
void SetCurUserName(const std::string& text);
void SetCurUserArea(const std::string& text);
void SetCurUserCityId(const std::string& text);
// The object-storage account; its host is then the resource host.
void SetOssInfo(const std::string& access_id, const std::string& access_key, const std::string& bucket_name,
                const std::string& host);
// Obtains a new session key (0 when it cannot) for a session key of 0; null removes it.
using SessionKeyRenewer =
    std::function<int64_t(const std::string& user_name, const std::string& password, bool remember)>;
void SetSessionKeyRenewer(SessionKeyRenewer renewer);
// The single-sign-on token a login page handed over ("" when none).
std::string XxtToken();
void ClearXxtToken();

void SetActUrl(const std::string& url);
void SetStudyLogUrl(const std::string& url);
void SetLegacyListServerUrl(const std::string& url);
void SetAccessToken(const std::string& token);

// The login's name and password as the login page keeps them (see VbxRunner::SetLoginCredentials).
void SetLoginCredentials(const std::string& user_name, const std::string& password, bool remember);
void SetLoginSign(const std::string& sign);

// Whether the next upload shows its message (1) or not (0).
int UploadShowMsg();

std::string ArgToken();


// The known users and remembered passwords as JSON (see VbxRunner::GetLoginInfo); "" without a runner.
std::string LoginUsersJson();
// A logout: the companion is told, then the login is cleared (see VbxRunner::UserLogout).
void UserLogout();

}  // namespace runner
