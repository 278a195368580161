/*
 * Turns the client's messages into the state of the running exam, backup copies under exam_backup,
 * database rows and state numbers for the uploader. OnCopyData picks the handler; the login
 * supplies the user and work folder that later handlers build paths from, and the exam's begin
 * draws the uuid that names both the backup folder and the rows' fileUploadDir. Recordings are
 * filed with isUploaded 0 and raised to 1 by ExamInterrupt or RecoverEarlierExams, while answer
 * files start at 1. KeepExam and RestoreSession carry the exam over a restart of the process. The
 * uuid is read and written under uuid_lock_.
 */
#include "VbxExamProtect/oss_role.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <system_error>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "VbxExamProtect/account.h"
#include "VbxExamProtect/companion_util.h"
#include "VbxExamProtect/exam_db.h"
#include "platform/codepage/codepage.h"
#include "platform/path/path.h"
#include "platform/system/system.h"
#include "platform/whole_file/whole_file.h"
#include "vbxclient/voxbee/audio/mp3_encoder.h"
#include "vbxclient/voxbee/util/file_util.h"
#include "vbxclient/voxbee/util/json_util.h"
#include "vbxclient/voxbee/util/string_util.h"

namespace {


// Takes "/a", "\a" and "C:\a" as absolute, since the client's paths may carry a drive letter.
// "C:a" counts too, as only the colon is looked at. The size tests come first, so an empty or
// one-letter text never reads past its end.
bool IsAbsolute(const std::string& p) {
  return (!p.empty() && (p[0] == '/' || p[0] == '\\')) || (p.size() > 1 && p[1] == ':');
}


}  // namespace

// upload_ gets a reference to a role that is still being built. It is the last member declared, so
// it is built after the exam fields and destroyed before them.
CExamProtectOSS::CExamProtectOSS(path::FsPath exe_folder)
    : CAccountRole(kRoleOss, std::move(exe_folder)), upload_(*this) {}

// Shuts down here, while upload_ and the other members still exist. The class is named in the call
// because a destructor reaches no override of a derived class anyway.
CExamProtectOSS::~CExamProtectOSS() { CExamProtectOSS::Uninitialize(); }

// The only passing on: each message of the client reaches the score and evaluation-log roles
// once (the evaluation-log role passes nothing on, so the score role never handles a copy).
int CExamProtectOSS::ForwardMessage(uint64_t code, std::string_view payload) {
  ForwardTo(kRoleScore, code, payload);
  ForwardTo(kRoleEvalLog, code, payload);
  return 0;
}

// Exceptions of the handlers end here as a log line and 0. An id outside the list gives 0 as well,
// so that value does not tell the sender whether a message was handled.
int CExamProtectOSS::OnCopyData(const ExamMessage& m) {
  const std::string_view text = m.Text();
  try {
    switch (m.id) {
      case kMsgLogin: return OnLogin(text);
      case kMsgLogout: return OnLogout(text);
      case kMsgExamBegin: return OnExaminationBegin(text);
      // Both finish messages share one handler; the flag chooses state 4 for the exam and 5 for
      // the evaluation.
      case kMsgExamFinish: return OnExaminationFinish(text, false);
      case kMsgEvaluationFinish: return OnExaminationFinish(text, true);
      case kMsgRecordingInfo: return OnRecordingInfo(text);
      case kMsgUploadFiles: return OnUploadFiles(text);
      case kMsgUploadFinish: return OnUploadFinish(text);
      case kMsgClientClose: return OnClientClose(false);
      case kMsgClientCrash: return OnClientClose(true);
      case kMsgProcessRestart: return OnProcessRestart();
      default: return 0;
    }
  } catch (...) {
    if (m.id == kMsgLogout) {
      EXAM_LOG("CExamProtectOSS OnLogout Failed : %d\r\n", errno);
    } else {
      EXAM_LOG("Failed : %d\r\n", errno);
    }
    return 0;
  }
}

// Hands out a copy made under the lock, so the caller may go on using its text after a logout
// clears the member or a new exam replaces it.
std::string CExamProtectOSS::exam_uuid() {
  std::lock_guard<std::mutex> lock(uuid_lock_);
  return exam_uuid_;
}

// Adds a row for each login and leaves the earlier ones. CDetectScore takes a user's newest row to
// sign what it sends, and a user without a row has results that wait.
int CExamProtectOSS::OnLogin(std::string_view text) {
  if (!ReadLogin(text)) return 0;
  if (!db_.isOpen()) return 0;
  try {
    sql::Table table(db_.getHandle(), exam_db::kSystemTable, exam_db::kSystem);
    sql::Record row(table.fields());
    row.setInteger("userId", user_id_);
    row.setString("userName", user_name_);
    row.setString("loginTime", login_time_);
    // The account fields and the token are stored as ProtectAccountValue returns them. A reader
    // has to turn them back with ReadAccountValue, as Signer does for the token; a new column of
    // this kind needs both halves.
    row.setString("accessId", ProtectAccountValue(account_.accessId));
    row.setString("accessKey", ProtectAccountValue(account_.accessKey));
    row.setString("host", ProtectAccountValue(account_.host));
    row.setString("bucketName", ProtectAccountValue(account_.bucketName));
    row.setString("timestamp", timestamp_);
    // The login that signs what the score role sends for this user later.
    row.setString("uuid", login_uuid_);
    row.setString("vbxAccessToken", ProtectAccountValue(access_token_));
    table.addRecord(&row);
  } catch (const sql::Exception& e) {
    // The failure ends with the log line: what ReadLogin took from the message stays in force, so
    // an exam can run although its login has no row.
    EXAM_LOG("Failed : %s", e.msg().c_str());
  }
  return 0;
}

// Ends the exam together with the login. A message that ReadLogout rejects changes neither the
// exam's fields nor its file.
int CExamProtectOSS::OnLogout(std::string_view text) {
  if (!ReadLogout(text)) return 0;
  test_id_ = test_type_ = test_item_count_ = 0;
  {
    // The block keeps the lock to the one assignment, so it is not held during the file work
    // below.
    std::lock_guard<std::mutex> lock(uuid_lock_);
    exam_uuid_.clear();
  }
  recordings_.clear();
  // The file must go, or RestoreSession would find an exam that has ended. A failed removal is
  // logged unless PathFound answers false, so a logout without an exam file stays quiet.
  if (!whole_file::Remove(ExamFile()) && PathFound(ExamFile()) != false)
    EXAM_LOG("exam file not removed: %s", path::FromFs(ExamFile()).c_str());
  return 0;
}

// Lies in the program's folder, not the work folder, which depends on the login. The name is
// fixed, so a new exam replaces the file of the one before.
path::FsPath CExamProtectOSS::ExamFile() const { return path::Join(exe_folder(), "exam_current.json"); }

// The exam and the login it runs under, written whole.
void CExamProtectOSS::KeepExam() {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
  // The length is passed along, so the whole std::string is written and not just the part up to a
  // zero byte.
  auto text = [&w](const char* key, const std::string& value) {
    w.Key(key);
    w.String(value.c_str(), static_cast<rapidjson::SizeType>(value.size()));
  };
  w.StartObject();
  w.Key("userId");
  // userId, loginTime, timestamp and uuid identify the login and are compared by RestoreSession;
  // the members after them are the exam it takes up. A key renamed here must be renamed there.
  // recordings_ is not kept, so after a restart the recordCount in the logs starts from 0.
  w.Int(user_id_);
  text("loginTime", login_time_);
  text("timestamp", timestamp_);
  text("uuid", login_uuid_);
  w.Key("testId");
  w.Int(test_id_);
  w.Key("testType");
  w.Int(test_type_);
  w.Key("testItemCount");
  w.Int(test_item_count_);
  text("examUuid", exam_uuid());
  w.EndObject();
  const std::string_view content(buffer.GetString(), buffer.GetSize());
  if (!whole_file::Write(ExamFile(), [content](const path::FsPath& scratch) {
        // Mode 0600 leaves the file to its owner, since it holds the login's uuid; O_CLOEXEC keeps
        // the descriptor out of programs started meanwhile.
        const int fd = open(scratch.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        const bool written = whole_file::WriteChunk(fd, content.data(), content.size(), path::FromFs(scratch));
        // close stands first so that it runs even after a failed write. Its own result counts too,
        // because a write error may only be reported at the close.
        return close(fd) == 0 && written;
      }))
    EXAM_LOG("exam file not written: %s", path::FromFs(ExamFile()).c_str());
}

// Reads everything into locals and checks it before the first member is set, so a damaged or
// foreign file leaves the role without an exam, not with half of one. No file means no exam to
// take up and is not logged.
void CExamProtectOSS::RestoreSession() {
  const path::FsPath file = ExamFile();
  const std::string shown = path::FromFs(file);
  std::string content;
  if (PathFound(file) == false) return;
  rapidjson::Document doc;
  if (!ReadFileToString(file, content, kMaxJsonBytes) || !ParseJsonObject(content, doc)) {
    EXAM_LOG("exam file not read: %s", shown.c_str());
    return;
  }
  int user = 0, test = 0, type = 0, count = 0;
  const std::string uuid = JsonString(doc, "examUuid");
  // One missing number rejects the file. The uuid must be a plain name because OnRecordingInfo
  // uses it as a folder name.
  if (!JsonIntMember(doc, "userId", &user) || !JsonIntMember(doc, "testId", &test) ||
      !JsonIntMember(doc, "testType", &type) || !JsonIntMember(doc, "testItemCount", &count) || uuid.empty() ||
      !IsPlainName(uuid)) {
    EXAM_LOG("exam file not read: %s", shown.c_str());
    return;
  }
  // Only the exam of the login restored, while its client is there: a client started since has
  // logged in anew, one that has gone has ended the exam.
  if (user != user_id_ || JsonString(doc, "loginTime") != login_time_ || JsonString(doc, "timestamp") != timestamp_ ||
      JsonString(doc, "uuid") != login_uuid_ || !ClientWindowExists()) {
    EXAM_LOG("exam file of an earlier session left: %s", shown.c_str());
    return;
  }
  test_id_ = test;
  test_type_ = type;
  test_item_count_ = count;
  {
    std::lock_guard<std::mutex> lock(uuid_lock_);
    exam_uuid_ = uuid;
  }
  // The same state OnExaminationBegin sets, so the uploader sees a restored exam as a running one.
  upload_.SetExamState(3);
  EXAM_LOG("考试恢复, ID %d, testId %d, testType %d, testItemCount %d", user_id_, test_id_, test_type_,
           test_item_count_);
}

// The three numbers go into locals first: a message that lacks one leaves the previous exam, its
// uuid and its file as they were.
int CExamProtectOSS::OnExaminationBegin(std::string_view text) {
  rapidjson::Document doc;
  if (!ParseJsonObject(text, doc)) {
    EXAM_LOG("JSON 解析失败, %s", std::string(text).c_str());
    return 0;
  }
  int test_id = 0, test_type = 0, item_count = 0;
  if (!JsonIntMember(doc, "testId", &test_id) || !JsonIntMember(doc, "testType", &test_type) ||
      !JsonIntMember(doc, "testItemCount", &item_count)) {
    EXAM_LOG("JSON 解析失败, %s", std::string(text).c_str());
    return 0;
  }
  upload_.SetExamState(3);
  test_id_ = test_id;
  test_type_ = test_type;
  test_item_count_ = item_count;
  {
    std::lock_guard<std::mutex> lock(uuid_lock_);
    // Each begin draws a new uuid, even for the same test. If user 42 sits test 7 twice, the
    // recordings go to two folders below 7/42 and their rows differ in fileUploadDir.
    exam_uuid_ = NewUuidText();
  }
  // Has to stay outside the block above: KeepExam calls exam_uuid(), which takes uuid_lock_ again,
  // and a std::mutex must not be locked twice by one thread.
  KeepExam();
  EXAM_LOG("考试开始, ID %d, UserName %s, testId %d, testType %d, testItemCount %d", user_id_, user_name_.c_str(),
           test_id_, test_type_, test_item_count_);
  return 0;
}

int CExamProtectOSS::OnExaminationFinish(std::string_view text, bool evaluation) {
  rapidjson::Document doc;
  if (!ParseJsonObject(text, doc)) {
    EXAM_LOG("JSON 解析失败, %s", std::string(text).c_str());
    return 0;
  }
  // The state changes before the test ids are compared, and a different id is only logged. A
  // finish message for test 8 during test 7 therefore still moves the uploader on.
  upload_.SetExamState(evaluation ? 5 : 4);
  const int test_id = JsonInt(doc, "testId");
  const int count = static_cast<int>(recordings_.size());
  if (evaluation) {
    if (test_id != test_id_) EXAM_LOG("测评考试(%d)与当前考试(%d)不一致", test_id, test_id_);
    EXAM_LOG("测评结束, ID %d, UserName %s, testId %d, testType %d, testItemCount %d, recordCount %d", user_id_,
             user_name_.c_str(), test_id_, test_type_, test_item_count_, count);
  } else {
    if (test_id != test_id_) EXAM_LOG("结束考试(%d)与当前考试(%d)不一致", test_id, test_id_);
    EXAM_LOG("考试结束, ID %d, UserName %s, testId %d, testType %d, testItemCount %d, recordCount %d", user_id_,
             user_name_.c_str(), test_id_, test_type_, test_item_count_, count);
  }
  return 0;
}

// Files one recording: check the path, copy the WAV, encode the MP3, then note it in recordings_
// and in the database. Each step needs the one before, and a failed step leaves the later ones
// out.
int CExamProtectOSS::OnRecordingInfo(std::string_view text) {
  rapidjson::Document doc;
  if (!ParseJsonObject(text, doc)) {
    EXAM_LOG("JSON 解析失败, %s", std::string(text).c_str());
    return 0;
  }
  const int test_id = JsonInt(doc, "testId");
  // The page's message carries UTF-8 texts; names and paths here are GBK (the work folder too).
  const std::string item_id = codepage::Utf8ToAnsi(JsonString(doc, "itemId"));
  const std::string file_path = codepage::Utf8ToAnsi(JsonString(doc, "filePath"));
  // itemId becomes part of a file name; filePath must stay inside the work folder.
  if (!IsPlainName(item_id)) {
    EXAM_LOG("JSON 解析失败, %s", std::string(text).c_str());
    return 0;
  }
  if (test_id != test_id_) EXAM_LOG("录音信息(%d)与当前考试(%d)不一致", test_id, test_id_);
  // Taken once, so the folder's name and the row's fileUploadDir are the same value.
  const std::string uuid = exam_uuid();
  // Called on the spot so that a return skips only the rest of the filing; the closing log line
  // and the return value 0 are still reached.
  [&] {
    if (file_path.empty()) {
      EXAM_LOG("录音信息文件名为空， id %d, testId %d, itemId %s", user_id_, test_id_, item_id.c_str());
      return;
    }
    // A relative "q1.wav" becomes temp/q1.wav in the work folder and has to lie within temp. An
    // absolute path goes through RecordedFile and may lie anywhere in the work folder.
    const path::FsPath source =
        IsAbsolute(file_path) ? RecordedFile(file_path) : path::Join(work_folder_, {"temp", file_path});
    const path::FsPath allowed = IsAbsolute(file_path) ? work_folder_ : path::Join(work_folder_, "temp");
    // Comes before the existence test and the copy, so no path outside the allowed folder is
    // looked up or read.
    if (!IsInsideFolder(source, allowed)) {
      EXAM_LOG("JSON 解析失败, %s", file_path.c_str());
      return;
    }
    if (!FileExists(source)) {
      EXAM_LOG("录音信息文件不存在， id %d, testId %d, itemId %s, file %s", user_id_, test_id_, item_id.c_str(),
               path::FromFs(source).c_str());
      return;
    }
    // RecoverEarlierExams reads test, user and exam back from these three levels below
    // notevaluate; a change of the layout has to be made in both places.
    const path::FsPath folder = path::Join(
        work_folder_, {"exam_backup", "notevaluate", std::to_string(test_id_), std::to_string(user_id_), uuid});
    if (!DirectoryExists(folder)) CreateDirectoryRecursive(folder);
    // fs_name keeps the bytes the file system uses and names the copy; name is its converted text,
    // for the MP3's name.
    const std::string fs_name = source.fs().filename().string();
    const std::string name = path::FromFs(fs_name);
    const path::FsPath copy = path::JoinFs(folder, fs_name);
    // The copy and the MP3 are each written whole under their names: the scan never finds a cut one.
    if (!whole_file::Copy(source, copy)) {
      EXAM_LOG("录音信息文件复制失败， Error %d, id %d, testId %d, itemId %s, file %s， newFile %s", errno, user_id_,
               test_id_, item_id.c_str(), path::FromFs(source).c_str(), path::FromFs(copy).c_str());
      return;
    }
    const path::FsPath mp3_file = path::Join(
        folder, FormatString("%d@%d@%d@%s@%s.mp3", user_id_, test_id_, test_type_, item_id.c_str(), name.c_str()));
    // The row names the MP3 as GBK text.
    const std::string mp3 = path::FromFs(mp3_file);
    Mp3Encoder encoder;
    if (!whole_file::Write(mp3_file, [&](const path::FsPath& scratch) {
          return encoder.EncodeFile(copy, scratch, UploadMp3Settings()) == 0;
        })) {
      // No entry and no row for an MP3 that does not exist; the WAV copy stays.
      EXAM_LOG("录音信息MP3编码失败， id %d, testId %d, itemId %s, file %s: %s", user_id_, test_id_, item_id.c_str(),
               path::FromFs(copy).c_str(), encoder.message().c_str());
      return;
    }
    // Noted before the database is tried, so recordCount includes it without a row. A later
    // RecoverEarlierExams can still build the row from the MP3's path.
    recordings_.push_back({item_id, mp3});
    if (!db_.isOpen()) return;
    try {
      sql::Table table(db_.getHandle(), exam_db::kNotEvaluateTable, exam_db::kNotEvaluate);
      sql::Record row(table.fields());
      row.setInteger("userId", user_id_);
      row.setInteger("testId", test_id_);
      row.setString("itemId", item_id);
      row.setString("fileUploadDir", uuid);
      row.setString("filePath", mp3);
      // 0 holds the recording back while its exam runs; ExamInterrupt raises it to 1, or
      // RecoverEarlierExams does once another exam is current.
      row.setInteger("isUploaded", 0);
      table.addRecord(&row);
    } catch (const sql::Exception& e) {
      EXAM_LOG("CExamProtectOSS OnRecordingInfo insetDb Failed : %s", e.msg().c_str());
    }
  }();
  EXAM_LOG("录音信息, ID %d, UserName %s, testId %d, testType %d, itemId %s, filePath %s", user_id_,
           user_name_.c_str(), test_id_, test_type_, item_id.c_str(), file_path.c_str());
  return 0;
}

// Copies the answer files of one result from task_wav_up into the backup and adds a row per MP3.
// The folders use the current exam's test_id_; the id in the message serves only for comparison
// and logging.
int CExamProtectOSS::OnUploadFiles(std::string_view text) {
  rapidjson::Document doc;
  if (!ParseJsonObject(text, doc)) {
    EXAM_LOG("JSON 解析失败, %s", std::string(text).c_str());
    return 0;
  }
  const int test_id = JsonInt(doc, "testId");
  const std::string result_uuid = JsonString(doc, "testResultUUID");
  // The value becomes a folder name in both the source and the target path, so it must be a plain
  // name before either is built.
  if (!IsPlainName(result_uuid)) {
    EXAM_LOG("JSON 解析失败, %s", std::string(text).c_str());
    return 0;
  }
  EXAM_LOG("文件考试(%d)-------------OnUploadFiles---------", test_id);
  EXAM_LOG("文件考试nTestId(%d)----------------------", test_id);
  sysinfo::DebugOutput(result_uuid);
  if (test_id != test_id_) EXAM_LOG("OnUploadFiles文件考试(%d)与当前考试(%d)不一致", test_id, test_id_);
  // Without a uuid there is no folder to copy, but the uploader's state still moves on below.
  if (!result_uuid.empty()) {
    [&] {
      const path::FsPath source = path::Join(work_folder_, {"task_wav_up", result_uuid});
      const path::FsPath target = path::Join(
          work_folder_, {"exam_backup", "evaluate", std::to_string(test_id_), std::to_string(user_id_), result_uuid});
      if (!DirectoryExists(target)) CreateDirectoryRecursive(target);
      // Here 0 means failure, unlike EncodeFile above, where 0 means success.
      if (CopyDirectory(source, target) == 0) {
        EXAM_LOG("上传文件目录复制失败， id %d, testId %d, src %s, to %s", user_id_, test_id_,
                 path::FromFs(source).c_str(), path::FromFs(target).c_str());
        return;
      }
      std::vector<path::FsPath> listed;
      // Lists the backup, not the source, so the rows name the copies. Sub-folders are included.
      ListFilesByExtension(target, listed, true, ".mp3");
      EXAM_LOG("复制文件到备份目录------------------B----");
      sysinfo::DebugOutput(path::FromFs(source));
      sysinfo::DebugOutput(path::FromFs(target));
      EXAM_LOG("复制文件到备份目录------------------E----");
      if (!db_.isOpen() || listed.empty()) return;
      try {
        sql::Table table(db_.getHandle(), exam_db::kEvaluateTable, exam_db::kEvaluate);
        for (const path::FsPath& file_path : listed) {
          const std::string file = path::FromFs(file_path);
          sql::Record row(table.fields());
          row.setInteger("userId", user_id_);
          row.setInteger("testId", test_id_);
          row.setString("fileUploadDir", result_uuid);
          row.setString("filePath", file);
          // Answer files start at 1 and need no later step to raise them, unlike the recordings of
          // OnRecordingInfo.
          row.setInteger("isUploaded", 1);
          table.addRecord(&row);
        }
      } catch (const sql::Exception& e) {
        EXAM_LOG("CExamProtectOSS OnUploadFiles insetDb Failed : %s", e.msg().c_str());
      }
    }();
  }
  // Reached after a failed copy or database error too; the state follows the client's message, not
  // the outcome of the backup.
  upload_.SetExamState(5);
  EXAM_LOG("上传文件, ID %d, UserName %s, testId %d, testType %d, testResultUUID %s", user_id_, user_name_.c_str(),
           test_id_, test_type_, result_uuid.c_str());
  return 0;
}

int CExamProtectOSS::OnUploadFinish(std::string_view text) {
  rapidjson::Document doc;
  if (!ParseJsonObject(text, doc)) {
    EXAM_LOG("JSON 解析失败, %s", std::string(text).c_str());
    return 0;
  }
  // This message only moves the state and writes logs; the files and their rows were dealt with in
  // OnUploadFiles.
  upload_.SetExamState(6);
  const int test_id = JsonInt(doc, "testId");
  EXAM_LOG("文件考试(%d)------------OnUploadFinish----------", test_id);
  if (test_id != test_id_) EXAM_LOG("上传考试(%d)与当前考试(%d)不一致", test_id, test_id_);
  EXAM_LOG("上传结束, ID %d, UserName %s, testId %d, testType %d, testItemCount %d, recordCount %d", user_id_,
           user_name_.c_str(), test_id_, test_type_, test_item_count_, static_cast<int>(recordings_.size()));
  return 0;
}

// Raises the current exam's held-back recordings from 0 to 1. An exam without such rows gives true
// as well; false means the database was closed or failed.
bool CExamProtectOSS::ExamInterrupt() {
  if (!db_.isOpen()) return false;
  try {
    sql::Table table(db_.getHandle(), exam_db::kNotEvaluateTable, exam_db::kNotEvaluate);
    table.open(" fileUploadDir = " + exam_db::Quoted(exam_uuid()) + " AND isUploaded = 0 ");
    for (int i = 0; i < table.recordCount(); ++i) {
      sql::Record* row = table.getRecord(i);
      row->setInteger("isUploaded", 1);
      table.updateRecord(row);
    }
    return true;
  } catch (const sql::Exception& e) {
    EXAM_LOG("Failed : %s", e.msg().c_str());
    return false;
  }
}

// Works in two steps: raise the held-back rows of other exams, then add rows for MP3 files that
// have none. The current exam is left out of both, as its recordings wait for ExamInterrupt. A
// second run finds the rows already at 1 and the files known, so it adds nothing twice.
bool CExamProtectOSS::RecoverEarlierExams(const path::FsPath& work_folder) {
  if (!db_.isOpen()) return false;
  const std::string current = exam_uuid();
  try {
    sql::Table table(db_.getHandle(), exam_db::kNotEvaluateTable, exam_db::kNotEvaluate);
    table.open(" fileUploadDir != " + exam_db::Quoted(current) + " AND isUploaded = 0 ");
    for (int i = 0; i < table.recordCount(); ++i) {
      sql::Record* row = table.getRecord(i);
      row->setInteger("isUploaded", 1);
      table.updateRecord(row);
    }
    if (table.recordCount() > 0) EXAM_LOG("earlier exams: %d recordings marked for upload", table.recordCount());
    // Scratch files a kill left in the backups are no recordings.
    std::error_code ec;
    const path::FsPath backup = path::Join(work_folder, "exam_backup");
    // The walk below yields only what lies inside the folder, so the folder itself is cleaned
    // here.
    whole_file::RemoveDeadScratch(backup);
    // The error_code forms make a missing or unreadable folder end the walk without an exception,
    // which the catch for sql::Exception would not take.
    for (auto it = std::filesystem::recursive_directory_iterator(backup.fs(), ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      std::error_code e;
      if (it->is_directory(e) && !it->is_symlink(e))
        whole_file::RemoveDeadScratch(path::FsPath::FromSystem(it->path().string()));
    }
    // A recording whose row a kill kept from being written: "<test>/<user>/<exam>/<user>@<test>@<type>@<item>@..".
    const path::FsPath root_path = path::Join(work_folder, {"exam_backup", "notevaluate"});
    const std::string root = path::FromFs(root_path);
    std::vector<path::FsPath> listed;
    ListFilesByExtension(root_path, listed, true, ".mp3");
    for (const path::FsPath& file_path : listed) {
      // The row names the file as GBK text.
      const std::string file = path::FromFs(file_path);
      const std::vector<std::string> parts = SplitString(file.substr(std::min(file.size(), root.size() + 1)), "/", true);
      const std::vector<std::string> fields = SplitString(GetFileNameFromPath(file), "@", true);
      int user_id = 0, test_id = 0;
      // Exactly four parts, but five or more fields: an "@" in the recording's own name only adds
      // fields after the item. User and test are taken from the folders.
      if (parts.size() != 4 || fields.size() < 5 || parts[2] == current || !ParseInt(parts[1], &user_id) ||
          !ParseInt(parts[0], &test_id))
        continue;
      // Searches by path whatever isUploaded says, so a file whose row has already moved on is not
      // filed again.
      table.open(" filePath = " + exam_db::Quoted(file) + " ");
      if (table.recordCount() > 0) continue;
      sql::Record row(table.fields());
      row.setInteger("userId", user_id);
      row.setInteger("testId", test_id);
      row.setString("itemId", fields[3]);
      row.setString("fileUploadDir", parts[2]);
      row.setString("filePath", file);
      row.setInteger("isUploaded", 1);
      table.addRecord(&row);
      EXAM_LOG("earlier exams: %s had no row, marked for upload", file.c_str());
    }
    return true;
  } catch (const sql::Exception& e) {
    EXAM_LOG("Failed : %s", e.msg().c_str());
    return false;
  }
}
