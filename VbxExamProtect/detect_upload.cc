/*
 * Finds the mp3 recordings that exams left in the work folder and brings them to the object store.
 * A scan writes a database row for a recording that has none yet, LoadUploadFile takes the rows
 * marked 1 into files_, Pass turns these into upload jobs, and PutObjectResult has a finished one
 * marked 2. StartScan is the worker's opening step and Pass its repeated one; changes of the exam
 * or client state can start a further scan. lock_ guards the folder, the account and the two
 * states, and is let go before a scan, which takes it again.
 */
#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include "VbxExamProtect/companion_util.h"
#include "VbxExamProtect/exam_db.h"
#include "VbxExamProtect/oss_role.h"
#include "platform/path/path.h"
#include "vbxclient/voxbee/db/upload_names.h"
#include "vbxclient/voxbee/util/file_util.h"
#include "vbxclient/voxbee/util/string_util.h"

namespace {

// The rows of one table with isUploaded 1 as records of a file type; a path listed twice keeps
// its first listing.
void LoadTable(sql::Database& db, const char* name, const sql::Field* fields, int file_type,
               std::map<std::string, UploadFileRecord>& into) {
  sql::Table table(db.getHandle(), name, fields);
  table.open(" isUploaded = 1 ");
  for (int i = 0; i < table.recordCount(); ++i) {
    const sql::Record& row = *table.getRecord(i);
    UploadFileRecord r;
    r.filePath = exam_db::Text(row, "filePath");
    r.fileType = file_type;
    if (file_type != 3) {
      // A row whose ids are no ints names no folder of the store.
      if (!IntFrom(exam_db::Integer(row, "userId"), &r.userId) || !IntFrom(exam_db::Integer(row, "testId"), &r.testId)) {
        EXAM_LOG("row of %s refused: its ids are out of range", r.filePath.c_str());
        continue;
      }
      r.fileUploadDir = exam_db::Text(row, "fileUploadDir");
      if (file_type == 2) r.itemId = exam_db::Text(row, "itemId");
    }
    // emplace leaves an existing entry alone, so the order of the LoadTable calls decides which
    // table's type and folder a path gets.
    into.emplace(r.filePath, std::move(r));
  }
}

// The client's queue files in its upload folder ("<key>@<user>@<item>"): only those the user's rows
// or upload records list are taken; what a killed save left, and the files of a user whose file
// cannot be read now, are left for the client to put right.
class ClientListing {
 public:
  explicit ClientListing(path::FsPath app_folder) : app_(std::move(app_folder)) {}

  bool Lists(const path::FsPath& file) {
    const std::string name = path::FromFs(file.fs().filename().string());
    int user = 0;
    if (!upload_names::Owner(name, &user)) return true;
    auto it = users_.find(user);
    // A user's file is read once per scan, as this object lives for one DetectUploadFiles call. A
    // failed read is kept too and not tried again for that user's next recording.
    if (it == users_.end()) it = users_.emplace(user, Read(user)).first;
    return it->second && it->second->count(name) != 0;
  }

 private:
  // nullopt says that the list is unknown, an empty set that the user lists nothing. Lists answers
  // false in both cases, so in doubt a recording stays where it is.
  std::optional<std::set<std::string>> Read(int user) const {
    const path::FsPath file = path::Join(app_, std::to_string(user) + ".db");
    if (!FileExists(file)) return std::nullopt;
    try {
      sql::Database db;
      std::set<std::string> names;
      if (!db.openExisting(file) || !upload_names::Listed(db, user, names)) return std::nullopt;
      return names;
    } catch (const sql::Exception&) {
      return std::nullopt;
    }
  }

  const path::FsPath app_;
  std::map<int, std::optional<std::set<std::string>>> users_;
};

}  // namespace

CDetectUpload::~CDetectUpload() { Stop(); }

bool CDetectUpload::Init(const path::FsPath& work_folder) {
  {
    std::lock_guard<std::mutex> lock(lock_);
    work_folder_ = work_folder;
  }
  CreateBackupDirs(work_folder);
  // Set before the worker starts, so that the result of its first job already has a receiver.
  COSSManager::GetInstance()->SetPutObjectCallback(this);
  if (FirstStart(role_, "isFirstDetectOSS")) first_run_ = true;
  if (CExamProtect::ClientWindowExists()) {
    std::lock_guard<std::mutex> lock(lock_);
    client_state_ = 1;
  }
  worker_.Start(Timings().upload_wait_ms, Timings().upload_pass_ms, [this] { StartScan(); }, [this] { Pass(); });
  return true;
}

void CDetectUpload::Stop() {
  // The worker goes first: a pass still running could queue jobs whose results would then find no
  // receiver.
  worker_.Stop();
  COSSManager::GetInstance()->SetPutObjectCallback(nullptr);
}

void CDetectUpload::CreateBackupDirs(const path::FsPath& work_folder) {
  CreateFolders(work_folder, {"exam_backup", "exam_backup/evaluate", "exam_backup/notevaluate", "exam_backup/dump"});
}

void CDetectUpload::SetWorkDir(const path::FsPath& work_folder) {
  std::lock_guard<std::mutex> lock(lock_);
  work_folder_ = work_folder;
  CreateBackupDirs(work_folder);
}

void CDetectUpload::SetOSSInfo(const OSSInfo& info) {
  std::lock_guard<std::mutex> lock(lock_);
  account_ = info;
}

int CDetectUpload::GetClientState() {
  std::lock_guard<std::mutex> lock(lock_);
  return client_state_;
}

void CDetectUpload::SetExamState(int state) {
  int old;
  {
    std::lock_guard<std::mutex> lock(lock_);
    old = exam_state_;
    exam_state_ = state;
  }
  // Scans at state 4 and above, and on a fall back to 1 from 2 or more: 3 to 4 and 3 to 1 scan, 1
  // to 2 does not. The lock is released by now because ExamEndScan takes it again and std::mutex
  // is not recursive.
  if (state >= 4 || (state == 1 && old >= 2)) ExamEndScan();
}

void CDetectUpload::SetClientState(int state) {
  int old, exam;
  {
    std::lock_guard<std::mutex> lock(lock_);
    old = client_state_;
    exam = exam_state_;
    client_state_ = state;
  }
  if (old == 1 && state != 1 && exam >= 3 && exam <= 5) ExamEndScan();
}

void CDetectUpload::ExamEndScan() {
  role_.ExamInterrupt();
  path::FsPath folder;
  {
    std::lock_guard<std::mutex> lock(lock_);
    folder = work_folder_;
  }
  DetectUploadFiles(path::Join(folder, "task_wav_up"), ".mp3");
  DetectUploadFiles(path::Join(folder, "exam_backup/evaluate"), ".mp3");
  // Comes last, so that the rows the two scans have just written enter the queue at once.
  LoadUploadFile();
}

void CDetectUpload::LoadUploadFile() {
  sql::Database& db = role_.GetDatabase();
  if (!db.isOpen()) return;
  // Collected apart first: when one of the tables throws, files_ gets nothing from this call, and
  // the next pass reads the tables again.
  std::map<std::string, UploadFileRecord> found;
  try {
    LoadTable(db, exam_db::kEvaluateTable, exam_db::kEvaluate, 1, found);
    LoadTable(db, exam_db::kNotEvaluateTable, exam_db::kNotEvaluate, 2, found);
    LoadTable(db, exam_db::kFoundTable, exam_db::kFound, 3, found);
  } catch (const sql::Exception& e) {
    EXAM_LOG("Failed : %s\r\n", e.msg().c_str());
    return;
  }
  if (files_.AddNew(found)) worker_.Wake();
}

void CDetectUpload::SetUploaded(const std::string& file) {
  sql::Database& db = role_.GetDatabase();
  if (!db.isOpen()) return;
  static const struct {
    const char* name;
    const sql::Field* fields;
  } kTables[] = {{exam_db::kEvaluateTable, exam_db::kEvaluate},
                 {exam_db::kNotEvaluateTable, exam_db::kNotEvaluate},
                 {exam_db::kFoundTable, exam_db::kFound}};
  try {
    for (const auto& t : kTables) {
      sql::Table table(db.getHandle(), t.name, t.fields);
      table.open(" filePath = " + exam_db::Quoted(file) + " ");
      if (sql::Record* row = table.getTopRecord()) {
        row->setInteger("isUploaded", 2);
        table.updateRecord(row);
      }
    }
  } catch (const sql::Exception& e) {
    EXAM_LOG(" Failed : %s\r\n", e.msg().c_str());
  }
}

void CDetectUpload::DetectUploadFiles(const path::FsPath& folder, const std::string& extension) {
  std::vector<path::FsPath> listed;
  ListFilesByExtension(folder, listed, true, extension);
  sql::Database& db = role_.GetDatabase();
  if (listed.empty() || !db.isOpen()) return;
  // Recordings found on the first run get mark 0, which LoadTable does not select: they are known
  // from then on but not uploaded. Later finds get 1 and are queued.
  const int is_uploaded = first_run_ ? 0 : 1;
  // The client's upload folder; its user files lie beside it.
  const bool client_folder = folder.fs().filename() == "task_wav_up";
  ClientListing client(path::FsPath::FromSystem(folder.fs().parent_path().string()));
  try {
    sql::Table evaluate(db.getHandle(), exam_db::kEvaluateTable, exam_db::kEvaluate);
    sql::Table found(db.getHandle(), exam_db::kFoundTable, exam_db::kFound);
    for (const path::FsPath& listed_file : listed) {
      // The row names the file as GBK text.
      const std::string file = path::FromFs(listed_file);
      // LIKE's own wildcards in the name match only themselves.
      std::string pattern = "%" + ReplaceString(ReplaceString(ReplaceString(GetFileNameFromPath(file), "\\", "\\\\",
                                                                            true), "%", "\\%", true), "_", "\\_", true);
      // For a_1.mp3 the pattern is %a\_1.mp3. The leading % stands for the folder, so a recording
      // noted under another folder counts as known too. Backslashes are doubled before the other
      // two replacements, or those they add would be doubled as well.
      const std::string like = " filePath like " + exam_db::Quoted(pattern) + " ESCAPE '\\' ";
      evaluate.open(like);
      if (evaluate.recordCount() > 0) continue;
      found.open(like);
      if (found.recordCount() > 0) continue;
      // Asked after the two tables, so a user's database is opened just for recordings they do not
      // name. No row is written for a refused one, so the next scan asks again.
      if (client_folder && !client.Lists(listed_file)) {
        EXAM_LOG("not listed by the client, left: %s\r\n", file.c_str());
        continue;
      }
      sql::Record row(found.fields());
      row.setString("filePath", file);
      row.setInteger("isUploaded", is_uploaded);
      found.addRecord(&row);
    }
  } catch (const sql::Exception& e) {
    EXAM_LOG("Failed : %s\r\n", e.msg().c_str());
  }
}

std::string CDetectUpload::ObjectFolder(const UploadFileRecord& r) {
  // Type 2 with testId 12, userId 7 and fileUploadDir "a" gives exam_not_evaluate/12/7/a/. The
  // other types get an empty folder.
  if (r.fileType != 2) return {};
  std::string folder = "exam_not_evaluate/" + std::to_string(r.testId) + "/" + std::to_string(r.userId) + "/";
  if (!r.fileUploadDir.empty()) folder += r.fileUploadDir + "/";
  return folder;
}

void CDetectUpload::PutObjectResult(const std::string& file, bool success) {
  const UploadFileRecord record = files_.Settle(
      file, success, [](const UploadFileRecord& r) { return r.fileType != 0; },
      [this](const std::string& path) { SetUploaded(path); });
  EXAM_LOG("informal isSuccess:%s filePath:%s, fileType:%d, uploadState: %d", success ? "success" : "fail",
           record.filePath.c_str(), record.fileType, record.uploadState);
}


void CDetectUpload::StartScan() {
  path::FsPath folder;
  {
    std::lock_guard<std::mutex> lock(lock_);
    folder = work_folder_;
  }
  // A companion killed during an exam left that exam's recordings unmarked: they go now.
  role_.RecoverEarlierExams(folder);
  DetectUploadFiles(path::Join(folder, "task_wav_up"), ".mp3");
  DetectUploadFiles(path::Join(folder, "exam_backup/evaluate"), ".mp3");
  LoadUploadFile();
  // Cleared after the scans, which read it to choose between mark 0 and 1.
  first_run_ = false;
}

void CDetectUpload::Pass() {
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
        [this, &account](const UploadFileRecord& r) {
          // account is a local held by reference, so this function must not outlive the pass. The
          // job gets the resolved path, while the record keeps the text by which SetUploaded finds
          // the row.
          return OSSUploadJob{account, ObjectFolder(r), role_.RecordedFile(r.filePath),
                              GetFileNameFromPath(r.filePath)};
        },
        present);
  }
  int client, exam;
  {
    std::lock_guard<std::mutex> lock(lock_);
    client = client_state_;
    exam = exam_state_;
  }
  if (present) return;
  if (client == 1 && exam >= 3 && exam <= 5) {
    // The window is gone in the middle of an exam while the state still says 1. The change to 2
    // starts the closing scan, and the return leaves it to the next pass to upload what was found
    // before the role may end.
    SetClientState(2);
    return;
  }
  // Without the client, what failed is left for the next start: the role ends once no upload is
  // on its way.
  if (files_.Settled(account.IsComplete())) {
    worker_.End();
    role_.SendExamMsg(kMsgProcessClose, "{}", kRoleGuard);
    role_.CloseProtectWindow();
  }
}
