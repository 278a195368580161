#include "vbxclient/voxbee/dispatch/vbx_query_handler.h"

#include "embed/api/threads.h"
#include "platform/codepage/codepage.h"
#include "vbxclient/voxbee/dispatch/query_branches.h"

namespace query {
namespace {

constexpr bool kOffUi = true;

constexpr CatalogueEntry kCatalogue[] = {
    {"Check.NetOnline", CheckNetOnline, kOffUi},
    {"Window.Minimize", &WindowMinimize},
    {"Window.Normal", &WindowNormal},
    {"Window.Maximized", &WindowMaximized},
    {"Window.Destroy", &WindowDestroy},
    {"Safety.GetDesDecode", SafetyGetDesDecode},
    {"Setting.GetDebugStatus", SettingGetDebugStatus},
    {"Login.GetMultiLoginStatus", LoginGetMultiLoginStatus},
    {"Login.GetLoginInfo", LoginGetLoginInfo},
    {"Version.HasNewVersion", VersionHasNewVersion},
    {"Version.CheckUpdateWithoutUi", VersionCheckUpdateWithoutUi},
    {"Version.CheckUpdateWithoutUi", nullptr},  // never reached
    {"Cookies.DeleteAllCookies", CookiesDeleteAllCookies},
    {"Login.GetAppToken", LoginGetAppToken},
    {"User.RecordStudyingTime", UserRecordStudyingTime, kOffUi},
    {"User.GetCurUserInfo", RowQuery},
    {"User.PasswordChange", RowQuery},
    {"User.GetCurUserOrderType", RowQuery},
    {"Menu.GetTaskListNum", RowQuery},
    {"Menu.GetQytkListNum", RowQuery, kOffUi},
    {"Notice.GetUnreadCount", RowQuery},
    {"getUserCurBook", RowQuery},
    {"Book.GetCurUserBookInfo", RowQuery},
    {"Book.SetUserCurBook", RowQuery},
    {"Book.SetUserCurBookExt", RowQuery},
    {"Book.SetUserCurBookPhonics", RowQuery},
    {"Book.SetUserCurBookExercise", RowQuery},
    {"Setting.ClearResourceAndRecord", SettingClearResourceAndRecord, kOffUi},
    {"Exam.SendEvaluationScore", RowQuery},
    {"Exam.SendEvaluationScoreEx", RowQuery, kOffUi},
    {"Upload.GetNextUploadResultWavJson", RowQuery},
    {"Score.SaveListenTestScore", RowQuery},
    {"Score.SaveDanyuanListenTestScore", RowQuery},
    {"Score.saveZhuanxiangTestScore", RowQuery},
    {"Score.SaveTaotiScore", RowQuery},
    {"Score.SaveZyRoktRecordId", RowQuery},
    {"Score.SaveZyRoktScore", RowQuery},
    {"Score.SaveKaTongScoreZy", RowQuery},
    {"Score.SaveKaTongScore", RowQuery, kOffUi},
    {"Score.SaveTupaScore", RowQuery},
    {"Update.TupaScoreRecord", RowQuery, kOffUi},
    {"Update.TupaScoreTmpData", RowQuery},
    {"Task.CompositionCorrectionRecord", RowQuery},
    {"Score.SaveEvalScore", RowQuery},
    {"Score.SaveTingShuoData", RowQuery},
    {"Score.SaveTingShuoTestData", RowQuery, kOffUi},
    {"Score.SaveTingLiTaotiRecord", RowQuery, kOffUi},
    {"Score.SaveTingShuoTestScore", RowQuery, kOffUi},
    {"Score.SaveTingShuoScore", RowQuery, kOffUi},
    {"Score.SaveEvalScoreEx", RowQuery},
    {"Score.SaveIntegrationValue", RowQuery},
    {"Score.lookanswer", RowQuery, kOffUi},
    {"homework.gettaotianswer", RowQuery, kOffUi},
    {"Score.AddIntegration", RowQuery},
    {"Score.SaveMyDubbingData", RowQuery, kOffUi},
    {"Score.SaveMyDubbingDataZy", RowQuery, kOffUi},
    {"Upload.SaveMyDubbingAudio", RowQuery},
    {"Check.ALLUploadRecordFinish", RowQuery},
    {"Score.CommitMyDubbingResult", RowQuery, kOffUi},
    {"Score.PublishDubbingData", RowQuery, kOffUi},
    {"Score.ZuoyeDubbingData", RowQuery, kOffUi},
    {"Result.LoadUnitTypeContentMap", RowQuery},
    {"Exam.IsShowTestingJump", RowQuery},
    {"Exam.UpdateAnswerStr", RowQuery, kOffUi},
    {"Exam.UpdateAnswerStrByActivity", RowQuery},
    {"Exam.UpdateAnswerStrByTask", RowQuery},
    {"Task.AddTaskAnswerStr", RowQuery},
    {"Task.AddTaskAnswerStr1", RowQuery},
    {"Menu.IsShowPrizeNewIcon", RowQuery},
    {"Menu.AlreadyShowPrizeNewIcon", RowQuery},
    {"Tpl.GetInnerTplFmtHtml", &TplGetInnerTplFmtHtml},
    {"Tpl.GetInnerTplFmtHtml_L2", &TplGetInnerTplFmtHtmlL2},
    {"Tpl.GetActivityInnerTplFmtHtml", &TplGetActivityInnerTplFmtHtml},
    {"Tpl.GetActivityInnerTplFmtHtml_L2", &TplGetActivityInnerTplFmtHtmlL2},
    {"Task.SubmitTask", RowQuery},
    {"User.LoginOut", UserLoginOut},
    {"Activity.SubmitActivityTask", RowQuery},
    {"Activity.SetUserJoined", RowQuery},
    {"Activity.HasActivity", RowQuery},
    {"Notice.SetReadNotice", RowQuery},
    {"Train.addTrainSpecial", RowQuery},
    {"Dubbing.UpdatePublishDubbingData", RowQuery},
    {"Task.GetTaskUploadStatus", RowQuery},
    {"Exam.SaveQytkScore", RowQuery, kOffUi},
    {"Exam.AlreadyTestingOnce", RowQuery},
    {"Exam.SendExamMessage", RowQuery},
    {"Eval.GetConfig", EvalGetConfig, kOffUi},
    {"Eval.GetConfigNew", EvalGetConfigNew, kOffUi},
    {"Upload.HasUploadTestScore", RowQuery},
    {"Upload.setUploadTestScore", RowQuery},
    {"Cartoon.GetCartoonDiffAndType", RowQuery},
    {"Score.SaveNewKydsMyDubbingData", RowQuery, kOffUi},
    {"Score.SaveKydsEvalScore", RowQuery},
    {"Eval.GetVbxAccessTokenAndOther", EvalGetVbxAccessTokenAndOther},
    {"Eval.GetVbxAccessToken", EvalGetVbxAccessToken},
    {"Eval.GetQuestionExerciseHistory", RowQuery, kOffUi},
    {"Server.GetServerTimestamp", ServerGetServerTimestamp, kOffUi},
    {"Eval.GetCurUserId", EvalGetCurUserId},
    {"Score.SendTaotiHandInPaper", RowQuery, kOffUi},
    {"Score.SendKydsResultEx", RowQuery, kOffUi},
    {"Score.SendKydsStageCacheEx", RowQuery, kOffUi},
    {"Score.SendKydsResultUpdateEx", RowQuery, kOffUi},
    {"Score.DubSaveTempData", RowQuery},
    {"listenspeak.getPaperDetail", RowQuery, kOffUi},
    {"json.getHtmlTemplate", &JsonGetHtmlTemplate},
};

}  // namespace

std::span<const CatalogueEntry> Catalogue() { return kCatalogue; }

void Fail(const Request& request, std::string_view message_utf8) {
  request.callback->Failure(-1, std::string(message_utf8));
}

void SucceedAnsi(const Request& request, std::string_view ansi) {
  request.callback->Success(codepage::AnsiToUtf8(ansi));
}

}  // namespace query

embed::QueryRouterConfig VbxQueryRouterConfig() {
  embed::QueryRouterConfig config;
  config.js_query_function = "vbxQuery";
  config.js_cancel_function = "vbxQueryCancel";
  return config;
}

bool IsOwnPageUrl(std::string_view url) {
  return url.starts_with("http://webapps/") || url.starts_with("vbxapp://webapps/");
}

bool VbxQueryHandler::OnQuery(embed::RefPtr<embed::Browser> browser, embed::RefPtr<embed::Frame> frame,
                              int64_t query_id, const std::string& request, bool persistent,
                              const std::string& parameters, embed::RefPtr<QueryCallback> callback) {
  if (!frame || !IsOwnPageUrl(frame->GetURL())) return false;
  for (const query::CatalogueEntry& entry : query::Catalogue()) {
    if (entry.name != request) continue;
    if (!entry.branch) return false;
    if (entry.off_ui) {
      embed::RunOrPostTask(embed::ThreadId::kFILE, [branch = entry.branch, browser, frame, query_id, request,
                                                    persistent, parameters, callback] {
        branch(query::Request{browser, frame, query_id, request, persistent, parameters, callback});
      });
      return true;
    }
    entry.branch(query::Request{browser, frame, query_id, request, persistent, parameters, callback});
    return true;
  }
  return false;
}

void CreateQueryHandlers(MessageHandlerSet& handlers) { handlers.insert(new VbxQueryHandler); }
