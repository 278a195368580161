// The narrow runner headers' functions (runner/<group>.h), one source for them all: the
// process's runner answers through one of its members, the group's fallback without a runner.
// Kept in one file so that a change of vbx_runner.h recompiles one door source, not one per group.
#include "vbxclient/voxbee/runner/activities.h"
#include "vbxclient/voxbee/runner/books.h"
#include "vbxclient/voxbee/runner/databases.h"
#include "vbxclient/voxbee/runner/engines.h"
#include "vbxclient/voxbee/runner/eval_jobs.h"
#include "vbxclient/voxbee/runner/eval_logs.h"
#include "vbxclient/voxbee/runner/exam_messages.h"
#include "vbxclient/voxbee/runner/flags.h"
#include "vbxclient/voxbee/runner/folders.h"
#include "vbxclient/voxbee/runner/ids.h"
#include "vbxclient/voxbee/runner/init_items.h"
#include "vbxclient/voxbee/runner/integration.h"
#include "vbxclient/voxbee/runner/jobs.h"
#include "vbxclient/voxbee/runner/pages.h"
#include "vbxclient/voxbee/runner/play_lists.h"
#include "vbxclient/voxbee/runner/presence.h"
#include "vbxclient/voxbee/runner/score_formulas.h"
#include "vbxclient/voxbee/runner/shared_caches.h"
#include "vbxclient/voxbee/runner/startup_services.h"
#include "vbxclient/voxbee/runner/stores.h"
#include "vbxclient/voxbee/runner/submissions.h"
#include "vbxclient/voxbee/runner/task_counts.h"
#include "vbxclient/voxbee/runner/temp_data.h"
#include "vbxclient/voxbee/runner/transfers.h"
#include "vbxclient/voxbee/runner/unit_maps.h"
#include "vbxclient/voxbee/runner/updates.h"
#include "vbxclient/voxbee/runner/version_info.h"
#include "vbxclient/voxbee/runner/web_session.h"

#include <utility>

#include "vbxclient/voxbee/runner/vbx_runner.h"

namespace runner {

namespace {

template <typename R, typename Member, typename... Args>
R Answer(R fallback, Member member, Args&&... args) {
  VbxRunner* runner = VbxRunner::Get();
  return runner != nullptr ? R((runner->*member)(std::forward<Args>(args)...)) : fallback;
}

template <typename Member, typename... Args>
void Tell(Member member, Args&&... args) {
  if (VbxRunner* runner = VbxRunner::Get()) (runner->*member)(std::forward<Args>(args)...);
}

}  // namespace

// ---- activity (activities.h) ----
std::string ActivityStageJson() { return Answer(std::string(), &VbxRunner::GetActivityStageJson); }
std::string ActivityResUrl() { return Answer(std::string(), &VbxRunner::GetActivityResUrl); }
void SetActivityResUrl(const std::string& text) { Tell(&VbxRunner::SetActivityResUrl, text); }
void SetActivityResultUrl(const std::string& text) { Tell(&VbxRunner::SetActivityResultUrl, text); }
void SetActivityResultUpdateUrl(const std::string& text) { Tell(&VbxRunner::SetActivityResultUpdateUrl, text); }
std::string ActivityStageCacheQueryUrl() { return Answer(std::string(), &VbxRunner::GetActivityStageCacheQueryUrl); }
void SetActivityStageCacheQueryUrl(const std::string& text) { Tell(&VbxRunner::SetActivityStageCacheQueryUrl, text); }
void SetActivityStageCacheUrl(const std::string& text) { Tell(&VbxRunner::SetActivityStageCacheUrl, text); }
void SetActivityLimitDurationPopUrl(const std::string& text) { Tell(&VbxRunner::SetActivityLimitDurationPopUrl, text); }
void SetActivityEventCode(const std::string& text) { Tell(&VbxRunner::SetActivityEventCode, text); }
void SetActivityEventId(int value) { Tell(&VbxRunner::SetActivityEventId, value); }
void SetActivityDisplayRecord(int value) { Tell(&VbxRunner::SetActivityDisplayRecord, value); }
std::string ActivityNoticePage() { return Answer(std::string(), &VbxRunner::GetActivityNoticePage); }
std::string ActivityRankPage() { return Answer(std::string(), &VbxRunner::GetActivityRankPage); }
std::string ActivityRulePage() { return Answer(std::string(), &VbxRunner::GetActivityRulePage); }
std::string ActivityScoreListPage() { return Answer(std::string(), &VbxRunner::GetActivityScoreListPage); }
int ActivityCheckTrainInfo() { return Answer(0, &VbxRunner::GetActivityCheckTrainInfo); }
bool IsActivityEventPage(const std::string& url) { return Answer(false, &VbxRunner::IsActivityEventPage, url); }
void SetActivityStageJson(const std::string& text) { Tell(&VbxRunner::SetActivityStageJson, text); }
void SetActivityNoticePage(const std::string& text) { Tell(&VbxRunner::SetActivityNoticePage, text); }
void SetActivityRankPage(const std::string& text) { Tell(&VbxRunner::SetActivityRankPage, text); }
void SetActivityRulePage(const std::string& text) { Tell(&VbxRunner::SetActivityRulePage, text); }
void SetActivityScoreListPage(const std::string& text) { Tell(&VbxRunner::SetActivityScoreListPage, text); }
void SetActivityCheckTrainInfo(int value) { Tell(&VbxRunner::SetActivityCheckTrainInfo, value); }
std::string ActivityResultUrl() { return Answer(std::string(), &VbxRunner::GetActivityResultUrl); }
std::string ActivityStageCacheUrl() { return Answer(std::string(), &VbxRunner::GetActivityStageCacheUrl); }
int ActivityEventId() { return Answer(0, &VbxRunner::GetActivityEventId); }
void SetActivityEventHosts(const std::string& https_host, const std::string& http_host) {
  Tell(&VbxRunner::SetActivityEventHosts, https_host, http_host);
}

// ---- book (books.h) ----
int UserCurBook() { return Answer(0, &VbxRunner::GetUserCurBook); }
std::string UserCurBookName() { return Answer(std::string(), &VbxRunner::GetUserCurBookName); }
int UserCurBookNameExt(std::string& book_name) { return Answer(0, &VbxRunner::GetUserCurBookNameExt, book_name); }
int UserCurBookPhonicsInfo(std::string& book_name, std::string& pic_url) {
  return Answer(0, &VbxRunner::GetUserCurBookPhonicsInfo, book_name, pic_url);
}
int UserCurBookExerciseName(std::string& book_name) {
  return Answer(0, &VbxRunner::GetUserCurBookExerciseName, book_name);
}
double IntegrationValue(int action_type, int relation_id) {
  return Answer(0.0, &VbxRunner::GetIntegrationValue, action_type, relation_id);
}

// ---- database (databases.h) ----
sql::Database* SysDatabase() { return Answer(static_cast<sql::Database*>(nullptr), &VbxRunner::GetSysDatabase); }
sql::Database* UserDatabase() { return Answer(static_cast<sql::Database*>(nullptr), &VbxRunner::GetUserDatabase); }
int CurrentUserId() { return Answer(-1, &VbxRunner::GetUserId); }
void SetCurrentUserId(int user_id) { Tell(&VbxRunner::SetCurUserId, user_id); }
void CloseUserDatabase() { Tell(&VbxRunner::CloseUserDatabase); }

bool ClearResourceAndRecord() { return Answer(false, &VbxRunner::ClearResourceAndRecord); }

// ---- evaluation engines (engines.h) ----
bool IsIflytekLoggedIn() { return Answer(false, &VbxRunner::IsIflytekLoggedIn); }
void SetIflytekLoggedIn(bool on) { Tell(&VbxRunner::SetIflytekLoggedIn, on); }
std::string XfSpeechEvaluationAppId() { return Answer(std::string(), &VbxRunner::GetXfSpeechEvaluationAppId); }
void SetTrelvAppKey(const std::string& key) { Tell(&VbxRunner::SetTrelvAppKey, key); }
void SetTrelvSecretKey(const std::string& key) { Tell(&VbxRunner::SetTrelvSecretKey, key); }
void SetTrelvAppKeyOpen(const std::string& key) { Tell(&VbxRunner::SetTrelvAppKeyOpen, key); }
void SetTrelvSecretKeyOpen(const std::string& key) { Tell(&VbxRunner::SetTrelvSecretKeyOpen, key); }
std::string TrelvAppKeyOpen() { return Answer(std::string(), &VbxRunner::GetTrelvAppKeyOpen); }
std::string TrelvSecretKeyOpen() { return Answer(std::string(), &VbxRunner::GetTrelvSecretKeyOpen); }
bool IsTrelvResultReady() { return Answer(false, &VbxRunner::IsTrelvResultReady); }
void SetTrelvResultReady(bool ready) { Tell(&VbxRunner::SetTrelvResultReady, ready); }
std::string TrelvResult() { return Answer(std::string(), &VbxRunner::GetTrelvResult); }
void SetTrelvResult(const std::string& result) { Tell(&VbxRunner::SetTrelvResult, result); }

std::string TrelvAppKey() { return Answer(std::string(), &VbxRunner::GetTrelvAppKey); }

void SetXfSpeechEvaluationAppId(const std::string& app_id) { Tell(&VbxRunner::SetXfSpeechEvaluationAppId, app_id); }

// ---- evaluation jobs (eval_jobs.h) ----
bool AddEvalJob(const std::string& message_name, JobBrowser browser, JobFunction function, int unit_type, int unit_id,
                const std::string& record_name, const std::string& rec_key) {
  return Answer(false, &VbxRunner::AddEvalJob, message_name, std::move(browser), function, unit_type, unit_id,
                record_name, rec_key);
}
bool AddEvalJobEx(const std::string& message_name, JobBrowser browser, JobFunction function, int unit_type, int unit_id,
                  const std::string& record_name, const std::string& rec_key, int eval_model, int task_id,
                  int action_type) {
  return Answer(false, &VbxRunner::AddEvalJobEx, message_name, std::move(browser), function, unit_type, unit_id,
                record_name, rec_key, eval_model, task_id, action_type);
}
bool AddEvalJobFull(const std::string& message_name, JobBrowser browser, JobFunction function, int unit_type,
                    int unit_id, const std::string& record_name, const std::string& rec_key, int eval_model,
                    int task_id, int action_type, int priority, int question_id, int part_id,
                    const std::string& keypoints, const std::string& keypoints_weight,
                    const std::string& negative_ref_text, const std::string& negative_keypoints, int score_type) {
  return Answer(false, &VbxRunner::AddEvalJobFull, message_name, std::move(browser), function, unit_type, unit_id,
                record_name, rec_key, eval_model, task_id, action_type, priority, question_id, part_id, keypoints,
                keypoints_weight, negative_ref_text, negative_keypoints, score_type);
}
EvalJobRecord* FindEvalJob(int job_id) { return Answer<EvalJobRecord*>(nullptr, &VbxRunner::FindEvalJob, job_id); }
void RemoveEvalJob(int job_id) { Tell(&VbxRunner::RemoveEvalJob, job_id); }

// ---- evaluation logs (eval_logs.h) ----
bool SendEvalLog(int unitType, int unitId, std::string senId, std::string wavFileName, std::string datFileName,
                 double score, int evalType, int spendTime) {
  return Answer(false, &VbxRunner::SendEvalLog, unitType, unitId, std::move(senId), std::move(wavFileName),
                std::move(datFileName), score, evalType, spendTime);
}

bool SendEvalLogUnitTypeText(std::string unitType, std::string itemId, std::string wavFileName, std::string datFileName,
                             double score, int evalType, int spendTime) {
  return Answer(false, &VbxRunner::SendEvalLogUnitTypeText, std::move(unitType), std::move(itemId),
                std::move(wavFileName), std::move(datFileName), score, evalType, spendTime);
}

bool SendTaskEvalLog(int unitType, int unitId, std::string senId, std::string wavFileName, std::string datFileName,
                     double score, int evalType, int spendTime, int evalModel, int taskId, int actionType) {
  return Answer(false, &VbxRunner::SendTaskEvalLog, unitType, unitId, std::move(senId), std::move(wavFileName),
                std::move(datFileName), score, evalType, spendTime, evalModel, taskId, actionType);
}
bool SendOpenEvalLogEx(int unitType, int unitId, std::string senId, std::string wavFileName,
                       std::string datFileName, double score, int evalType, int spendTime, int evalModel, int taskId,
                       int actionType, int questionType, int openEvalType, std::string recordId, int scoreType) {
  return Answer(false, &VbxRunner::SendOpenEvalLogEx, unitType, unitId, std::move(senId), std::move(wavFileName),
                std::move(datFileName), score, evalType, spendTime, evalModel, taskId, actionType, questionType,
                openEvalType, std::move(recordId), scoreType);
}
int CloudEvalFailCount() { return Answer(0, &VbxRunner::GetCloudEvalFailCount); }
int AddCloudEvalFailure() { return Answer(0, &VbxRunner::AddCloudEvalFailure); }
int ResetCloudEvalFailCount() { return Answer(0, &VbxRunner::ResetCloudEvalFailCount); }
bool SendOpenEvalLog(int unitType, std::string unitId, std::string senId, std::string wavFileName,
                     std::string datFileName, double score, int evalType, int spendTime, int evalModel, int taskId,
                     int actionType, int questionType, int openEvalType, std::string recordId) {
  return Answer(false, &VbxRunner::SendOpenEvalLog, unitType, std::move(unitId), std::move(senId),
                std::move(wavFileName), std::move(datFileName), score, evalType, spendTime, evalModel, taskId,
                actionType, questionType, openEvalType, std::move(recordId));
}

// ---- companion-message (exam_messages.h) ----
bool DeliverExamMessage(int msg_id, std::string text) {
  return Answer(false, &VbxRunner::DeliverExamMessage, msg_id, std::move(text));
}

// ---- session flags (flags.h) ----
bool IsLocalEngineReady() { return Answer(false, &VbxRunner::IsLocalEngineReady); }
bool IsRemoteUnitResource() { return Answer(false, &VbxRunner::IsRemoteUnitResource); }
void SetRemoteUnitResource(bool remote) { Tell(&VbxRunner::SetRemoteUnitResource, remote); }
bool XfSpeechEvaluationForTaskEnable() { return Answer(false, &VbxRunner::GetXfSpeechEvaluationForTaskEnable); }
bool XfSpeechEvaluationForActivityEnable() { return Answer(false, &VbxRunner::GetXfSpeechEvaluationForActivityEnable); }
bool XfSpeechEvaluationForTrainingEnable() { return Answer(false, &VbxRunner::GetXfSpeechEvaluationForTrainingEnable); }
bool IsDebugMode() { return Answer(false, &VbxRunner::IsDebugMode); }
bool IsRealTimeEvalMode() { return Answer(false, &VbxRunner::IsRealTimeEvalMode); }
int UserModuleMask(const std::string& module_id) { return Answer(0, &VbxRunner::GetUserModuleMaskByMId, module_id); }
std::optional<bool> ToggleDebugMode() {
  VbxRunner* runner = VbxRunner::Get();
  if (runner == nullptr) return std::nullopt;
  runner->SetDebugMode(!runner->IsDebugMode());
  return runner->IsDebugMode();
}

bool IsBookListSynced() { return Answer(false, &VbxRunner::IsBookListSynced); }
void SetBookListSynced(bool synced) { Tell(&VbxRunner::SetBookListSynced, synced); }
void SetLocalEngineReady(bool ready) { Tell(&VbxRunner::SetLocalEngineReady, ready); }
void SetXfSpeechEvaluationForActivityEnable(bool on) { Tell(&VbxRunner::SetXfSpeechEvaluationForActivityEnable, on); }
void SetXfSpeechEvaluationForTrainingEnable(bool on) { Tell(&VbxRunner::SetXfSpeechEvaluationForTrainingEnable, on); }
void SetDebugMode(bool on) { Tell(&VbxRunner::SetDebugMode, on); }
void SetUserModuleMasks(const std::vector<std::string>& items) { Tell(&VbxRunner::SetUserModuleMasks, items); }
void ClearUserModules() { Tell(&VbxRunner::ClearUserModules); }


bool IsListenLibChecked() { return Answer(false, &VbxRunner::IsListenLibChecked); }
bool IsLexiconLibChecked() { return Answer(false, &VbxRunner::IsLexiconLibChecked); }
bool IsGrammarLibChecked() { return Answer(false, &VbxRunner::IsGrammarLibChecked); }
bool AppEvaluationDebug() { return Answer(false, &VbxRunner::GetAppEvaluationDebug); }

void SetXfSpeechEvaluationForTaskEnable(bool on) { Tell(&VbxRunner::SetXfSpeechEvaluationForTaskEnable, on); }
void SetAppEvaluationDebug(bool on) { Tell(&VbxRunner::SetAppEvaluationDebug, on); }

// ---- application-folder (folders.h) ----
path::FsPath AppFolder() { return Answer(path::FsPath(), &VbxRunner::AppFolder); }

// ---- ids-and-times (ids.h) ----
std::string CreateUuid() { return VbxRunner::CreateUuid(); }
std::string LocalTimeString() { return VbxRunner::GetLocalTimeString(); }
std::string MakeUniqueTimeId(std::string& time_text) { return VbxRunner::MakeUniqueTimeId(time_text); }
std::string ClientVersion() { return VbxRunner::GetClientVersion(); }
std::string OsVersionName() { return VbxRunner::GetOsVersionName(); }

// ---- initialisation-items (init_items.h) ----
bool IsUserJoined(int activity_id, int stage_id) {
  return Answer(false, &VbxRunner::IsUserJoined, activity_id, stage_id);
}
void SetMenuString(const std::string& menu) { Tell(&VbxRunner::SetMenuString, menu); }
bool GetMenuString(std::string& menu) { return Answer(false, &VbxRunner::GetMenuString, menu); }

// ---- integration (integration.h) ----
double PendingIntegrationValue(int action_type, int64_t relation_id) {
  return Answer(0.0, &VbxRunner::GetPendingIntegrationValue, action_type, relation_id);
}

// ---- job-pool (jobs.h) ----
bool HasJobPools() { return VbxRunner::Get() != nullptr; }
std::optional<bool> AddRecordingJob(const std::string& message_name, JobBrowser browser, JobFunction function,
                                    const std::string& reply_tag, int echo_value, double seconds) {
  return Answer(std::optional<bool>(), &VbxRunner::AddRecordingJob, message_name, std::move(browser), function,
                reply_tag, echo_value, seconds);
}
const RecordingJobRecord* FindRecordingJob(int job_id) {
  return Answer<const RecordingJobRecord*>(nullptr, &VbxRunner::FindRecordingJob, job_id);
}
void RemoveRecordingJob(int job_id) { Tell(&VbxRunner::RemoveRecordingJob, job_id); }
std::optional<bool> AddRecordPostJob(const std::string& message_name, JobBrowser browser, JobFunction function,
                                     const std::string& files, int unit_type, int unit_id, float delay,
                                     int first_in_unit, int second_in_dubbing) {
  return Answer(std::optional<bool>(), &VbxRunner::AddRecordPostJob, message_name, std::move(browser), function, files,
                unit_type, unit_id, delay, first_in_unit, second_in_dubbing);
}
std::optional<bool> AddRecordPostJobEx(const std::string& message_name, JobBrowser browser, JobFunction function,
                                       const std::string& files, const std::string& activity_name, float delay,
                                       int first_in_unit, int second_in_dubbing) {
  return Answer(std::optional<bool>(), &VbxRunner::AddRecordPostJobEx, message_name, std::move(browser), function,
                files, activity_name, delay, first_in_unit, second_in_dubbing);
}
const RecordPostJobRecord* FindRecordPostJob(int job_id) {
  return Answer<const RecordPostJobRecord*>(nullptr, &VbxRunner::FindRecordPostJob, job_id);
}
void RemoveRecordPostJob(int job_id) { Tell(&VbxRunner::RemoveRecordPostJob, job_id); }

// ---- page-data (pages.h) ----
std::string HtmlTemplateData(const std::string& key) {
  return Answer(std::string(), &VbxRunner::GetHtmlTemplateData, key);
}
void SetHtmlTemplateData(const std::string& key, const std::string& text) {
  Tell(&VbxRunner::SetHtmlTemplateData, key, text);
}
std::string RenderPage(const path::FsPath& template_path, const std::string& query) {
  VbxRunner* runner = VbxRunner::Get();
  return runner != nullptr ? runner->RenderPage(template_path, query) : std::string();
}
std::string InnerTplFmtHtml(int unit_id, int unit_type) {
  return Answer(std::string(), &VbxRunner::GetInnerTplFmtHtml, unit_id, unit_type);
}
std::string ActivityInnerTplFmtHtml(const std::string& file_id) {
  return Answer(std::string(), &VbxRunner::GetActivityInnerTplFmtHtml, file_id);
}
std::string InnerTplFmtHtmlL2(int unit_id, int clause_id, int unit_type) {
  return Answer(std::string(), &VbxRunner::GetInnerTplFmtHtml_L2, unit_id, clause_id, unit_type);
}
std::string ActivityInnerTplFmtHtmlL2(const std::string& file_id, int clause_id) {
  return Answer(std::string(), &VbxRunner::GetActivityInnerTplFmtHtml_L2, file_id, clause_id);
}
void SetPageRenderers(PageRenderers renderers) { Tell(&VbxRunner::SetPageRenderers, std::move(renderers)); }
std::string ReadReferenceSentence(const std::string& sentence_file, int index) {
  return Answer(std::string(), &VbxRunner::ReadReferenceSentence, sentence_file, index);
}

// ---- play lists (play_lists.h) ----
bool AddWavToPlayList(const std::string& play_list_id, int unit_id, int type, const std::string& wav_url) {
  return Answer(false, &VbxRunner::AddWavToPlayList, play_list_id, unit_id, type, wav_url);
}

// ---- presence (presence.h) ----
bool Present() { return VbxRunner::Get() != nullptr; }

// ---- score-rules (score_formulas.h) ----
ScoreFormula WordScoreFormula(const std::string& word) {
  return Answer(ScoreFormula(), &VbxRunner::GetWordScoreFormula, word);
}
ScoreFormula TypeScoreFormula(int unit_type) {
  return Answer(ScoreFormula(), &VbxRunner::GetTypeScoreFormula, unit_type);
}
void SetWordScoreFormula(const std::string& word, const ScoreFormula& rule) {
  Tell(&VbxRunner::SetWordScoreFormula, word, rule);
}
void SetTypeScoreFormula(int unit_type, const ScoreFormula& rule) {
  Tell(&VbxRunner::SetTypeScoreFormula, unit_type, rule);
}
void ClearScoreRules() { Tell(&VbxRunner::ClearScoreRules); }

// ---- shared caches (shared_caches.h) ----
bool VisitSharedCaches(const std::function<void(SharedCaches&)>& fn) {
  VbxRunner* runner = VbxRunner::Get();
  if (runner == nullptr) return false;
  runner->WithSharedCaches(fn);
  return true;
}

// ---- start-up services (startup_services.h) ----
void SetStartupServices(StartupServices services) { Tell(&VbxRunner::SetStartupServices, std::move(services)); }

// ---- stores (stores.h) ----
std::vector<LessonUnitText> UnitContentList(int unit_id, int unit_type) {
  return Answer(std::vector<LessonUnitText>(), &VbxRunner::GetUnitContentList, unit_id, unit_type);
}
void SetUnitContentList(int unit_id, int unit_type, std::vector<LessonUnitText> list) {
  Tell(&VbxRunner::SetUnitContentList, unit_id, unit_type, std::move(list));
}
std::string LessonPartListJson() { return Answer(std::string(), &VbxRunner::GetLessonPartListJson); }
void SetLessonPartListJson(const std::string& text) { Tell(&VbxRunner::SetLessonPartListJson, text); }

void SetOnline(bool online) { Tell(&VbxRunner::SetOnline, online); }
int ResetCloudEvalFailCountFrom(int threshold) { return Answer(0, &VbxRunner::ResetCloudEvalFailCountFrom, threshold); }

bool IsOnline() { return Answer(false, &VbxRunner::IsOnline); }
void SetCloudEvalFailCount(int count) { Tell(&VbxRunner::SetCloudEvalFailCount, count); }

// ---- submissions (submissions.h) ----
void SetSubmitter(Submitter submitter) { Tell(&VbxRunner::SetSubmitter, std::move(submitter)); }

// ---- task count (task_counts.h) ----
bool TaskListNum(int& current, int& ended) {
  VbxRunner* runner = VbxRunner::Get();
  return runner != nullptr && runner->GetTaskListNum(current, ended);
}
bool DayPracticeScore(int& count, double& average, const std::string& day_prefix) {
  return Answer(false, &VbxRunner::GetDayPracticeScore, count, average, day_prefix);
}
int QytkListNum() { return Answer(0, &VbxRunner::GetQytkListNum); }

// ---- temporary data (temp_data.h) ----
std::wstring ReadTempDataFile(const std::string& uuid) {
  return Answer(std::wstring(), &VbxRunner::ReadTempDataFile, uuid);
}

// ---- service transfers (transfers.h) ----
CURL* CurlHandle() { return Answer(static_cast<CURL*>(nullptr), &VbxRunner::GetCurlHandle); }
bool ReleaseCurlHandle(CURL* handle) { return Answer(false, &VbxRunner::ReleaseCurlHandle, handle); }
int64_t ServerTime() { return Answer(int64_t{0}, &VbxRunner::GetServerTime); }
void SetServerTime(int64_t seconds) { Tell(&VbxRunner::SetServerTime, seconds); }
void CheckServerResponse(const std::string& reply) { Tell(&VbxRunner::CheckServerResponse, reply); }
int NextRequestSerial() { return VbxRunner::NextRequestSerial(); }
std::string WebSiteUrl() { return VbxRunner::GetWebSiteUrl(); }
void StartMainCurlPool() { Tell(&VbxRunner::StartMainCurlPool); }


int ServerCode() { return Answer(0, &VbxRunner::GetServerCode); }
void SetServerCode(int code) { Tell(&VbxRunner::SetServerCode, code); }
bool IsUploadTestScore() { return Answer(false, &VbxRunner::IsUploadTestScore); }
void SetUploadTestScore(bool uploaded) { Tell(&VbxRunner::SetUploadTestScore, uploaded); }

// ---- unit maps (unit_maps.h) ----
bool IsUnitZipFileReady(int unit_type, int unit_id) {
  return Answer(false, &VbxRunner::IsUnitZipFileReady, unit_type, unit_id);
}
bool IsDubbingFileReady(const std::string& file_name) {
  return Answer(false, &VbxRunner::IsDubbingFileReady, file_name);
}
bool GetUnitTypeContent(int unit_id, int unit_type, std::string& unit_name, std::string& content) {
  return Answer(false, &VbxRunner::GetUnitTypeContent, unit_id, unit_type, unit_name, content);
}

void RefreshUnitsAtStart() { Tell(&VbxRunner::RefreshUnitsAtStart); }
void ClearUnitZipFileMap() { Tell(&VbxRunner::ClearUnitZipFileMap); }
void AddUnitZipFile(int unit_type, int unit_id) { Tell(&VbxRunner::AddUnitZipFile, unit_type, unit_id); }
bool LoadUnitTypeContentMap() { return Answer(false, &VbxRunner::LoadUnitTypeContentMap); }

// ---- client update (updates.h) ----
void SetUpdateInfo(bool has_new_version, const std::string& version_no, const std::string& version_remark) {
  Tell(&VbxRunner::SetUpdateInfo, has_new_version, version_no, version_remark);
}

bool HasNewVersion() { return Answer(false, &VbxRunner::HasNewVersion); }
void CheckUpdateWithoutUi() { Tell(&VbxRunner::CheckUpdateWithoutUi); }

// ---- version hand-off (version_info.h) ----
void OnServerVersionInfo(int forced, const std::string& version_no, const std::string& update_url,
                         const std::string& remark) {
  Tell(&VbxRunner::OnServerVersionInfo, forced, version_no, update_url, remark);
}

// ---- web session (web_session.h) ----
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
