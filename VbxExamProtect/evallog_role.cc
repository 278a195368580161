/*
 * Stores the evaluation logs that the client sends as JSON, and uploads their files and reports.
 * OnEvalLog checks a log, writes its row, then makes an mp3 of the recording and a copy of the
 * engine's data file. CEvalLogUpload works from these rows: its passes queue the files for the
 * object store and send two web reports per row. Status columns in the row record what is done, so
 * a restart goes on from there. rows_lock_ keeps the uploader off a row until its files are made;
 * lock_ guards the folder, the account and the states.
 */
#include "VbxExamProtect/evallog_role.h"

#include <ctime>
#include <filesystem>

#include "VbxExamProtect/account.h"
#include "VbxExamProtect/companion_util.h"
#include "VbxExamProtect/exam_db.h"
#include "VbxExamProtect/web_requests.h"
#include "platform/path/path.h"
#include "platform/system/system.h"
#include "platform/whole_file/whole_file.h"
#include "vbxclient/voxbee/audio/mp3_encoder.h"
#include "vbxclient/voxbee/util/crypto_util.h"
#include "vbxclient/voxbee/util/escape_util.h"
#include "vbxclient/voxbee/util/file_util.h"
#include "vbxclient/voxbee/util/string_util.h"

namespace {



// The module of a log by its evaluation model, in the names of form B and form C.
std::string ModuleName(int model, const std::string& unit_type, bool form_c) {
  // These names are shared by form B and form C, apart from model 7, which unitType 0 or 1 turns
  // into synTraining(homework) in form C alone. Model 14 and those from 103 up are named further
  // down, for form C; form B calls them oldEvalModule.
  switch (model) {
    case 0: return "synTraining";
    case 1: return "sysTraining(activity)";
    case 2: return "synTraining(specialEvent)";
    case 3: return "sceneTopic";
    case 4: return "cartoon";
    case 5: return "cartoon(activity)";
    case 6: return "cartoon(specialEvent)";
    case 7: return form_c && (unit_type == "0" || unit_type == "1") ? "synTraining(homework)" : "homework";
    case 8: return "challenge";
    case 9:
    case 19: return "orallistensay";
    case 10: return "orallistensay(activity)";
    case 11: return "orallistensay(eaxm)";
    case 12: return "eaxm(Audiotest)";
    case 13: return "paper(activity)";
    default: break;
  }
  if (!form_c) return "oldEvalModule";
  switch (model) {
    case 14: return "orallistensay(task)";
    case 103: return "picturebook(followreading)";
    case 104: return "picturebook(test)";
    case 105: return "picturebook(keyword)";
    case 107: return "picturebook(composition)";
    case 113: return "picturebook(followreading)(activity)";
    case 114: return "picturebook(test)(activity)";
    case 115: return "picturebook(keyword)(activity)";
    case 117: return "picturebook(composition)(activity)";
    default: return "oldEvalModule";
  }
}

// %g keeps six significant digits and drops trailing zeros: 87.50 becomes 87.5 and 100 stays 100.
std::string ShortScore(double score) { return FormatString("%g", score); }

std::string ScoreText(double score) {
  if (score == 0) return "0";
  if (score == 100) return "100";
  return OneDecimal(score);
}

// An optional member of its type: absent (and the fallback) otherwise.
bool OptionalInt(const rapidjson::Value& o, const char* key, int& out) {
  auto it = o.FindMember(key);
  // A member of another type, such as the text "3" or the number 3.5, counts as absent. out is
  // then left as it was, so the caller's default stands.
  if (it == o.MemberEnd() || !it->value.IsInt()) return false;
  out = it->value.GetInt();
  return true;
}

// A file of the unit packages ("<work>/unit_zip_dl/..."), where the engines' data files lie: an
// absolute path without "." or ".." parts, inside that folder also with its links resolved.
bool IsPackageFile(const path::FsPath& file, const path::FsPath& work_folder) {
  const std::filesystem::path named = file.fs();
  if (!named.is_absolute()) return false;
  for (const auto& part : named.relative_path()) {
    if (part.empty() || part == "." || part == "..") return false;
  }
  const std::string packages = path::Join(work_folder, "unit_zip_dl").str();
  // The slash is part of the prefix, so /w/unit_zip_dl2/a does not pass for a file of
  // /w/unit_zip_dl, and the size test asks for at least one character after it.
  return file.str().size() > packages.size() + 1 && file.str().compare(0, packages.size() + 1, packages + "/") == 0 &&
         IsInsideFolder(file, path::FsPath::FromSystem(packages));
}

// A file that was not made: nothing of it is uploaded or reported.
void TakeOffRow(sql::Record& row, const char* column, const char* status) {
  // The status true takes the file out of LoadUploadFile's selection though nothing was uploaded.
  // The change is in the record alone until the caller runs updateRecord.
  row.setString(column, "");
  row.setBool(status, true);
}

}  // namespace

// Builds one of three forms. A log without evalModel, taskId and actionType gets the one that
// starts with the uuid; otherwise the user id and module name lead, and form C, chosen when
// openEvalType or questionType is given, adds both numbers to form B. In these two fields -1
// stands for absent.
std::string EvalLogMp3Name(const EvalLogRecord& r, const std::string& log_uuid, const std::string& time) {
  const std::string suffix = r.scoreType != 0 ? "_p" : "";
  const bool has_open = r.openEvalType != -1, has_question = r.questionType != -1;
  if (!r.has_evalModel && r.taskId.empty() && r.actionType.empty()) {
    const std::string score = ShortScore(r.score);
    return log_uuid + "_" + std::to_string(r.userId) + "_" + r.unitType + "_" + std::to_string(r.spendTime) + "_" +
           std::to_string(r.evalType) + "@" + r.unitId + "@" + score + "@" + score + "@" + time + "@" + r.senId +
           suffix + ".mp3";
  }
  const bool form_c = has_open || has_question;
  std::string name = std::to_string(r.userId) + "_" + ModuleName(r.evalModel, r.unitType, form_c) + "_" + r.taskId +
                     "_" + r.unitType + "_" + r.actionType + "_" + r.unitId + "_" + r.senId + "_" + time + "_";
  if (!form_c) return name + ShortScore(r.score) + "_" + std::to_string(r.evalType) + suffix + ".mp3";
  // One of the two numbers is enough for this form: with evalType 1, questionType 3 and no
  // openEvalType the name ends in _1_3_-1.mp3, where form B ends in _1.mp3.
  return name + ScoreText(r.score) + "_" + std::to_string(r.evalType) + "_" + std::to_string(r.questionType) + "_" +
         std::to_string(r.openEvalType) + suffix + ".mp3";
}

std::string EvalLogDatName(const EvalLogRecord& r, const std::string& log_uuid) {
  // datFileName is a path, so just its last part goes in; separators inside the name would point
  // into other folders.
  return log_uuid + "@" + std::to_string(r.userId) + "@" + r.unitType + "@" + r.unitId + "@" + ShortScore(r.score) +
         "@" + std::to_string(r.evalType) + "@" + std::to_string(r.spendTime) + "@" +
         GetFileNameFromPath(r.datFileName) + ".dat";
}

CExamProtectEvalLog::CExamProtectEvalLog(path::FsPath exe_folder)
    : CAccountRole(kRoleEvalLog, std::move(exe_folder)), upload_(*this) {}

CExamProtectEvalLog::~CExamProtectEvalLog() { CExamProtectEvalLog::Uninitialize(); }

// Exceptions stop here: a message that fails is logged and answered with 0, which is also the
// answer to an unknown id.
int CExamProtectEvalLog::OnCopyData(const ExamMessage& m) {
  try {
    switch (m.id) {
      case kMsgLogin: return OnLogin(m.Text());
      case kMsgLogout: return OnLogout(m.Text());
      case kMsgClientClose: return OnClientClose(false);
      case kMsgClientCrash: return OnClientClose(true);
      case kMsgEvalLog: return OnEvalLog(m.Text());
      case kMsgProcessRestart: return OnProcessRestart();
      default: return 0;
    }
  } catch (...) {
    if (m.id == kMsgLogout) {
      EXAM_LOG("CExamProtectOSS OnLogout Failed : %d\r\n", errno);
    } else if (m.id == kMsgEvalLog) {
      EXAM_LOG("CExamProtectOSS OnEvalLog Failed : %d\r\n", errno);
    } else {
      EXAM_LOG("Failed : %d\r\n", errno);
    }
    return 0;
  }
}

// Every way out returns 0, so the result does not tell a stored log from a refused one. The values
// are checked before the row is written, because file names and paths are made of them.
int CExamProtectEvalLog::OnEvalLog(std::string_view text) {
  rapidjson::Document doc;
  if (!ParseJsonObject(text, doc)) {
    EXAM_LOG("JSON 解析失败, %s", std::string(text).c_str());
    return 0;
  }
  // The client's evaluation log carries its GBK texts (names and paths as they are here).
  EvalLogRecord r;
  r.unitType = JsonString(doc, "unitType");
  r.unitId = JsonString(doc, "unitId");
  r.senId = JsonString(doc, "senId");
  r.wavFileName = JsonString(doc, "wavFileName");
  r.datFileName = JsonString(doc, "datFileName");
  r.score = JsonNumber(doc, "score");
  r.actionType = JsonString(doc, "actionType");
  r.taskId = JsonString(doc, "taskId");
  r.recordId = JsonString(doc, "recordId");
  if (!JsonIntMember(doc, "userId", &r.userId) || !JsonIntMember(doc, "evalType", &r.evalType) ||
      !JsonIntMember(doc, "spendTime", &r.spendTime)) {
    EXAM_LOG("JSON 解析失败, %s", std::string(text).c_str());
    return 0;
  }
  // Presence is kept apart from the value, because 0 is a model of its own (synTraining) and the
  // form of the mp3 name depends on whether the member was there.
  r.has_evalModel = OptionalInt(doc, "evalModel", r.evalModel);
  OptionalInt(doc, "openEvalType", r.openEvalType);
  OptionalInt(doc, "questionType", r.questionType);
  OptionalInt(doc, "scoreType", r.scoreType);
  // Values that become file names, and the recording's name in temp.
  for (const std::string* value : {&r.unitType, &r.unitId, &r.senId, &r.taskId, &r.actionType, &r.wavFileName}) {
    // recordId is not in the list, as it goes into the row and the report but into no file name.
    // datFileName is a path and has its own test below.
    if (!IsPlainName(*value)) {
      EXAM_LOG("JSON 解析失败, %s", std::string(text).c_str());
      return 0;
    }
  }
  // The engine's data file is a file of the unit packages, never another file of the folder (a
  // user's database).
  if (!r.datFileName.empty() && !IsPackageFile(RecordedFile(r.datFileName), work_folder_)) {
    EXAM_LOG("JSON 解析失败, %s", std::string(text).c_str());
    return 0;
  }
  if (r.userId != user_id_) EXAM_LOG("测评日志(%d)与当前用户(%d)不一致", r.userId, user_id_);
  sysinfo::DebugOutput(r.recordId);
  // The row comes first and names the files to be made: a kill leaves no file that no row names
  // (the next start finds the ones never made); a file that is not made is taken off its row.
  if (!db_.isOpen()) return 0;
  const std::string time = LocalTimestamp14();
  const std::string log_uuid = NewUuidText();
  const path::FsPath folder = path::Join(work_folder_, "exam_backup/evaluationlog");
  // An empty path stands for a file that the log does not have: nothing is made for it, and its
  // status column starts as true.
  const path::FsPath mp3_file =
      r.wavFileName.empty() ? path::FsPath() : path::Join(folder, EvalLogMp3Name(r, log_uuid, time));
  const path::FsPath dat_file =
      r.datFileName.empty() ? path::FsPath() : path::Join(folder, EvalLogDatName(r, log_uuid));
  // The row names the files as GBK text.
  const std::string mp3 = mp3_file.empty() ? "" : path::FromFs(mp3_file);
  const std::string dat = dat_file.empty() ? "" : path::FromFs(dat_file);
  // Held to the end of the method, over the row and the making of its files. Without it
  // LoadUploadFile could see the new row before its mp3 exists, take the file for lost and clear
  // its name. In return the uploader waits while the encoder runs.
  std::lock_guard<std::mutex> making(upload_.rows_lock());
  sql::Table table(db_.getHandle(), exam_db::kEvaluationLogTable, exam_db::kEvaluationLog);
  try {
    if (!table.exists()) return 0;
    sql::Record row(table.fields());
    row.setInteger("userId", r.userId);
    row.setString("unitType", r.unitType);
    row.setString("unitId", r.unitId);
    row.setString("wavFileName", mp3);
    row.setString("datFileName", dat);
    row.setDouble("score", r.score);
    row.setInteger("evalType", r.evalType);
    row.setInteger("spendTime", r.spendTime);
    row.setBool("wavOSSStatus", mp3.empty());
    row.setBool("datOSSStatus", dat.empty());
    row.setBool("wavdatStatus", false);
    row.setBool("evalStatus", false);
    row.setString("createTime", time);
    row.setBool("isDel", false);
    row.setString("recordId", r.recordId);
    if (!table.addRecord(&row)) {
      EXAM_LOG("evaluation log row not written: %s", table.getError().c_str());
      return 0;
    }
  } catch (const sql::Exception& e) {
    EXAM_LOG("evaluation log row not written: %s", e.msg().c_str());
    return 0;
  }
  bool mp3_made = mp3.empty();
  if (!mp3.empty()) {
    const path::FsPath source = path::Join(work_folder_, {"temp", r.wavFileName + ".wav"});
    Mp3Encoder encoder;
    // Written whole under its name: the uploader never takes a cut one.
    mp3_made = whole_file::Write(mp3_file, [&](const path::FsPath& scratch) {
      return encoder.EncodeFile(source, scratch, UploadMp3Settings()) == 0;
    });
    if (!mp3_made) EXAM_LOG("mp3 encode failed src:%s, dest:%s", path::FromFs(source).c_str(), mp3.c_str());
  }
  const bool dat_made = dat.empty() || whole_file::Copy(RecordedFile(r.datFileName), dat_file);
  if (!dat_made) EXAM_LOG("dat file copy failed src:%s, dest:%s", r.datFileName.c_str(), dat.c_str());
  if (!mp3_made || !dat_made) {
    // Left as it is when this fails: the next look finds the file missing.
    try {
      // The row is found again by both names as written above. At least one of them is not empty
      // here, since a file that the log does not have counts as made.
      table.open(" wavFileName = " + exam_db::Quoted(mp3) + " AND datFileName = " + exam_db::Quoted(dat) + " ");
      if (sql::Record* row = table.getTopRecord()) {
        // The two files are taken off separately: when the copy failed but the mp3 was made, the
        // recording is still uploaded.
        if (!mp3_made) TakeOffRow(*row, "wavFileName", "wavOSSStatus");
        if (!dat_made) TakeOffRow(*row, "datFileName", "datOSSStatus");
        table.updateRecord(row);
      }
    } catch (const sql::Exception& e) {
      EXAM_LOG("evaluation log row not updated: %s", e.msg().c_str());
    }
  }
  sysinfo::DebugOutput(r.recordId);
  return 0;
}

CEvalLogUpload::~CEvalLogUpload() { Stop(); }

bool CEvalLogUpload::Init(const path::FsPath& work_folder) {
  if (service_base.empty()) service_base = CompanionServiceBase();
  {
    std::lock_guard<std::mutex> lock(lock_);
    work_folder_ = work_folder;
  }
  CreateLogDirs(work_folder);
  COSSManager::GetInstance()->SetPutObjectCallback(this);
  if (CExamProtect::ClientWindowExists()) {
    std::lock_guard<std::mutex> lock(lock_);
    client_state_ = 1;
  }
  // Made before the worker starts, because its reports read both texts without a lock.
  GetOSDescription(os_name_, os_description_);
  EXAM_LOG("VersionDescrption:%s, %s", os_name_.c_str(), os_description_.c_str());
  // Encrypted after the log line, which shows the plain text. The reports send this hex form as it
  // is, while os_name_ stays plain and is URL-encoded for each request.
  os_description_ = DesEncryptToHex(os_description_);
  // work_folder is captured by value: the parameter is a reference and may be gone by the time the
  // worker runs.
  worker_.Start(Timings().upload_wait_ms, Timings().upload_pass_ms, [this, work_folder] { RepairAtStart(work_folder); },
                [this] { Pass(); });
  return true;
}

void CEvalLogUpload::Stop() {
  worker_.Stop();
  COSSManager::GetInstance()->SetPutObjectCallback(nullptr);
}

void CEvalLogUpload::CreateLogDirs(const path::FsPath& work_folder) {
  CreateFolders(work_folder, {"exam_backup", "exam_backup/evaluationlog"});
}

void CEvalLogUpload::SetWorkDir(const path::FsPath& work_folder) {
  std::lock_guard<std::mutex> lock(lock_);
  work_folder_ = work_folder;
  CreateLogDirs(work_folder);
}

void CEvalLogUpload::SetOSSInfo(const OSSInfo& info) {
  std::lock_guard<std::mutex> lock(lock_);
  account_ = info;
}

void CEvalLogUpload::SetLoginState(int state) {
  std::lock_guard<std::mutex> lock(lock_);
  login_state_ = state;
}

void CEvalLogUpload::SetClientState(int state) {
  std::lock_guard<std::mutex> lock(lock_);
  client_state_ = state;
}

int CEvalLogUpload::GetClientState() {
  std::lock_guard<std::mutex> lock(lock_);
  return client_state_;
}

void CEvalLogUpload::RepairAtStart(const path::FsPath& work_folder) {
  // Scratch files that a killed write left go first; the load then takes off the rows whose files
  // were not made.
  whole_file::RemoveDeadScratch(path::Join(work_folder, "exam_backup/evaluationlog"));
  LoadUploadFile();
}

void CEvalLogUpload::LoadUploadFile() {
  sql::Database& db = role_.GetDatabase();
  if (!db.isOpen()) return;
  std::map<std::string, EvalLogFileRecord> found;
  // Waits for a log that OnEvalLog is just storing, so a file found absent below is not one still
  // being made.
  std::lock_guard<std::mutex> rows(rows_lock_);
  try {
    sql::Table table(db.getHandle(), exam_db::kEvaluationLogTable, exam_db::kEvaluationLog);
    table.open(" wavOSSStatus == 0 OR datOSSStatus == 0");
    for (int i = 0; i < table.recordCount(); ++i) {
      sql::Record* row = table.getRecord(i);
      bool changed = false;
      for (auto [status, column] : {std::pair{"wavOSSStatus", "wavFileName"}, std::pair{"datOSSStatus", "datFileName"}}) {
        if (exam_db::Flag(*row, status)) continue;
        const std::string file = exam_db::Text(*row, column);
        // Three answers are told apart: a file that is there is queued, an absent one is taken off
        // the row, and an unknown one (a disk that is gone) leaves the row alone, to be asked
        // again at the next pass. An empty name with an open status counts as absent, so its
        // status is closed.
        const std::optional<bool> there = file.empty() ? false : PathFound(role_.RecordedFile(file));
        if (there.value_or(false)) {
          found.emplace(file, EvalLogFileRecord{file, 0});
        } else if (there.has_value()) {
          // Never made (a kill between the row and its file): nothing to upload or report.
          TakeOffRow(*row, column, status);
          changed = true;
        }
      }
      if (changed) table.updateRecord(row);
    }
  } catch (const sql::Exception& e) {
    EXAM_LOG("Failed : %s\r\n", e.msg().c_str());
    return;
  }
  if (files_.AddNew(found)) worker_.Wake();
}

void CEvalLogUpload::SetUploaded(const std::string& file) {
  sql::Database& db = role_.GetDatabase();
  if (!db.isOpen()) return;
  try {
    sql::Table table(db.getHandle(), exam_db::kEvaluationLogTable, exam_db::kEvaluationLog);
    // The result carries a path but not its kind, so both columns are searched. Recordings end in
    // .mp3 and data files in .dat, so one path does not match both.
    for (auto [column, status] : {std::pair{"wavFileName", "wavOSSStatus"}, std::pair{"datFileName", "datOSSStatus"}}) {
      table.open(std::string(" ") + column + " = " + exam_db::Quoted(file) + " ");
      if (sql::Record* row = table.getTopRecord()) {
        row->setBool(status, true);
        table.updateRecord(row);
      }
    }
  } catch (const sql::Exception& e) {
    EXAM_LOG(" Failed : %s\r\n", e.msg().c_str());
  }
}

void CEvalLogUpload::PutObjectResult(const std::string& file, bool success) {
  const EvalLogFileRecord record = files_.Settle(
      file, success, [](const EvalLogFileRecord&) { return true; },
      [this](const std::string& path) { SetUploaded(path); });
  EXAM_LOG("informal isSuccess:%s filePath:%s, uploadState: %d", success ? "success" : "fail",
           record.filePath.c_str(), record.uploadState);
}

// Sends the reports still owed and returns true when one of them failed. It does not look at the
// upload statuses: a report can go out before its files are uploaded.
bool CEvalLogUpload::UploadEvaluationLog() {
  sql::Database& db = role_.GetDatabase();
  if (!db.isOpen()) return false;
  bool failed = false;
  try {
    sql::Table table(db.getHandle(), exam_db::kEvaluationLogTable, exam_db::kEvaluationLog);
    {
      // Rows whose files are made (or taken off).
      std::lock_guard<std::mutex> rows(rows_lock_);
      // The lock covers the query alone. It makes sure that the rows read have their final file
      // names, and a new log need not wait for the web requests below.
      table.open(" wavdatStatus == 0 OR evalStatus == 0 ");
    }
    for (int i = 0; i < table.recordCount(); ++i) {
      sql::Record* row = table.getRecord(i);
      int user_id = 0, eval_type = 0, spend_time = 0;
      if (!IntFrom(exam_db::Integer(*row, "userId"), &user_id) ||
          !IntFrom(exam_db::Integer(*row, "evalType"), &eval_type) ||
          !IntFrom(exam_db::Integer(*row, "spendTime"), &spend_time)) {
        EXAM_LOG("evaluation log %s refused: its numbers are out of range", exam_db::Text(*row, "recordId").c_str());
        continue;
      }
      // Each report has its own status, so when one went through and the other did not, the next
      // pass sends just the missing one.
      if (!exam_db::Flag(*row, "wavdatStatus")) {
        companion::httpclient_addEvaluationDebugData request(service_base);
        // The prefix debugData/ is the folder that Pass gives the upload jobs, so the names in the
        // report match the uploaded objects.
        request.setParams(user_id, "debugData/" + GetFileNameFromPath(exam_db::Text(*row, "wavFileName")),
                          "debugData/" + GetFileNameFromPath(exam_db::Text(*row, "datFileName")),
                          UrlEncodeNonAscii(os_name_), os_description_, exam_db::Text(*row, "recordId"));
        if (request.excuteRequest() && request.isSuccess()) {
          row->setBool("wavdatStatus", true);
        } else {
          failed = true;
        }
      }
      if (!exam_db::Flag(*row, "evalStatus")) {
        companion::httpclient_addevaluationlog request(service_base);
        request.setParams(user_id, exam_db::Real(*row, "score"), eval_type, spend_time);
        if (request.excuteRequest() && request.isSuccess()) {
          row->setBool("evalStatus", true);
        } else {
          failed = true;
        }
      }
      // Written row by row, so a kill costs at most the statuses of the row at hand, whose reports
      // are then sent again.
      table.updateRecord(row);
    }
  } catch (const sql::Exception& e) {
    EXAM_LOG(" Failed : %s\r\n", e.msg().c_str());
  }
  return failed;
}

void CEvalLogUpload::Pass() {
  LoadUploadFile();
  const bool present = role_.ClientPresent();
  files_.FollowClient(present);
  OSSInfo account;
  {
    std::lock_guard<std::mutex> lock(lock_);
    account = account_;
  }
  if (account.IsComplete()) {
    files_.QueuePending(
        [this, &account](const EvalLogFileRecord& r) {
          return OSSUploadJob{account, "debugData/", role_.RecordedFile(r.filePath), GetFileNameFromPath(r.filePath)};
        },
        present);
  }
  // Stands outside the account test: the reports go to the web service and take nothing from the
  // store's account.
  const bool failed = UploadEvaluationLog();
  int client, login;
  {
    std::lock_guard<std::mutex> lock(lock_);
    client = client_state_;
    login = login_state_;
  }
  if (present) return;
  // The state still says 1 though the window is gone. It moves to 2 and the role gets one more
  // pass, which loads and queues again before the end is considered.
  if (client == 1 && login >= 2) {
    SetClientState(2);
    return;
  }
  // Without the client, an upload or a report that failed in this pass is left for the next
  // start; the role ends once no upload is on its way.
  if (files_.Settled(account.IsComplete())) {
    // A failed report does not hold the role back: its status in the row is still false, so the
    // next start selects the row again.
    if (failed) EXAM_LOG("reports left for the next start");
    worker_.End();
    role_.SendExamMsg(kMsgProcessClose, "{}", kRoleGuard);
    role_.CloseProtectWindow();
  }
}

