// The web session door: the process's runner answers.
#include "vbxclient/voxbee/runner/web_session.h"

#include <utility>

#include "vbxclient/voxbee/runner/runner_door.h"

namespace runner {

std::string ServerUrl() { return Answer(std::string(), &VbxRunner::GetServerUrl); }
std::string ResourceHost() { return Answer(std::string(), &VbxRunner::GetResourceHost); }
int64_t SessionKey() { return Answer(int64_t{-1}, &VbxRunner::GetSessionKey); }
std::string VbxAccessToken() { return Answer(std::string(), &VbxRunner::GetVbxAccessToken); }
std::string CurUserGradeName() { return Answer(std::string(), &VbxRunner::GetCurUserGradeName); }
int CurUserGradeId() { return Answer(0, &VbxRunner::GetCurUserGradeId); }
std::string CurUserClassName() { return Answer(std::string(), &VbxRunner::GetCurUserClassName); }
std::string CurUserName() { return Answer(std::string(), &VbxRunner::GetCurUserName); }
std::string CurUserArea() { return Answer(std::string(), &VbxRunner::GetCurUserArea); }
std::string CurUserCityId() { return Answer(std::string(), &VbxRunner::GetCurUserCityId); }
int CurUserOrderType() { return Answer(-1, &VbxRunner::GetCurUserOrderType); }
void SetArgToken(const std::string& token) { Tell(&VbxRunner::SetArgToken, token); }
bool IsLoggedIn() { return Answer(false, &VbxRunner::IsLoggedIn); }
void ApplyLoginInfo(const LoginInfo& info) { Tell(&VbxRunner::ApplyLoginInfo, info); }
void SetCurUserOrderType(int order_type) { Tell(&VbxRunner::SetCurUserOrderType, order_type); }

std::string ApiUrl() { return Answer(std::string(), &VbxRunner::GetApiUrl); }
void SetXxtToken(const std::string& token) { Tell(&VbxRunner::SetXxtToken, token); }
std::string ActUrl() { return Answer(std::string(), &VbxRunner::GetActUrl); }
std::string StudyLogUrl() { return Answer(std::string(), &VbxRunner::GetStudyLogUrl); }
std::string LegacyListServerUrl() { return Answer(std::string(), &VbxRunner::GetLegacyListServerUrl); }
std::string ActivityResultUpdateUrl() { return Answer(std::string(), &VbxRunner::GetActivityResultUpdateUrl); }
std::string ActivityLimitDurationPopUrl() { return Answer(std::string(), &VbxRunner::GetActivityLimitDurationPopUrl); }
std::string ActivityEventCode() { return Answer(std::string(), &VbxRunner::GetActivityEventCode); }
int ActivityDisplayRecord() { return Answer(0, &VbxRunner::GetActivityDisplayRecord); }
std::string AccessToken() { return Answer(std::string(), &VbxRunner::GetAccessToken); }
std::string LoginUuid() { return Answer(std::string(), &VbxRunner::GetLoginUuid); }
void SetServerUrl(const std::string& url) { Tell(&VbxRunner::SetServerUrl, url); }
void SetApiUrl(const std::string& url) { Tell(&VbxRunner::SetApiUrl, url); }
void SetLoginUuid(const std::string& uuid) { Tell(&VbxRunner::SetLoginUuid, uuid); }
void SetSessionKey(int64_t key) { Tell(&VbxRunner::SetSessionKey, key); }
void SetVbxAccessToken(const std::string& token) { Tell(&VbxRunner::SetVbxAccessToken, token); }
void SetCurUserGradeName(const std::string& grade_name) { Tell(&VbxRunner::SetCurUserGradeName, grade_name); }
void SetCurUserGradeId(int grade_id) { Tell(&VbxRunner::SetCurUserGradeId, grade_id); }
void SetCurUserClassName(const std::string& text) { Tell(&VbxRunner::SetCurUserClassName, text); }
void SetCurUserName(const std::string& text) { Tell(&VbxRunner::SetCurUserName, text); }
void SetCurUserArea(const std::string& text) { Tell(&VbxRunner::SetCurUserArea, text); }
void SetCurUserCityId(const std::string& text) { Tell(&VbxRunner::SetCurUserCityId, text); }
void SetOssInfo(const std::string& access_id, const std::string& access_key, const std::string& bucket_name,
                const std::string& host) {
  Tell(&VbxRunner::SetOssInfo, access_id, access_key, bucket_name, host);
}
void SetSessionKeyRenewer(SessionKeyRenewer renewer) { Tell(&VbxRunner::SetSessionKeyRenewer, std::move(renewer)); }
std::string XxtToken() { return Answer(std::string(), &VbxRunner::GetXxtToken); }
void ClearXxtToken() { Tell(&VbxRunner::ClearXxtToken); }

void SetActUrl(const std::string& url) { Tell(&VbxRunner::SetActUrl, url); }
void SetStudyLogUrl(const std::string& url) { Tell(&VbxRunner::SetStudyLogUrl, url); }
void SetLegacyListServerUrl(const std::string& url) { Tell(&VbxRunner::SetLegacyListServerUrl, url); }
void SetAccessToken(const std::string& token) { Tell(&VbxRunner::SetAccessToken, token); }

void SetLoginCredentials(const std::string& user_name, const std::string& password, bool remember) {
  Tell(&VbxRunner::SetLoginCredentials, user_name, password, remember);
}
void SetLoginSign(const std::string& sign) { Tell(&VbxRunner::SetLoginSign, sign); }

int UploadShowMsg() { return Answer(0, &VbxRunner::GetUploadShowMsg); }

std::string ArgToken() { return Answer(std::string(), &VbxRunner::GetArgToken); }


std::string LoginUsersJson() { return Answer(std::string(), &VbxRunner::GetLoginInfo); }
void UserLogout() { Tell(&VbxRunner::UserLogout); }

}  // namespace runner
