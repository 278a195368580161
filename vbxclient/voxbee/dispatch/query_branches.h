// The query branches of the catalogue, grouped by topic (query_<topic>.cc).
#pragma once

#include "vbxclient/voxbee/dispatch/vbx_query_handler.h"

namespace query {

// Window queries (query_window.cc).
void WindowMinimize(const Request& request);
void WindowNormal(const Request& request);
void WindowMaximized(const Request& request);
void WindowDestroy(const Request& request);

// Template and page-data queries (query_template.cc).
void TplGetInnerTplFmtHtml(const Request& request);
void TplGetInnerTplFmtHtmlL2(const Request& request);
void TplGetActivityInnerTplFmtHtml(const Request& request);
void TplGetActivityInnerTplFmtHtmlL2(const Request& request);
void JsonGetHtmlTemplate(const Request& request);

// Session, settings and evaluation-configuration queries (query_session.cc).
void CheckNetOnline(const Request& request);
void SafetyGetDesDecode(const Request& request);
void SettingGetDebugStatus(const Request& request);
void LoginGetMultiLoginStatus(const Request& request);
void LoginGetLoginInfo(const Request& request);
void VersionHasNewVersion(const Request& request);
void VersionCheckUpdateWithoutUi(const Request& request);
void CookiesDeleteAllCookies(const Request& request);
void LoginGetAppToken(const Request& request);
void SettingClearResourceAndRecord(const Request& request);
void EvalGetConfig(const Request& request);
void EvalGetConfigNew(const Request& request);
void EvalGetVbxAccessTokenAndOther(const Request& request);
void EvalGetVbxAccessToken(const Request& request);
void EvalGetCurUserId(const Request& request);
void ServerGetServerTimestamp(const Request& request);
void UserLoginOut(const Request& request);

// The thin queries, one row each (query_rows.cc), and the study log.
void RowQuery(const Request& request);
void UserRecordStudyingTime(const Request& request);

}  // namespace query
