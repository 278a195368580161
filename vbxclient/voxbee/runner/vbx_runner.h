// VbxRunner: the application state object of a process, reached through VbxRunner::Get.
// Its operations are grouped by topic, each group in a source file of its own
// (vbx_runner_<topic>.cc); add members to the section of their topic.
//
// Lock order (a lock may be taken while one listed before it is held, never the other way):
// - unit_refresh_mutex_ is held through the start's refresh of the units: the databases, the
//   start-up service's request (or the ask to the browser process) and unit_zip_mutex_ are taken
//   under it. Nothing holding another runner lock may use the unit-zip map, which waits for it.
// - upload_files_lock_, unit_content_mutex_ and the points manager's lock are each held while the
//   user's database is opened or read (user_db_mutex_ and user_db_opening_).
// - An opening takes sys_db_opening_ (user_db_opening_) with the connection's mutex released and
//   then sys_db_mutex_ (user_db_mutex_) to publish the connection.
// - runner_values_lock_, upload_list_lock_ and media_mixing_lock_ run the function handed to their
//   With... member, which takes no runner lock but leaves. Installed functions (renewer, submitter,
//   poster, online check, page renderers) are copied out and called without a runner lock; only
//   the engine-A maker runs under sonalo_wrapper_mutex_.
// - Every other lock is a leaf: login_state_mutex_, api_url_mutex_, curl_pool_mutex_,
//   user_modules_mutex_, pages_mutex_, html_template_data_mutex_, unit_zip_mutex_,
//   page_answers_mutex_, online_lock_, mp3_decode_lock_, each job pool's lock (its workers are
//   stopped outside it) and the web session's two locks, held inside web_session_
//   (runner/web_session_state.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/path/path.h"
#include "vbxclient/voxbee/audio/vbx_recording.h"
#include "vbxclient/voxbee/db/sql.h"
#include "vbxclient/voxbee/runner/integral_manager.h"
#include "vbxclient/voxbee/runner/lesson_unit_text.h"
#include "vbxclient/voxbee/runner/page_renderers.h"
#include "vbxclient/voxbee/runner/score_formula.h"
#include "vbxclient/voxbee/runner/shared_caches.h"
#include "vbxclient/voxbee/runner/startup_services.h"
#include "vbxclient/voxbee/runner/submission_types.h"
#include "vbxclient/voxbee/runner/vbx_lock.h"
#include "vbxclient/voxbee/runner/vbx_login_info.h"
#include "vbxclient/voxbee/runner/vbx_runner_jobs.h"
#include "vbxclient/voxbee/runner/web_session_state.h"

// One unit named by the user's catalogs.
struct UnitTypeContent {
  int unitId = 0;
  int unitType = 0;
  std::string unitName;
  std::string zipFile;
  std::string content;
};

// The logged-in user's object-storage account.
struct OssInfo {
  std::string accessId;
  std::string accessKey;
  std::string bucketName;
  std::string host;
};

// A score-conversion rule of the service: ScoreFormula (runner/score_formula.h).

struct CurlPool;
class SonaloEvaluationWrapper;
namespace window_messages {
class Receiver;
}

// Download state of one unit package.
struct UnitZipState {
  int unitType = 0;
  int unitId = 0;
  path::FsPath folder;
  bool ready = false;
  int progress = 0;
};

class VbxRunner {
 public:
  // ---- Life (vbx_runner.cc) ----
  // Builds the state with its initial values and becomes the process's instance.
  VbxRunner();
  // Clears the instance pointer when it points to this object.
  ~VbxRunner();
  VbxRunner(const VbxRunner&) = delete;
  VbxRunner& operator=(const VbxRunner&) = delete;

  // The process's runner; null before its constructor and after its destructor.
  static VbxRunner* Get();

  bool IsRenderer() const { return is_renderer_.load(); }
  // The process's microphone (also reached through VbxRecording::Get).
  VbxRecording& recording() { return recording_; }
  // The process's points manager (also reached through IntegralManager::Get).
  IntegralManager& integral() { return integral_; }

  // ---- Application folder, ids and times (vbx_runner.cc) ----
  // The application folder as the system names it (a trailing separator is dropped): every file
  // the runner keeps is joined onto it.
  void SetAppFolder(path::FsPath folder);
  path::FsPath AppFolder() const { return app_folder_; }
  // The application folder given as the program's GBK text (a trailing separator is dropped).
  void SetAppDir(const std::string& dir);
  // The application folder as GBK text without a trailing separator, for pages and comparisons.
  std::string GetAppDir() const;

  // The current user id: -1 before any login.
  int GetUserId() const { return cur_user_id_.load(); }
  // Stores the current user id and closes the previous user's database; the next
  // GetUserDatabase opens the file of the new user.
  void SetCurUserId(int user_id);

  // A new random UUID, lower-case 8-4-4-4-12.
  static std::string CreateUuid();
  // The local time now as 14 digits YYYYMMDDhhmmss.
  static std::string GetLocalTimeString();

  // ---- Database files (vbx_runner_databases.cc) ----
  // The system database "sys.db", opened, created and upgraded on first use in the browser
  // process; never null; open when the file could be opened, never in a renderer.
  sql::Database* GetSysDatabase();
  // The current user's database "<id>.db", opened on first use after a user id > 0 is set;
  // never null; open when a user is set and the file could be opened. The browser process
  // creates and upgrades the file; a renderer (the page's process) opens only an existing file,
  // as it is, and only while the user is logged in.
  sql::Database* GetUserDatabase();
  // Closes the current user's database (a renderer's logout); the next use opens it again.
  void CloseUserDatabase();
  // Why the last opening of the file failed (ANSI; a file without room names the disk as
  // CannotWriteText does); "" when the file is open or was not tried. An opening whose schema
  // could not be made and committed whole keeps the connection closed, and the next call tries
  // again.
  std::string GetSysDatabaseFailure();
  std::string GetUserDatabaseFailure();

  // ---- Result list records (vbx_runner_resultlist.cc) ----
  // Open tasks not yet ended; -1 without a user.
  int GetTaskListNum();
  // Open tasks that have ended; -1 without a user.
  int GetTaskHistoryListNum();
  // Both counts; true when they were read.
  bool GetTaskListNum(int& current, int& ended);
  // Free-practice results of one day (YYYYMMDD): their number and average score.
  bool GetDayPracticeScore(int& count, double& average, const std::string& day_prefix);
  // [{"id":..,"isUploaded":..,"isUploadedWav":..},...] for the task's result rows; "[]" when none.
  std::string GetTaskUploadStatus(int task_id);

  // ---- Saving exercise and test scores (vbx_runner_scores.cc) ----
  // A rewritten row answers the page's resultUuid, which may be "": `written` tells a failure apart.
  std::string SaveTingShuoScore(const std::string& result_uuid, int obj_id, int unit_id, int type,
                                int action_type, double fraction, int state, int file_no, bool* written = nullptr);
  std::string SaveTingShuoTestScore(const std::string& result_uuid, int obj_id, int unit_id, int type,
                                    int action_type, double fraction, int state, int file_no);
  std::string SaveEvalScore(const std::string& result_uuid, int obj_id, int unit_id, int type, int action_type,
                            double fraction, int state, int file_no);
  std::string SaveKydsEvalScore(const std::string& result_uuid, int obj_id, int unit_id, int type,
                                int action_type, double fraction, int state, int file_no,
                                const std::string& service_url);
  std::string SaveEvalScoreEx(const std::string& result_uuid, int obj_id, int unit_id, int type,
                              int action_type, double fraction, int state, int file_no,
                              const std::string& send_data);
  std::string SaveZyRoktScore(const std::string& result_uuid, int obj_id, int unit_id, int type,
                              int action_type, double fraction, int state, int file_no);
  bool SaveZyRoktRecordId(int obj_id, int unit_id, int type, int action_type, int record_id);
  // "" both when the row was rewritten and when nothing could be written: `written` tells them apart.
  std::string SaveKaTongScore(const std::string& result_uuid, int obj_id, int unit_id, int type,
                              int action_type, double fraction, int state, int file_no,
                              const std::string& send_data, bool* written = nullptr);
  // The test saves answer the page's resultUuid or the one made, whether or not the row was
  // written: `written` tells.
  std::string SaveListenTestScore(const std::string& result_uuid, int task_id, int action_type,
                                  const std::string& relation_id, double score, const std::string& answers,
                                  int type, bool* written = nullptr);
  std::string SaveDanyuanListenTestScore(const std::string& result_uuid, int task_id, int action_type,
                                         const std::string& relation_id, double score,
                                         const std::string& answers, int type, bool* written = nullptr);
  std::string SaveZhuanxiangTestScore(const std::string& result_uuid, int unit_id, int state,
                                      const std::string& relation_id, double score, const std::string& answers,
                                      int type, bool* written = nullptr);
  std::string SaveTaotiScore(const std::string& result_uuid, int task_id, double fraction,
                             const std::string& send_data, int unit_id, int type, int action_type,
                             bool* written = nullptr);
  std::string SaveQytkScore(const std::string& result_uuid, int obj_id, int unit_id, int type, int action_type,
                            double fraction, int state, int file_no, const std::string& send_data);

  // ---- Picture-book page records (vbx_runner_picturebook.cc) ----
  // Stores one scored page of a picture book with its recording folder and upload name, then
  // deletes the page's previous recording folder. False when the row was not stored: a record
  // folder that is no plain name, a closed database, a missing table, a refused write.
  bool SaveTupaScore(int page_id, int book_id, int user_id, double score, const std::string& record_file,
                     const std::string& create_time, int pronunciation, int fluency, int integrity, int rhythm,
                     int level);
  // Deletes every submitted record, then marks the user's records of the book and level submitted;
  // level 5 also removes their recording folders. False when the database could not be read or
  // the transaction failed (it is rolled back); true without changes when the table is missing.
  bool SubmitTupaScoreRecord(int book_id, int level);
  // A homework page's intermediate score (as given) under the task as book and the action type as
  // level; the task's result rows with a record id of that action type are deleted first. False
  // for a record file that is no plain folder name, a closed database or a failed step.
  bool SaveTupaScoreTmpData(int page_id, int task_id, int action_type, double score, const std::string& record_file);

  // ---- Result texts of listening-and-speaking units and essays (vbx_runner_resulttexts.cc) ----
  // The page's answer as the result text of the unit's first result row of the task (types 21 and
  // 22 become local again). True also when there is no such row; false when nothing could be written.
  bool SaveTingShuoData(int task_id, int unit_id, int unit_type, const std::string& answer);
  // The essay (compact JSON) as the task unit's local result of type 71, rewritten while it is local.
  bool SaveCompositionCorrectionRecord(int task_id, int unit_id, const std::string& essay);

  // ---- Catalog sync timestamps (vbx_runner_timestamps.cc) ----
  // Each catalog's stamp of its last complete synchronisation, "" when none; a set never inserts a row.
  std::string GetBookExerciseTimeStamp();
  void SetBookExerciseTimeStamp(const std::string& stamp);
  std::string GetPartAbcCatalogTimeStamp();
  void SetPartAbcCatalogTimeStamp(const std::string& stamp);
  std::string GetTestCatalogTimeStamp();
  void SetTestCatalogTimeStamp(const std::string& stamp);
  std::string GetTestHistoryTimeStamp();
  void SetTestHistoryTimeStamp(const std::string& stamp);
  std::string GetFilmTrackCatalogTimeStamp();
  void SetFilmTrackCatalogTimeStamp(const std::string& stamp);

  // ---- Current book selections (vbx_runner_books.cc) ----
  // Book ids are 32-bit; 0 or less means that no book is chosen. Sets answer true when the user's row was updated.
  int GetUserCurBook();
  std::string GetUserCurBookName();
  bool SetUserCurBook(int book_id, const std::string& book_name);
  bool SetUserCurBookId(int book_id);
  int GetUserCurBookExt();
  int GetUserCurBookNameExt(std::string& book_name);
  bool SetUserCurBookExt(int book_id, const std::string& book_name);
  bool SetUserCurBookExtId(int book_id);
  int GetUserCurBookPhonics();
  int GetUserCurBookPhonicsInfo(std::string& book_name, std::string& pic_url);
  bool SetUserCurBookPhonics(int book_id, const std::string& book_name, const std::string& pic_url);
  bool SetUserCurBookPhonicsId(int book_id);
  int GetUserCurBookExercise();
  int GetUserCurBookExerciseName(std::string& book_name);
  bool SetUserCurBookExercise(int book_id, const std::string& book_name);
  bool SetUserCurBookExerciseId(int book_id);

  // ---- Clearing a user's data (vbx_runner_clear.cc) ----
  // Empties the user's records and the shared catalogs, deletes the downloaded packages; stops at the
  // first failure and answers whether every step succeeded.
  bool ClearResourceAndRecord();

  // ---- Unit content map and task remarks (vbx_runner_unitmap.cc) ----
  // Rebuilds the map from the user's catalogs; true when the database was open and every source was read.
  bool LoadUnitTypeContentMap();
  // Copies the unit's name and zip file when the map knows (unit id, unit type); otherwise leaves them.
  bool FindUnitTypeContent(int unit_id, int unit_type, std::string& unit_name, std::string& zip_file);
  // The same lookup giving the unit's name and its content text.
  bool GetUnitTypeContent(int unit_id, int unit_type, std::string& unit_name, std::string& content);
  // The task's remark text, "" when none.
  std::string GetTaskRemark(int task_id);

  // ---- Part-ABC and test catalogs by grade, unit navigation (vbx_runner_catalogs.cc) ----
  // Neighbours, saved result and list.xml of a part-ABC unit as JSON; "" when the package cannot be read.
  std::string GetPartAbcUnitInfo(int obj_id, int unit_id, int unit_type, const std::string& grade_code);
  // Name, neighbours, saved result and units of a test as JSON; "" when the catalog read fails.
  std::string GetTestUnitInfo(int obj_id, int test_id, const std::string& grade_code);

  // ---- Initialisation items (vbx_runner_inititems.cc) ----
  bool GetMenuString(std::string& menu);
  void SetMenuString(const std::string& menu);
  int AddTrainSpecial(int unit_id, int done_num);
  bool AlreadyShowAnswerTips();
  bool IsShowListentestTips();
  bool AlreadyShowListentestTips();
  bool IsShowTestHistoryTips();
  bool AlreadyShowTestHistoryTips();
  bool IsShowTestVoiceTips();
  bool AlreadyShowTestVoiceTips();
  bool AlreadyShowQytkOperationTip();
  bool AlreadyOnceExitTest(int test_id, int paper_id);
  bool IsShowTestingJump(int test_id);
  bool AlreadyTestingOnce(int test_id);
  bool IsShowPrizeNewIcon();
  bool AlreadyShowPrizeNewIcon();
  bool IsUserJoined(int activity_id, int stage_id);
  bool SetUserJoined(int activity_id, int stage_id);

  // ---- Notices, points and activity stages (vbx_runner_notices.cc) ----
  // Unread notices not deleted; 0 without a user database or on a failed read.
  int GetUnreadNoticeCount();
  // Marks the first notice of the id read; false when none or the write failed.
  bool SetReadNotice(int msg_id);
  // Points earned locally and not yet sent for one item: 0.5 per level-1 and 1 per level-2
  // row of vbx_integrationvaluerecord; 0 without a user database.
  double GetPendingIntegrationValue(int action_type, int64_t relation_id);
  // The points value shown: the first stored value of the item, which the points download stored
  // with the pending points already added, or the pending points where no value is stored (the
  // service did not list the item); 0 without a user database or on a database exception.
  double GetIntegrationValue(int action_type, int relation_id);
  // Adds one local award row (not uploaded); false without the table or on a failed insert.
  bool SaveIntegrationValue(int action_type, int relation_id, int level, double fraction);
  // Whether the stage is in the user's activity list; `same_city` is set on every call (true
  // when the stage is open to the user's city, as for the home list), `event_page` and `url`
  // only when the stage is known.
  bool HasActivityEx(int activity_id, int stage_id, bool& same_city, bool& event_page, std::string& url);
  bool HasActivity(int activity_id, int stage_id, bool& same_city);
  // The stage ids of the activity-list rows open to the user's city (cityId "all", the city, or
  // a comma list holding it), in table order; nothing when the database is closed or the read
  // failed. A database exception passes to the caller.
  std::optional<std::vector<int>> GetOpenActivityStageIds();
  // The number of new question-bank tests the service reports, through the counter the web
  // layer installs (the runner sits below it); 0 without one. Blocks for the request.
  void SetNewTestCounter(std::function<int(VbxRunner&)> counter);
  int GetQytkListNum();
  // Hands the task in: its results become ready to post, the task submitted and, the first
  // time, its points awarded. A task with fewer results than units is refused with a message
  // for the student; other failures leave `message` as it is.
  bool SubmitTask(int task_id, std::string& message);
  // Marks the stage's results ready to post; false only when the database failed.
  bool SubmitActivityTask(int activity_id, int stage_id, int res_group_id);
  // ---- Test scores and answer sheets of tests and tasks (vbx_runner_answers.cc) ----
  // A finished test's score row; a kept score earns the exam points once the row is stored. The
  // flagged id: bit 31 or no flag, a test id whose paper is looked up; bit 30, an activity test
  // (paper 0). A test whose paper is not found keeps its id as paper id, without flag bits.
  bool SendEvaluationScore(int flagged_test_id, double paper_score, double eval_score,
                           const std::string& eval_score_detail, const std::string& report_content);
  // A complete score row, stored and submitted at once through the submitter: true when the
  // service took it (the row is then marked uploaded).
  bool SendEvaluationScoreEx(int test_id, int paper_id, double paper_score, double eval_score,
                             const std::string& eval_score_detail, const std::string& report_content,
                             const std::string& result_content, const std::string& answer);
  // The sheet goes onto the test's one score row that has none yet (a non-empty answer only) and
  // the test is submitted: true when the service took it. Without such a row, true when the sheet
  // was attached and submitted before. Blocks its caller for the request.
  bool UpdateAnswerStr(int test_id, int paper_id, const std::string& answer, const std::string& result_content);
  // Submits a finished test through the submitter; on acceptance logs it and sets the
  // test-score flag.
  bool SubmitTestResult(int paper_id, double paper_score, double eval_score, const std::string& detail,
                        const std::string& result_content, const std::string& report_content, int test_id);
  // Gives the newest unanswered activity-test row of the test the paper and answer sheet, for the
  // companion to submit; false unless exactly one such row was written.
  bool UpdateAnswerStrByActivity(int test_id, int paper_id, const std::string& answer,
                                 const std::string& result_content);
  // Writes the task unit's answer row (one per task and unit); unless `report_empty`, the unit's
  // unanswered activity-test row hands over its report and is marked deleted.
  bool UpdateAnswerStrByTask(int task_id, int unit_id, int unit_type, int action_type, double paper_score,
                             double eval_score, const std::string& eval_score_detail, const std::string& answer,
                             const std::string& result_content, bool report_empty);
  bool AddTaskAnswerStr(int task_id, int unit_id, int unit_type, int action_type, double paper_score,
                        double eval_score, const std::string& answer);
  // The two hosts of the activity event pages ("https://" and "http://" ones).
  void SetActivityEventHosts(const std::string& https_host, const std::string& http_host);
  // True when the address holds either event-page prefix ("https://" or "http://" + host +
  // "/vbxGate/event/?eventCode=") anywhere.
  bool IsActivityEventPage(const std::string& url);

  // ---- Resource library items per grade (vbx_runner_libraries.cc) ----
  // Libraries of the user's grade never downloaded, and items needing a download, as JSON arrays.
  std::string GetNeedDownloadLstLibsInfo();
  std::string GetNeedDownloadLexLibsInfo();
  std::string GetNeedDownloadGramLibsInfo();
  std::string GetNeedDownloadLstItemsInfo();
  std::string GetNeedDownloadLexItemsInfo();
  std::string GetNeedDownloadGramItemsInfo();
  // Current items of the downloaded libraries of the user's grade.
  int GetLstlibItemsCountForUser();
  int GetLexlibItemsCountForUser();
  int GetGramlibItemsCountForUser();
  // Raises the item's hit count; true when the item was found.
  bool HitCountLstLibItem(int item_row_id);
  bool HitCountLexLibItem(int item_row_id);
  bool HitCountGramLibItem(int item_row_id);
  // Whether the package folder (relative to "unit_zip_dl") holds the download marker.
  bool IsWordExUnitZipFileReady(const std::string& dl_zip_path);

  // ---- Login state and session flags (vbx_runner_session.cc) ----
  void SetServerUrl(const std::string& url);
  std::string GetServerUrl() const;
  void SetOssInfo(const std::string& access_id, const std::string& access_key, const std::string& bucket_name,
                  const std::string& host);
  OssInfo GetOssInfo() const;
  // Replaces the account with the three or four "@" pieces of the text; any other text keeps it.
  void SetOssInfoText(const std::string& text);
  // The object-storage host when it is set, else the service base address.
  std::string GetResourceHost() const;
  void SetCurUserGradeName(const std::string& grade_name);
  std::string GetCurUserGradeName() const;
  void SetBookListSynced(bool value) { book_list_synced_.store(value); }
  bool IsBookListSynced() const { return book_list_synced_.load(); }
  void SetListenLibChecked(bool value) { listen_lib_checked_.store(value); }
  bool IsListenLibChecked() const { return listen_lib_checked_.load(); }
  void SetLexiconLibChecked(bool value) { lexicon_lib_checked_.store(value); }
  bool IsLexiconLibChecked() const { return lexicon_lib_checked_.load(); }
  void SetGrammarLibChecked(bool value) { grammar_lib_checked_.store(value); }
  bool IsGrammarLibChecked() const { return grammar_lib_checked_.load(); }

  // ---- Unit-package state (vbx_runner_unitzip.cc) ----
  // Types 0 and 1 are always ready; others when the map holds a ready entry.
  bool IsUnitZipFileReady(int unit_type, int unit_id);
  void ClearUnitZipFileMap();
  // Records a completed package; an entry already present stays.
  void AddUnitZipFile(int unit_type, int unit_id);
  // A renderer's download of the unit's package begins: the unit is entered as not ready (an
  // entry already present stays).
  void BeginUnitZipDownload(int unit_type, int unit_id);
  // A report of that download: "VBX_OK" makes the unit ready (a film unit of id < 0 leaves the
  // map), "VBX_ERROR" removes it, any other text sets its progress (the leading digits).
  void OnUnitZipDownloadReport(int unit_type, int unit_id, const std::string& status);
  // Whether the file of that name (its last path part) is in "film_wav_dl".
  bool IsDubbingFileReady(const std::string& file_name);

  // ---- Memory share and runner flags (vbx_runner_flags.cc) ----
  // The second service base address ("ApiUrl").
  void SetApiUrl(const std::string& url);
  std::string GetApiUrl() const;
  // The activity-server base address ("ActUrl").
  void SetActUrl(const std::string& url);
  std::string GetActUrl() const;
  // The study-log endpoint ("StudyLogUrl").
  void SetStudyLogUrl(const std::string& url);
  std::string GetStudyLogUrl() const;
  // The legacy list server ("LegacyListServerUrl").
  void SetLegacyListServerUrl(const std::string& url);
  std::string GetLegacyListServerUrl() const;
  // Whether the local evaluation engine has been initialised.
  bool IsLocalEngineReady() const { return local_engine_ready_.load(); }
  void SetLocalEngineReady(bool ready) { local_engine_ready_.store(ready); }
  // Makes the local engine ready through the installed service (StartupServices); the flag
  // when none is installed.
  bool EnsureLocalEngine();
  // Set by exercise pages of unit types 41 and 42 whose resources come from an outside address.
  bool IsRemoteUnitResource() const { return remote_unit_resource_.load(); }
  void SetRemoteUnitResource(bool remote) { remote_unit_resource_.store(remote); }

  // ---- Module masks, client version and system name (vbx_runner_modules.cc) ----
  // Rebuilds the user-module map from "id@mask" items (the first item of an id wins); true.
  bool SetUserModuleMasks(const std::vector<std::string>& items);
  // The module's mask; 0 when the map lacks it.
  int GetUserModuleMaskByMId(const std::string& module_id);
  void ClearUserModules();
  // Real-time evaluation: the module "M_03" or "M_02" has the mask 1, or else the order type is
  // not 0.
  bool IsRealTimeEvalMode();
  // The client version the service knows this build by.
  static std::string GetClientVersion();
  // The operating-system name the service expects, "unknownOperatingSystem." when unknown.
  static std::string GetOsVersionName();

  // ---- Login users and the current user (vbx_runner_users.cc) ----
  // The known users, the remembered passwords (only of users who asked for it) and the last
  // user's login name as JSON; "" when the database is closed or fails.
  std::string GetLoginInfo();
  void SetLastLoginUserId(int user_id);
  void SetUploadShowMsg(int value) { upload_show_msg_.store(value); }
  int GetUploadShowMsg() const { return upload_show_msg_.load(); }
  // The current user's profile as JSON ("{}" without a row); resets the user's book and catalog
  // stamps once per client version whose version folder is present.
  std::string GetCurUserInfo();
  void ClearCurUserPwd();
  std::string GetZipLogTimeStamp();
  void SetZipLogTimeStamp(const std::string& stamp);

  // ---- Messages to the exam guard companion (vbx_runner_exam_message.cc) ----
  // Queues the message for the companion and returns at once; a text the companion cannot take
  // is refused with a log line, a message the full queue refuses is dropped. The page's messages
  // carry its UTF-8 text; the client's evaluation logs (110) carry GBK texts.
  void SendExamMessage(int msg_id, std::string text);
  // Sends the message to the companion now, waiting at most five seconds for it; true when the
  // companion took it. A text the companion cannot take is refused with a log line.
  bool DeliverExamMessage(int msg_id, std::string text);
  // Delivers the queued message of the job (DeliverExamMessage) and removes the job.
  void DoExamMessageJob(int job_id);
  // Jobs queued or being delivered.
  size_t PendingExamMessageCount();

  // ---- Start and end of the two process roles (vbx_runner_init.cc) ----
  // What the start and the end need of the layers above the runner, installed before Init; an
  // empty function skips its step.
  using StartupServices = runner::StartupServices;
  void SetStartupServices(StartupServices services);
  // Hands a version reply to the shell's hook; nothing without one.
  void OnServerVersionInfo(int forced, const std::string& version_no, const std::string& update_url,
                           const std::string& remark);
  // Browser process: "temp" made (what an earlier run left there goes after the login's repair,
  // RepairUploadFilesOnce), the curl handle pools (handles at the first take) and the seven job
  // pools started, the pages' asks answered. The downloaded units are refreshed by
  // RefreshUnitsAtStart. Reports nothing.
  void Init(const std::string& token);
  // Renderer process: no system database, the working folders left alone, its own pools; its
  // unit-zip map is built from the folders at its first use.
  void InitRenderer(const std::string& token = std::string());
  // After Init: the units the service reports changed are deleted and the unit-zip map is rebuilt
  // from what remains (one request to the service). Runs once after each Init; every use of the
  // unit-zip map and every page road to a unit folder waits for it and runs it itself when it
  // comes first. A renderer's runner builds its map once the browser's refresh is done.
  void RefreshUnitsAtStart();
  // The same on a thread of its own (main thread only), joined by Shutdown: the browser's start
  // runs it once its window's first page is shown.
  void StartUnitRefresh();
  // Stops the pools (queued exam messages and uploads are delivered first), curl, libmagic, the
  // databases and the engines' sessions.
  void Shutdown();
  void ShutdownRenderer();
  // The libmagic handle with the system's database, opened at the first call (null when
  // libmagic gives none): no start waits for libmagic and its database.
  void* MagicHandle();
  void SetIflytekLoggedIn(bool on) { iflytek_logged_in_.store(on); }
  bool IsIflytekLoggedIn() const { return iflytek_logged_in_.load(); }

  // ---- What a page's process asks the browser process (vbx_runner_asks.cc) ----
  // The browser process owns the state both processes would otherwise cache (the system rows, the
  // upload queue, the synced flags and its unit map); a page's process asks it for these.
  enum class BrowserAsk : uint64_t {
    kNextUploadResultWav = 1,  // finished -> the next upload name
    kNextUploadResultWavJson,  // upload id, finished -> the JSON answer
    kClearResourceAndRecord,   // -> "1" or "0"
    kSetUserCurBook,           // book id -> "1" or "0"
    kSetUserCurBookExt,
    kSetUserCurBookPhonics,
    kSetUserCurBookExercise,
    kGetUserCurBook,  // -> the book id in decimal
    kGetUserCurBookExt,
    kGetUserCurBookPhonics,
    kGetUserCurBookExercise,
    kUserLogout,  // -> "1"
    kAwaitUnitRefresh,  // -> "1" once the start's refresh of the downloaded units is done
  };
  // Browser process: answers the asks of the pages of this application folder on a thread of its
  // own until StopAnsweringPages; false when the endpoint could not be made.
  bool StartAnsweringPages();
  void StopAnsweringPages();
  // Page process: the browser process's answer, nullopt when none answers.
  std::optional<std::string> AskBrowser(BrowserAsk ask, const std::vector<std::string>& args = {});

  // ---- Job pools (vbx_runner_jobs.cc) ----
  // 1, 2, 3 ... over the process and all pools.
  static int NextJobId();
  // Each add files a record for the function and queues it; false when the pool refused it (no
  // record stays). The job finds its record by id and removes it when done.
  bool AddUploadJob(const std::string& message_name, JobBrowser browser, JobFunction function, int user_id,
                    const std::string& uuid, const std::wstring& file_text, const std::string& local_path,
                    int upload_id, const path::FsPath& local_file = {});
  bool AddUzfDownloadJob(const std::string& message_name, JobBrowser browser, JobFunction function, int unit_type,
                         int unit_id, const std::string& remote_path, const std::string& paras_ext);
  bool AddEvalJob(const std::string& message_name, JobBrowser browser, JobFunction function, int unit_type,
                  int unit_id, const std::string& record_name, const std::string& rec_key);
  bool AddEvalJobEx(const std::string& message_name, JobBrowser browser, JobFunction function, int unit_type,
                    int unit_id, const std::string& record_name, const std::string& rec_key, int eval_model,
                    int task_id, int action_type);
  bool AddEvalJobFull(const std::string& message_name, JobBrowser browser, JobFunction function, int unit_type,
                      int unit_id, const std::string& record_name, const std::string& rec_key, int eval_model,
                      int task_id, int action_type, int priority, int question_id, int part_id,
                      const std::string& keypoints, const std::string& keypoints_weight,
                      const std::string& negative_ref_text, const std::string& negative_keypoints, int score_type);
  bool AddRecordingJob(const std::string& message_name, JobBrowser browser, JobFunction function,
                       const std::string& reply_tag, int echo_value, double seconds);
  bool AddRecordPostJob(const std::string& message_name, JobBrowser browser, JobFunction function,
                        const std::string& files, int unit_type, int unit_id, float delay, int first_in_unit,
                        int second_in_dubbing);
  bool AddRecordPostJobEx(const std::string& message_name, JobBrowser browser, JobFunction function,
                          const std::string& files, const std::string& activity_name, float delay,
                          int first_in_unit, int second_in_dubbing);
  bool AddExamMessageJob(const std::string& message_name, JobBrowser browser, JobFunction function, int msg_id,
                         const std::string& text);
  bool AddIfcDownloadJob(JobFunction function, int request_number, const std::string& url);
  UploadJobRecord* FindUploadJob(int job_id) { return upload_jobs_.Find(job_id); }
  UzfDownloadJobRecord* FindUzfDownloadJob(int job_id) { return uzf_jobs_.Find(job_id); }
  EvalJobRecord* FindEvalJob(int job_id) { return eval_jobs_.Find(job_id); }
  RecordingJobRecord* FindRecordingJob(int job_id) { return recording_jobs_.Find(job_id); }
  RecordPostJobRecord* FindRecordPostJob(int job_id) { return record_post_jobs_.Find(job_id); }
  ExamMessageJobRecord* FindExamMessageJob(int job_id) { return exam_jobs_.Find(job_id); }
  IfcDownloadJobRecord* FindIfcDownloadJob(int job_id) { return ifc_jobs_.Find(job_id); }
  void RemoveUploadJob(int job_id) { upload_jobs_.Remove(job_id); }
  void RemoveUzfDownloadJob(int job_id) { uzf_jobs_.Remove(job_id); }
  void RemoveEvalJob(int job_id) { eval_jobs_.Remove(job_id); }
  void RemoveRecordingJob(int job_id) { recording_jobs_.Remove(job_id); }
  void RemoveRecordPostJob(int job_id) { record_post_jobs_.Remove(job_id); }
  void RemoveExamMessageJob(int job_id) { exam_jobs_.Remove(job_id); }
  void RemoveIfcDownloadJob(int job_id) { ifc_jobs_.Remove(job_id); }
  // Handles of the download and upload pools; null when none is free or the pool does not run.
  CURL* GetUploadCurlHandle() { return upload_jobs_.AcquireCurl(); }
  bool ReleaseUploadCurlHandle(CURL* handle) { return upload_jobs_.ReleaseCurl(handle); }
  CURL* GetUzfCurlHandle() { return uzf_jobs_.AcquireCurl(); }
  bool ReleaseUzfCurlHandle(CURL* handle) { return uzf_jobs_.ReleaseCurl(handle); }
  CURL* GetIfcCurlHandle() { return ifc_jobs_.AcquireCurl(); }
  // False before the start and after the shutdown of the interface-cache pool.
  bool IsIfcDownloadPoolRunning() { return ifc_jobs_.IsStarted(); }
  bool ReleaseIfcCurlHandle(CURL* handle) { return ifc_jobs_.ReleaseCurl(handle); }

  // ---- Temporary data hand-off through "temp" (vbx_runner_tempdata.cc) ----
  // Writes the text as UTF-8 into a new file "temp/<uuid>.data" and returns the uuid; "" when the
  // file could not be made or written whole (no file is left then), which the reader of the
  // message takes for missing audio.
  std::string WriteTempDataFile(const std::wstring& text);
  // The text of the uuid's file, "" when there is none.
  std::wstring ReadTempDataFile(const std::string& uuid);

  // ---- Runner stores (vbx_runner_stores.cc) ----
  void SetVersion(const std::string& version);
  std::string GetVersion() const;
  void SetOnline(bool online);
  bool IsOnline();
  void SetCloudEvalFailCount(int count) { cloud_eval_fail_count_.store(count); }
  int GetCloudEvalFailCount() const { return cloud_eval_fail_count_.load(); }
  // One more failed cloud evaluation (the new count), and the reset after a success (the old).
  int AddCloudEvalFailure() { return cloud_eval_fail_count_.fetch_add(1) + 1; }
  int ResetCloudEvalFailCount() { return cloud_eval_fail_count_.exchange(0); }
  // The reset in one step when the count is `threshold` or more: the count cleared, 0 when it was
  // below (a failure counted meanwhile is never lost to the reset).
  int ResetCloudEvalFailCountFrom(int threshold) {
    int count = cloud_eval_fail_count_.load();
    while (count >= threshold)
      if (cloud_eval_fail_count_.compare_exchange_weak(count, 0)) return count;
    return 0;
  }
  // Engine results: the callback stores the text before it sets the flag.
  void SetSonaloResultReady(bool ready) { sonalo_result_ready_.store(ready); }
  bool IsSonaloResultReady() const { return sonalo_result_ready_.load(); }
  void SetSonaloResult(const std::string& result);
  std::string GetSonaloResult();
  // The engine-A wrapper of this runner: made by `make` on first use, deleted with the runner
  // after its pools have stopped.
  using SonaloWrapperMaker = std::shared_ptr<SonaloEvaluationWrapper> (*)(VbxRunner& runner);
  std::shared_ptr<SonaloEvaluationWrapper> GetSonaloWrapper(SonaloWrapperMaker make);
  void SetTrelvResultReady(bool ready) { trelv_result_ready_.store(ready); }
  bool IsTrelvResultReady() const { return trelv_result_ready_.load(); }
  void SetTrelvResult(const std::string& result);
  std::string GetTrelvResult();
  // Lesson texts of a unit as the exercise pages render them. A list is replaced whole under the
  // lock; a reader gets its own copy, so a later render never invalidates it.
  void SetUnitContentList(int unitId, int unitType, std::vector<LessonUnitText> list);
  std::vector<LessonUnitText> GetUnitContentList(int unitId, int unitType);
  // Activity page data of the service's replies.
  void SetActivityStageJson(const std::string& text);
  std::string GetActivityStageJson();
  void SetLessonPartListJson(const std::string& text);
  std::string GetLessonPartListJson();
  void SetActivityResUrl(const std::string& text);
  std::string GetActivityResUrl();
  void SetActivityResultUrl(const std::string& text);
  std::string GetActivityResultUrl();
  void SetActivityResultUpdateUrl(const std::string& text);
  std::string GetActivityResultUpdateUrl();
  void SetActivityStageCacheQueryUrl(const std::string& text);
  std::string GetActivityStageCacheQueryUrl();
  void SetActivityStageCacheUrl(const std::string& text);
  std::string GetActivityStageCacheUrl();
  void SetActivityLimitDurationPopUrl(const std::string& text);
  std::string GetActivityLimitDurationPopUrl();
  void SetActivityEventCode(const std::string& text);
  std::string GetActivityEventCode();
  void SetActivityNoticePage(const std::string& text);
  std::string GetActivityNoticePage();
  void SetActivityRankPage(const std::string& text);
  std::string GetActivityRankPage();
  void SetActivityRulePage(const std::string& text);
  std::string GetActivityRulePage();
  void SetActivityScoreListPage(const std::string& text);
  std::string GetActivityScoreListPage();
  void SetActivityEventId(int value) { activity_event_id_.store(value); }
  int GetActivityEventId() const { return activity_event_id_.load(); }
  void SetActivityDisplayRecord(int value) { activity_display_record_.store(value); }
  int GetActivityDisplayRecord() const { return activity_display_record_.load(); }
  void SetActivityCheckTrainInfo(int value) { activity_check_train_info_.store(value); }
  int GetActivityCheckTrainInfo() const { return activity_check_train_info_.load(); }
  // Version information of the last version check.
  void SetUpdateInfo(bool has_new_version, const std::string& version_no, const std::string& version_remark);
  bool HasNewVersion() const { return has_new_version_.load(); }
  // {"versionNo":"..","versionRemark":".."}, compact.
  std::string GetNewVersionInfo();
  // Starts the update layer's check without user interface when a new version is known.
  void CheckUpdateWithoutUi();
  // Decodes the MP3 file into a 16-bit PCM WAV file, one file at a time in the process: 0 on
  // success, the decoder's failure code otherwise, -1 when the decoder threw.
  int DecodeMp3ToWav(const std::string& mp3_path, const std::string& wav_path);
  int DecodeMp3ToWav(const path::FsPath& mp3_path, const path::FsPath& wav_path);
  // Caches other parts of the client fill and read; fn runs with the runner-values lock held, so
  // that a walk never meets a refill.
  using SharedCaches = runner::SharedCaches;
  template <typename Fn>
  decltype(auto) WithSharedCaches(Fn&& fn) {
    CAutoLock guard(&runner_values_lock_);
    return fn(shared_caches_);
  }
  // The pending uploads (result key to upload data), under the upload-list lock.
  template <typename Fn>
  decltype(auto) WithResultWavDatas(Fn&& fn) {
    CAutoLock guard(&upload_list_lock_);
    return fn(resultWavDatas_map_);
  }
  // Runs fn as the one media-mixing run of the process at a time.
  template <typename Fn>
  decltype(auto) WithMediaMixingLock(Fn&& fn) {
    CAutoLock guard(&media_mixing_lock_);
    return fn();
  }
  // Whether the dubbing parameter lists wait for their refresh of this program run (set when
  // the runner is made, cleared by the synchronisation pass that refreshed them).
  void SetDubParamsPending(bool value) { dub_params_pending_.store(value); }
  bool IsDubParamsPending() const { return dub_params_pending_.load(); }
  void SetFirstResultSync(bool value) { first_result_sync_.store(value); }
  bool IsFirstResultSync() const { return first_result_sync_.load(); }
  // ---- Recordings prepared for upload (vbx_runner_wavsave.cc) ----
  // The result's recordings (or blank.mp3) as MP3 files of its upload folder, and sendData into
  // its row (TaskWavSaveEx also clears isLocalOnly). True when the row was written and every
  // recording found was encoded.
  bool TaskWavSave(std::string resultUuid, int enabled, const std::string& sendData);
  bool TaskWavSaveEx(std::string resultUuid, int enabled, const std::string& sendData);
  // The picture-book page's recording of the user as its upload file; true when a file was made.
  bool TupaWavSave(int bookId, int pageId, int level);

  // ---- Recordings mixed into package videos (vbx_runner_mixing.cc) ----
  // The recording ("temp/<name>.wav", encoded first, or "film_wav_dl/<name>.mp3") mixed with the
  // package's background sound under its clip into "temp/<new id>.mp4|.webm"; audio and video
  // name the package's files (both read from the package when one is empty). Answers
  // "vbxapp://webapps/temp/<id>.<ext>@<id>" (the activity form without "@<id>") and sets video
  // to the id; "" on any failure. One mix at a time.
  std::string MixedMp3ToMp4(int unitId, int type, const std::string& recording, std::string audio,
                            std::string& video);
  std::string ActivityMixedMp3ToMp4(int unused, const std::string& activityId, const std::string& recording,
                                    std::string audio, std::string& video);

  // ---- Dubbing progress, tracks and publication (vbx_runner_dubbing.cc) ----
  // A dubbing result for the service (the web layer's dubbing-result request).
  struct DubResult {
    std::string serverUrl;
    std::string sessionKey;
    int cartoonId = 0;
    std::string resultUUID;
    int publicType = 0;
    std::string publicName;
    float score = 0;
    std::string taskTime;
    std::string videoUrl;
    std::string paramData;
    std::string scoreDetail;
  };
  // Posts the result; true when the service accepted it, data then holds its "data" text. Runs
  // without any runner lock held. Installed by the web layer; without one nothing is posted.
  using DubResultPoster = std::function<bool(const DubResult& result, std::string& data)>;
  void SetDubResultPoster(DubResultPoster poster);
  // Through the installed poster; false without one.
  bool PostDubResult(const DubResult& result, std::string& data);
  // The progress of a dubbing under way, one row per unit, type, object and paramData.
  bool DubSaveTempData(int unitId, const std::string& resultUuid, const std::string& unitType, int objId,
                       int actionType, const std::string& detailList, const std::string& paramData,
                       const std::string& role);
  // The mixed video "temp/<resultUuid>.mp4" (or blank.mp4) staged and kept as
  // "<resultUuid>@<user>@<mp4File>.mp4", and the user's track row of the unit for the contest
  // (98), homework (96, posted at once for type 96: the service's data text is answered) or
  // publication (99, posted for 97 to 99). mp4File has five non-empty "@" parts.
  bool SaveNewKydsMyDubbingData(int unitId, const std::string& resultUuid, const std::string& publicName,
                                int publicType, const std::string& mp4File, float fraction,
                                const std::string& paramData, const std::string& serviceUrl);
  // written (when given) tells whether the row was written: "" is also the answer of a row
  // written without a post.
  std::string SaveMyDubbingDataZy(int unitId, const std::string& resultUuid, const std::string& publicName,
                                  int publicType, const std::string& mp4File, float fraction,
                                  const std::string& paramData, bool* written = nullptr);
  bool SaveMyDubbingData(int unitId, const std::string& resultUuid, const std::string& publicName, int publicType,
                         const std::string& mp4File, float fraction, const std::string& paramData);
  // A dubbing recording: "temp/<key>.wav" encoded (Publish) or "temp/<key>.mp3" copied (Zuoye,
  // which also writes the homework result's sendData), key being the media text's second part.
  bool PublishDubbingData(int unitId, const std::string& publicName, int publicType, const std::string& mp3File,
                          float fraction);
  bool ZuoyeDubbingData(int unitId, const std::string& publicName, int publicType, const std::string& mp3File,
                        float fraction, std::string resultUuid);
  // Public type and name of the user's track row of the unit; false without a row.
  bool UpdatePublishDubbingData(int unitId, const std::string& publicName, int publicType);
  // A sentence-by-sentence dubbing: each sentence's recording staged, one new-flow row added.
  // False for parameters that are not a JSON object, a closed database or an SQL error.
  bool SaveMyDubbingAudio(const std::string& parameters);
  // Posts the new-flow row of the commit id; true when it was found, posted (types 96 to 99)
  // and accepted, data then holding the service's data text.
  bool CommitMyDubbingResult(const std::string& commitId, std::string& data);

  // ---- Upload queue (vbx_runner_uploads.cc) ----
  // Rebuilds the queue of prepared recordings from the user's rows and registers a progress row
  // for every file without one. Always true.
  bool LoadUploadJobs();
  // Puts right what a kill or a failed save left in the upload folders of the current user (run at
  // the login and by the first load of each user's queue, see RepairUploadFilesOnce), under the
  // upload files' lock: scratch files nobody writes removed; an item whose file is missing (ENOENT
  // in a folder that was read) made again from its recording or kept copy, else taken off its row
  // (logged) so that the queue steps past it; files of the user that no row and no open upload
  // record names, older than this process, removed. False when the rows could not be read or a
  // file's presence could not be told (then no row changes and no file is removed), and when a
  // file could not be made again (its item stays): the repair runs again later. Without wait, a
  // user file another process is using fails the repair at once instead of after the busy time.
  bool RepairUploadFiles(bool wait = true);
  // RepairUploadFiles unless the current user's folders were put right already in this process;
  // after the first success, what an earlier run left in "temp" is removed.
  void RepairUploadFilesOnce(bool wait = true);
  // The lock of the upload folders' files: every save that writes them and the repair hold it.
  CLock& UploadFilesLock() { return upload_files_lock_; }
  // Reports the uploaded file (an upload name or empty) and names the next one ("" when none).
  // The finished file is deleted only while the database is open.
  std::string GetNextUploadResultWav(const std::string& finished);
  // The same, answered as {"uploadid":n,"nextresultwav":"name" } with the next file's row id.
  std::string GetNextUploadResultWavJson(int uploadId, const std::string& finished);
  // An upload job's row (vbx_uploadrecord _ID == upload_id, not yet reported): uploadStatus 1,
  // the bytes sent and the speed in bytes per second. Nothing for id 0 or a closed database.
  void SetUploadProgress(int upload_id, int64_t uploaded, int64_t speed);
  // Whether anything waits for upload.
  bool HasUploadJobs();
  // True when every upload row has finished (uploadStatus 3); false when one has not or the rows
  // could not be read.
  bool AllUploadRecordsFinished();
  // The progress report of the open upload rows; true when files still wait.
  bool HasUploadJobsJson(std::string& json);
  // Whether the service answers; asked by a load before queueing exam and dubbing results.
  // Installed by the web layer; without one the service counts as not reachable.
  void SetUploadOnlineCheck(std::function<bool()> check);

  // Whether a test score was uploaded.
  void SetUploadTestScore(bool uploaded) { upload_test_score_.store(uploaded); }
  bool IsUploadTestScore() const { return upload_test_score_.load(); }

  // ---- Contest and paper submissions (vbx_runner_submissions.cc) ----
  // What one submission asks of the service (runner/submission_types.h); the web layer, installed
  // as the submitter, builds the request of its kind on `address` and posts it.
  using Submission = runner::Submission;
  using SubmissionRequest = runner::SubmissionRequest;
  using SubmissionReply = runner::SubmissionReply;
  using Submitter = std::function<SubmissionReply(const SubmissionRequest&)>;
  // Without a submitter every submission counts as a failed transfer.
  void SetSubmitter(Submitter submitter);
  // Runs the installed submitter, outside any runner lock.
  SubmissionReply Submit(const SubmissionRequest& request);
  // The hand-in of a set paper: the reply's "queryCode" when it was accepted, else ""; whether
  // the service took it in `accepted` (an accepted reply may hold no code).
  std::string SendTaotiHandInPaper(const std::string& paperId, const std::string& answer, bool* accepted = nullptr);
  // A contest stage's cache and result: posted to the stage's address, then a row of
  // vbx_resultlist (objId the negated stage id) records it posted or ready to post again
  // (state 1097 or 1098). The service's "msg" when it refused the post, else "".
  std::string SendKydsStageCacheEx(int eventId, int stageId, const std::string& uuid, double userScore,
                                   const std::string& stageDetail);
  std::string SendKydsResultEx(int eventId, int stageId, const std::string& uuid, double userScore,
                               const std::string& stageDetail);
  bool SendKydsResultUpdateEx(const std::string& resultUpdate);
  // Paper results: the service's number as text for the listed paper types, "-1" otherwise
  // (with the service's "msg" in message after a refusal), "0" for a task paper that is not the
  // final file. `accepted` tells whether the service took the paper.
  std::string SaveTaskPaperResult(const std::string& serviceAddress, int fileNo, const std::string& content,
                                  int paperId, int paperType, std::string& message, int submitEvalMode,
                                  const std::string& paramData, bool* accepted = nullptr);
  // serviceAddress arrives DES-encrypted.
  std::string SaveEventPaperResult(const std::string& serviceAddress, int fileNo, const std::string& content,
                                   int paperId, int paperType, std::string& message, int submitEvalMode,
                                   const std::string& paramData, bool* accepted = nullptr);
  std::string SaveExamPaperResult(int fileNo, const std::string& content, int paperId, int paperType,
                                  std::string& message, int submitEvalMode, const std::string& paramData,
                                  bool* accepted = nullptr);
  std::string SavePaperResult(int fileNo, const std::string& content, int paperId, int paperType,
                              std::string& message, int submitEvalMode, bool* accepted = nullptr);

  // ---- Evaluation logs for the companion, exam message 110 (vbx_runner_evallog.cc) ----
  // Each builds the one-line JSON record of its form and queues it; true, also when the
  // companion is not running (a record too long for the companion is refused with a log line).
  bool SendEvalLog(int unitType, int unitId, std::string senId, std::string wavFileName, std::string datFileName,
                   double score, int evalType, int spendTime);
  bool SendEvalLogUnitTypeText(std::string unitType, std::string itemId, std::string wavFileName,
                               std::string datFileName, double score, int evalType, int spendTime);
  bool SendTaskEvalLog(int unitType, int unitId, std::string senId, std::string wavFileName,
                       std::string datFileName, double score, int evalType, int spendTime, int evalModel, int taskId,
                       int actionType);
  bool SendOpenEvalLog(int unitType, std::string unitId, std::string senId, std::string wavFileName,
                       std::string datFileName, double score, int evalType, int spendTime, int evalModel, int taskId,
                       int actionType, int questionType, int openEvalType, std::string recordId);
  bool SendOpenEvalLogEx(int unitType, int unitId, std::string senId, std::string wavFileName,
                         std::string datFileName, double score, int evalType, int spendTime, int evalModel,
                         int taskId, int actionType, int questionType, int openEvalType, std::string recordId,
                         int scoreType);

  // ---- Play lists of unit audio in the user's database (vbx_runner_playlists.cc) ----
  // Each answers false on a missing argument, a closed database, a missing table or an SQL error.
  bool NewPlayList(const std::string& playListId, const std::string& playListName,
                   const std::string& sourcePlayListId);
  // Replaces the list's entry of the same unit and type; the file must be in the unit's package.
  bool AddWavToPlayList(const std::string& playListId, int unitId, int type, const std::string& wavUrl);
  bool DelWavFromPlayList(int id);
  bool RenamePlayList(const std::string& playListId, const std::string& playListName);
  bool ClearPlayList(const std::string& playListId);
  bool DelPlayList(const std::string& playListId);
  // Joins files of the unit's package folder into one WAV there (see JoinWavFiles of the audio layer).
  bool JoinWavFiles(int unitId, int type, const std::vector<std::string>& files, const std::string& outputName);

  // ---- Web session: tokens, session key, user profile, service code and time, request ids,
  // score rules and evaluation configuration (vbx_runner_login.cc) ----
  // The login record: the user, session, token and profile texts, the module masks and the
  // object-storage account; the user counts as logged in.
  void ApplyLoginInfo(const LoginInfo& info);
  // The session key of the login: -1 before any login. A key of 0 is renewed first through the
  // renewer (a ping and a silent login with the saved credentials) when one is installed.
  int64_t GetSessionKey();
  void SetSessionKey(int64_t key);
  // Obtains a new session key, 0 when it cannot; runs without any runner lock held.
  using SessionKeyRenewer = runner::WebSessionState::SessionKeyRenewer;
  void SetSessionKeyRenewer(SessionKeyRenewer renewer);
  // The credentials of the last login, kept in memory only for the silent re-login.
  void SetLoginCredentials(const std::string& user_name, const std::string& password, bool remember);
  void SetVbxAccessToken(const std::string& token);
  std::string GetVbxAccessToken() const;
  void SetAccessToken(const std::string& token);
  std::string GetAccessToken() const;
  void SetLoginUuid(const std::string& uuid);
  std::string GetLoginUuid() const;
  void SetLoginSign(const std::string& sign);
  std::string GetLoginSign() const;
  // The start-up token; storing it empties the single-sign-on token, and conversely.
  void SetArgToken(const std::string& token);
  std::string GetArgToken() const;
  void ClearArgToken();
  void SetXxtToken(const std::string& token);
  std::string GetXxtToken() const;
  void ClearXxtToken();
  void SetLoggedIn(bool logged_in) { web_session_.SetLoggedIn(logged_in); }
  bool IsLoggedIn() const { return web_session_.IsLoggedIn(); }
  // A logout: the exam guard companion is told (message 2 with the user id), then ClearLogin.
  void UserLogout();
  // The logged-in flag and the start-up and single-sign-on tokens cleared; the user id, session
  // key and user texts stay.
  void ClearLogin();

  // The logged-in user's profile for the pages. The grade id is kept modulo 1000.
  void SetCurUserGradeId(int grade_id) { web_session_.SetCurUserGradeId(grade_id); }
  int GetCurUserGradeId() const { return web_session_.GetCurUserGradeId(); }
  void SetCurUserClassName(const std::string& text);
  std::string GetCurUserClassName() const;
  void SetCurUserName(const std::string& text);
  std::string GetCurUserName() const;
  void SetCurUserArea(const std::string& text);
  std::string GetCurUserArea() const;
  void SetCurUserCityId(const std::string& text);
  std::string GetCurUserCityId() const;
  void SetCurUserMsg(const std::string& text);
  std::string GetCurUserMsg() const;
  void SetCurUserOrderType(int order_type) { web_session_.SetCurUserOrderType(order_type); }
  int GetCurUserOrderType() const { return web_session_.GetCurUserOrderType(); }

  // The last top-level integer "code" of a service reply; 0 at start.
  void SetServerCode(int code) { web_session_.SetServerCode(code); }
  int GetServerCode() const { return web_session_.GetServerCode(); }
  // Stores the reply's "code" when the reply is a JSON object whose "code" is a 32-bit integer.
  void CheckServerResponse(const std::string& reply);
  // Keeps the first positive service time (seconds) of the process with the local time of that
  // moment; GetServerTime is the local time corrected by their difference.
  void SetServerTime(int64_t seconds);
  int64_t GetServerTime() const;
  // 1, 2, 3 ... over the process, for the request headers.
  static int NextRequestSerial();
  // Makes the time text (or any decimal id) unique and increasing within the process: a text not
  // greater than the last id handed out becomes the last id + 1. Returns the resulting text.
  static std::string MakeUniqueTimeId(std::string& time_text);
  // The runner's debug flag (requests then carry "debug=true"); off at start.
  void SetDebugMode(bool on) { web_session_.SetDebugMode(on); }
  bool IsDebugMode() const { return web_session_.IsDebugMode(); }
  // The product's web-site address, sent as Referer by plain requests.
  static std::string GetWebSiteUrl();

  // The main pool of four libcurl handles of the web requests: no handle before it is started.
  void StartMainCurlPool();
  // The same, opened at the first GetCurlHandle.
  void StartMainCurlPoolOnDemand();
  void StopMainCurlPool();
  // A free handle, null at once when all four are busy or the pool is not started.
  CURL* GetCurlHandle();
  bool ReleaseCurlHandle(CURL* handle);

  // Score rules by normalised word (trimmed, lower case) and by unit type (> 0).
  void SetWordScoreFormula(const std::string& word, const ScoreFormula& rule);
  void SetTypeScoreFormula(int unit_type, const ScoreFormula& rule);
  ScoreFormula GetWordScoreFormula(const std::string& word) const;
  ScoreFormula GetTypeScoreFormula(int unit_type) const;
  void ClearScoreRules();

  // The first key (in text order) of the cartoon difficulty, voice-type and film-type maps of
  // the shared caches; "0" when the map is empty.
  std::string GetFirstCartoonDifficulty();
  std::string GetFirstCartoonVoiceType();
  std::string GetFirstCartoonFilmType();

  // The service's evaluation configuration.
  void SetTrelvAppKey(const std::string& key);
  void SetTrelvSecretKey(const std::string& key);
  void SetTrelvAppKeyOpen(const std::string& key);
  void SetTrelvSecretKeyOpen(const std::string& key);
  std::string GetTrelvAppKey() const;
  std::string GetTrelvSecretKey() const;
  std::string GetTrelvAppKeyOpen() const;
  std::string GetTrelvSecretKeyOpen() const;
  void SetXfSpeechEvaluationAppId(const std::string& app_id);
  std::string GetXfSpeechEvaluationAppId() const;
  void SetXfSpeechEvaluationForTaskEnable(bool on) { web_session_.SetXfSpeechEvaluationForTaskEnable(on); }
  bool GetXfSpeechEvaluationForTaskEnable() const { return web_session_.GetXfSpeechEvaluationForTaskEnable(); }
  void SetXfSpeechEvaluationForActivityEnable(bool on) { web_session_.SetXfSpeechEvaluationForActivityEnable(on); }
  bool GetXfSpeechEvaluationForActivityEnable() const { return web_session_.GetXfSpeechEvaluationForActivityEnable(); }
  void SetXfSpeechEvaluationForTrainingEnable(bool on) { web_session_.SetXfSpeechEvaluationForTrainingEnable(on); }
  bool GetXfSpeechEvaluationForTrainingEnable() const { return web_session_.GetXfSpeechEvaluationForTrainingEnable(); }
  void SetAppEvaluationDebug(bool on) { web_session_.SetAppEvaluationDebug(on); }
  bool GetAppEvaluationDebug() const { return web_session_.GetAppEvaluationDebug(); }

  // ---- Pages, inner templates and page data (vbx_runner_pages.cc) ----
  // What the page layer renders for the runner; it installs these at start-up (the runner
  // sits below the page layer). A missing function renders the empty text.
  using PageRenderers = runner::PageRenderers;
  void SetPageRenderers(PageRenderers renderers);
  // The page of a .tpl file for the query; "" when no page handler serves it. Template errors
  // pass to the caller.
  std::string RenderPage(const path::FsPath& template_path, const std::string& query);
  // The inner template "web/pop_reading_ifm_inner.fmt" filled for a unit or an activity file;
  // "" when the file is missing or the local engine is not ready.
  std::string GetInnerTplFmtHtml(int unitId, int unitType);
  std::string GetActivityInnerTplFmtHtml(const std::string& fileId);
  // One clause of a unit or an activity file; "" when the local engine is not ready.
  std::string GetInnerTplFmtHtml_L2(int unitId, int clauseId, int unitType);
  std::string GetActivityInnerTplFmtHtml_L2(const std::string& fileId, int clauseId);
  // The page-data store: texts that page renders leave for their pages, under text keys.
  // Reading leaves the entry in place.
  void SetHtmlTemplateData(const std::string& key, const std::string& text);
  // The installed sentence reader's text (GBK); "" when none is installed.
  std::string ReadReferenceSentence(const std::string& sentence_file, int index);
  std::string GetHtmlTemplateData(const std::string& key);

 private:
  PageRenderers GetPageRenderers() const;
  mutable std::mutex pages_mutex_;
  PageRenderers page_renderers_;
  std::mutex html_template_data_mutex_;
  std::map<std::string, std::string> html_template_data_;

 public:

 private:
  bool PrepareResultWavs(const std::string& resultUuid, int enabled, const std::string& sendData,
                         bool clear_local_only);
  // Both hand-overs: the report of the finished file, then the next name (and its row id).
  std::string HandOverUpload(int upload_id, const std::string& finished, bool json, int64_t* next_id);

  // ---- State ----
  path::FsPath app_folder_;
  std::string app_dir_;  // app_folder_ as GBK text
  std::atomic<int> cur_user_id_{-1};
  // The user whose upload folders were last put right (see RepairUploadFiles).
  std::atomic<int> repaired_user_{INT32_MIN};
  // When the runner began: nothing newer is taken for what an earlier run left.
  const timespec started_ = StartTime();
  std::atomic<bool> temp_emptied_{false};
  static timespec StartTime();
  // Removes what "temp" held before this runner began (see RepairUploadFilesOnce).
  void EmptyEarlierTemp();
  std::atomic<bool> is_renderer_{false};
  // Built with the runner, gone after its pools (declared below) have stopped.
  VbxRecording recording_;
  IntegralManager integral_{*this};

  // Each connection is published only when its file is fully prepared. The mutex guards the
  // Database; the file is opened and prepared outside it, under its opening mutex.
  std::mutex sys_db_mutex_;
  std::mutex sys_db_opening_;
  sql::Database sys_db_;
  std::string sys_db_failure_;  // under sys_db_mutex_
  std::mutex user_db_mutex_;
  std::mutex user_db_opening_;
  sql::Database user_db_;
  std::string user_db_failure_;  // under user_db_mutex_

  // ---- State of the page database operations ----
  // The unit content map, keyed by (unit id, unit type), under its own lock: a rebuild holds it
  // from the emptying to the last insertion, a lookup while it copies.
  std::mutex unit_content_mutex_;
  std::map<std::pair<int, int>, UnitTypeContent> unit_content_map_;

  mutable std::mutex login_state_mutex_;
  std::string server_url_;
  OssInfo oss_info_;
  std::string cur_user_grade_name_;
  std::atomic<bool> book_list_synced_{false};
  std::atomic<bool> listen_lib_checked_{false};
  std::atomic<bool> lexicon_lib_checked_{false};
  std::atomic<bool> grammar_lib_checked_{false};

  // Unit packages by (unit type, unit id).
  std::mutex unit_zip_mutex_;
  std::map<std::pair<int, int>, UnitZipState> unit_zip_map_;

  // ---- Flags, user modules, login users ----
  mutable std::mutex api_url_mutex_;
  std::string api_url_;
  std::string act_url_;
  std::string study_log_url_;
  std::string legacy_list_url_;
  std::string event_https_host_ = "act.voxbee.example";
  std::string event_http_host_ = "act2.voxbee.example";
  std::function<int(VbxRunner&)> new_test_counter_;
  std::atomic<bool> local_engine_ready_{false};
  std::atomic<bool> remote_unit_resource_{false};
  // Written by the login's thread, read by page renderers and page calls on others.
  std::mutex user_modules_mutex_;
  std::map<std::string, int> user_modules_;
  std::atomic<int> upload_show_msg_{0};

  // ---- Web session (vbx_runner_login.cc): its texts, numbers and service time ----
  runner::WebSessionState web_session_;
  Submitter submitter_;  // under runner_values_lock_
  struct CurlPoolDeleter {
    void operator()(CurlPool* pool) const;
  };
  std::mutex curl_pool_mutex_;
  std::unique_ptr<CurlPool, CurlPoolDeleter> main_curl_pool_;
  bool curl_pool_on_demand_ = false;  // guarded by curl_pool_mutex_
  void OpenMainCurlPoolLocked();

  // ---- Start-up state, stores and their locks (vbx_runner_init.cc, vbx_runner_stores.cc) ----
  StartupServices startup_services_;
  std::atomic<bool> iflytek_logged_in_{false};
  std::atomic<bool> pools_ended_{false};
  // What the unit-zip map needs before its next use: nothing, the browser's refresh, or the
  // renderer's build. Set by Init/InitRenderer; done and reset under the lock, which every use of
  // the map passes (taken before unit_zip_mutex_, never inside it).
  enum class UnitRefresh { kNone, kBrowser, kRenderer };
  std::mutex unit_refresh_mutex_;
  UnitRefresh unit_refresh_ = UnitRefresh::kNone;
  std::thread unit_refresh_thread_;  // main thread only
  void JoinUnitRefresh();
  std::once_flag magic_once_;
  void* magic_ = nullptr;
  CLock online_lock_;          // the online flag
  CLock runner_values_lock_;   // stores and caches without a lock of their own
  CLock upload_list_lock_;     // resultWavDatas_map_
  CLock mp3_decode_lock_;      // one MP3 decoding at a time
  CLock media_mixing_lock_;    // one media-mixing run at a time
  CLock upload_files_lock_;    // the upload folders' files: the saves and the repair
  bool online_ = false;
  std::string version_;
  std::atomic<int> cloud_eval_fail_count_{0};
  std::atomic<bool> sonalo_result_ready_{false};
  std::atomic<bool> trelv_result_ready_{false};
  std::string sonalo_result_;
  std::string trelv_result_;
  std::mutex sonalo_wrapper_mutex_;
  std::shared_ptr<SonaloEvaluationWrapper> sonalo_wrapper_;
  std::map<std::string, std::vector<LessonUnitText>> unit_content_lists_;  // "type@id"
  std::string activity_stage_json_;
  std::string lesson_part_list_json_;
  std::string activity_res_url_;
  std::string activity_result_url_;
  std::string activity_result_update_url_;
  std::string activity_stage_cache_query_url_;
  std::string activity_stage_cache_url_;
  std::string activity_limit_duration_pop_url_;
  std::string activity_event_code_;
  std::string activity_notice_page_;
  std::string activity_rank_page_;
  std::string activity_rule_page_;
  std::string activity_score_list_page_;
  std::atomic<int> activity_event_id_{0};
  std::atomic<int> activity_display_record_{0};
  std::atomic<int> activity_check_train_info_{0};
  std::atomic<bool> has_new_version_{false};
  std::string version_no_;
  std::string version_remark_;
  SharedCaches shared_caches_;
  std::map<std::string, std::string> resultWavDatas_map_;
  std::atomic<bool> first_result_sync_{true};
  std::atomic<bool> dub_params_pending_{true};
  std::atomic<bool> upload_test_score_{false};
  std::function<bool()> upload_online_check_;  // under runner_values_lock_
  DubResultPoster dub_result_poster_;          // under runner_values_lock_
  void StartJobPools();
  void StopJobPools();
  // The start-up hook, else CleanFfmpegFolder on the application folder.
  void CleanFfmpeg();
  void RebuildUnitZipMap(bool browser_rules);
  // Closes the system and the user database; a failing close is ignored.
  void CloseDatabases();
  void RefreshChangedUnits();

  // Answers the pages' asks (browser process); stopped first when the runner goes.
  std::mutex page_answers_mutex_;
  std::unique_ptr<window_messages::Receiver> page_answers_;

  // ---- Job pools, each with its job map under its own lock; declared last so that their
  // workers stop before the rest of the runner goes ----
  JobPool<UploadJobRecord> upload_jobs_;
  JobPool<UzfDownloadJobRecord> uzf_jobs_;
  JobPool<EvalJobRecord> eval_jobs_;
  JobPool<RecordingJobRecord> recording_jobs_;
  JobPool<RecordPostJobRecord> record_post_jobs_;
  JobPool<ExamMessageJobRecord> exam_jobs_;
  JobPool<IfcDownloadJobRecord> ifc_jobs_;
};
