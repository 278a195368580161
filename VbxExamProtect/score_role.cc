/*
 * Collects results and points from the client's databases, one per user, and sends them to the
 * service. CDetectScore does this in passes on a worker: results are first copied into
 * exam_evaluationscore and then sent from there, while points are sent straight from the user's
 * file. Requests are signed through Signer with login rows read from the exam database. The role's
 * message handlers keep the current and the previous user, which decide whose points may be sent
 * while the client runs. Once the client is gone, a last pass reports what is left and closes the
 * role.
 */
#include "VbxExamProtect/score_role.h"

#include <curl/curl.h>

#include <cctype>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "VbxExamProtect/account.h"
#include "VbxExamProtect/companion_util.h"
#include "VbxExamProtect/exam_db.h"
#include "platform/codepage/codepage.h"
#include "VbxExamProtect/web_requests.h"
#include "vbxclient/voxbee/db/schema/schema.h"
#include "vbxclient/voxbee/util/file_util.h"
#include "vbxclient/voxbee/util/string_util.h"

namespace {

struct UserDatabase {
  int user_id;
  path::FsPath path;
};

// The files "<user>.db" of the folder (not its sub-folders), the user a positive int written in
// digits alone; "4294977382.db" is no user's (never user 10086), nor "5_old.db" user 5's.
std::vector<UserDatabase> UserDatabases(const path::FsPath& folder) {
  std::vector<path::FsPath> files;
  ListFilesByExtension(folder, files, false, ".db");
  std::vector<UserDatabase> out;
  for (const path::FsPath& file : files) {
    const std::string name = file.fs().filename().string();
    const std::string_view stem = std::string_view(name).substr(0, name.size() - 3);
    int user = 0;
    // The digit test comes before ParseInt, so "+5.db" and "-5.db" are out whatever ParseInt
    // takes. "0.db" fails at the last condition. Only names that begin with a digit are logged, so
    // another database such as "main.db" is passed over quietly.
    if (stem.empty() || !std::isdigit(static_cast<unsigned char>(stem[0])) || !ParseInt(stem, &user) || user <= 0) {
      if (!stem.empty() && std::isdigit(static_cast<unsigned char>(stem[0])))
        EXAM_LOG("not a user's database: %s", path::FromFs(file).c_str());
      continue;
    }
    out.push_back({user, file});
  }
  return out;
}

// Copies a column's value as stored (its text), null as null.
void CopyColumn(sql::Record& to, const sql::Record& from, const char* column) {
  // A nullptr from getValue is stored as null too, so the target column is set in either case.
  const sql::Value* v = from.getValue(column);
  if (v == nullptr || v->isNull()) {
    to.setNull(column);
  } else {
    to.setString(column, v->asString());
  }
}

// Adds the client's row to exam_evaluationscore unless a row of the same user, paper, test and
// evaluation time is there; false (nothing added) for a row whose paper or test is no int.
bool CopyToExam(sql::Database& exam, int user_id, const sql::Record& client) {
  int paper = 0, test = 0;
  if (!IntFrom(exam_db::Integer(client, "paperId"), &paper) || !IntFrom(exam_db::Integer(client, "testId"), &test)) {
    EXAM_LOG("result of user %d refused: paper %lld, test %lld out of range", user_id,
             static_cast<long long>(exam_db::Integer(client, "paperId")),
             static_cast<long long>(exam_db::Integer(client, "testId")));
    return false;
  }
  const int64_t test_id = test;
  sql::Table scores(exam.getHandle(), exam_db::kEvaluationScoreTable, exam_db::EvaluationScore());
  // The numbers are formatted in as integers; evalTime is text and therefore goes through Quoted.
  scores.open(FormatString(" userId = %d AND paperId = %lld AND testId = %lld AND evalTime = ", user_id,
                           static_cast<long long>(exam_db::Integer(client, "paperId")),
                           static_cast<long long>(test_id)) +
              exam_db::Quoted(exam_db::Text(client, "evalTime")) + " ");
  // A result that is already there counts as success, so DetectTestScoreCrash still brings back
  // the client's row when an earlier pass had copied it but not got further.
  if (scores.recordCount() > 0) return true;
  sql::Record row(scores.fields());
  row.setInteger("userId", user_id);
  // uuid and vbxAccessToken come along because Signer falls back to them when the newest login
  // lacks one of its own.
  for (const char* column : {"paperId", "paperScore", "evalScore", "evalScoreDetail", "reportContent", "evalTime",
                             "resultContent", "uuid", "machineId", "vbxAccessToken"})
    CopyColumn(row, client, column);
  row.setInteger("testId", test_id);
  row.setString("answer", "");
  // 0 marks the copy as pending; DeliverPending looks for it and sets 2.
  row.setInteger("isUploaded", 0);
  row.setInteger("isDel", 0);
  scores.addRecord(&row);
  return true;
}

bool OpenUserDatabase(sql::Database& db, const path::FsPath& path) {
  // Set before the open so that it covers the open as well. The callers take errors from the
  // exception and do not look at the result.
  db.setThrowing(true);
  return db.openExisting(path);
}

// The results of a user's file that the client delivered, by test; a file that cannot be read
// holds none.
class DeliveredScores {
 public:
  // Reads the delivered rows once and groups them by test. The map points at records owned by
  // table_, so the table must not be opened again while the map is in use. After an exception the
  // map is emptied, so a partly read file counts as holding nothing.
  explicit DeliveredScores(const path::FsPath& path) {
    try {
      OpenUserDatabase(db_, path);
      table_ = std::make_unique<sql::Table>(db_.getHandle(), "vbx_evaluationScore", vbx_evaluationScore_fields);
      table_->open(" isUploaded == 1 AND isDel = 0 ");
      for (int j = 0; j < table_->recordCount(); ++j) {
        const sql::Record* c = table_->getRecord(j);
        by_test_.emplace(exam_db::Integer(*c, "testId"), c);
      }
    } catch (const sql::Exception& e) {
      EXAM_LOG("Failed : %s", e.msg().c_str());
      by_test_.clear();
    }
  }

  // Whether one of them is the companion's result `row`.
  bool Holds(const sql::Record& row) const {
    // A test may have several delivered results; only those of the row's test are compared. All
    // seven columns must agree as text, so a second sitting with another evalTime is a different
    // result.
    const auto [first, last] = by_test_.equal_range(exam_db::Integer(row, "testId"));
    for (auto it = first; it != last; ++it) {
      bool same = true;
      for (const char* column : {"paperId", "paperScore", "evalScore", "evalScoreDetail", "resultContent",
                                 "reportContent", "evalTime"})
        same = same && exam_db::Text(*it->second, column) == exam_db::Text(row, column);
      if (same) return true;
    }
    return false;
  }

 private:
  // Declared before table_, so the table is destroyed first and its database is still there at
  // that moment.
  sql::Database db_;
  std::unique_ptr<sql::Table> table_;
  std::unordered_multimap<int64_t, const sql::Record*> by_test_;
};

// The login a request for a user's row is signed with: the user's newest login when the client
// told its uuid and access token, for the service knows the user by that login once a newer one
// has replaced the login the row was written under (a client killed before it delivered, then
// started again); else the row's own.
struct Signer {
  std::string timestamp, uuid, token;
  void From(const sql::Record& login) {
    timestamp = exam_db::Text(login, "timestamp");
    uuid = exam_db::Text(login, "uuid");
    token = ReadAccountValue(exam_db::Text(login, "vbxAccessToken"));
  }
  std::string Uuid(const sql::Record& row) const { return Newest() ? uuid : exam_db::Text(row, "uuid"); }
  std::string Token(const sql::Record& row) const {
    return Newest() ? token : exam_db::Text(row, "vbxAccessToken");
  }
  // Uuid and Token both ask this, so the pair never mixes two logins. A newest login with a uuid
  // but no token makes both come from the row.
  bool Newest() const { return !uuid.empty() && !token.empty(); }
};

}  // namespace

CExamProtectScore::CExamProtectScore(path::FsPath exe_folder)
    : CExamProtect(kRoleScore, std::move(exe_folder)), worker_(*this) {}

CExamProtectScore::~CExamProtectScore() { CExamProtectScore::Uninitialize(); }

// A service_base set beforehand is kept. The database is opened before the worker starts because
// its passes use it, and the program's folder serves as work folder until a login names another.
bool CExamProtectScore::Initialize() {
  if (service_base.empty()) service_base = CompanionServiceBase();
  work_folder_ = exe_folder();
  InitDB();
  worker_.Init(exe_folder());
  EXAM_LOG("程序启动加载信息SCORE");
  return CExamProtect::Initialize();
}

// The destructor runs this and then destroys worker_, whose own destructor stops again, so
// CDetectScore::Stop has to bear a second call.
bool CExamProtectScore::Uninitialize() {
  CExamProtect::Uninitialize();
  worker_.Stop();
  return true;
}

// Acts on the login and the client's coming and going; exam messages passed on to this role fall
// to the default. The client and restart handlers answer 1, the others 0.
int CExamProtectScore::OnCopyData(const ExamMessage& m) {
  switch (m.id) {
    case kMsgLogin: return OnLogin(m.Text());
    case kMsgLogout: return OnLogout(m.Text());
    case kMsgClientClose: return OnClientClose(false);
    case kMsgClientCrash: return OnClientClose(true);
    case kMsgProcessRestart: return OnProcessRestart();
    default: return 0;
  }
}

// userId is the one member that must be there; without it the previous user stays in place. The
// exam database is not written here, since CExamProtectOSS::OnLogin adds the login row.
int CExamProtectScore::OnLogin(std::string_view text) {
  rapidjson::Document doc;
  if (!ParseJsonObject(text, doc)) {
    EXAM_LOG("JSON 解析失败, %s", "");
    return 0;
  }
  int user_id = 0;
  if (!JsonIntMember(doc, "userId", &user_id)) {
    EXAM_LOG("JSON 解析失败, %s", "userId");
    return 0;
  }
  user_id_ = user_id;
  // The login message: userName is the service's UTF-8 text, workDir the client's GBK folder.
  user_name_ = codepage::Utf8ToAnsi(JsonString(doc, "userName"));
  timestamp_ = JsonString(doc, "timestamp");
  access_token_ = JsonString(doc, "vbxAccessToken");
  login_time_ = JsonString(doc, "loginTime");
  const std::string work_dir = JsonString(doc, "workDir");
  const path::FsPath work = RecordedFile(work_dir);
  // A folder that does not exist here is replaced by the program's own, so work_folder_ does not
  // keep a dead path.
  if (DirectoryExists(work)) {
    work_folder_ = work;
  } else {
    EXAM_LOG("用户登录 客户端目录异常 %s, 重置为 %s", work_dir.c_str(), path::FromFs(exe_folder()).c_str());
    work_folder_ = exe_folder();
  }
  return 0;
}

// Logs out the current user whatever id the message carries; a different id is only logged. With
// user 42 logged in, the first logout gives previous 42 and current 0, and a second one leaves
// both so. DetectIntegral relies on that previous user.
int CExamProtectScore::OnLogout(std::string_view text) {
  rapidjson::Document doc;
  if (!ParseJsonObject(text, doc)) {
    EXAM_LOG("JSON 解析失败, %s", std::string(text).c_str());
    return 0;
  }
  const int user_id = JsonInt(doc, "userId");
  if (user_id != user_id_) EXAM_LOG("退出用户(%d)与当前用户(%d)不一致", user_id, user_id_.load());
  // A logout of nobody (already logged out) keeps the user who left last.
  if (user_id_ != 0) previous_user_id_ = user_id_.load();
  user_id_ = 0;
  user_name_.clear();
  login_time_.clear();
  EXAM_LOG("用户退出, ID %d", user_id);
  return 0;
}

int CExamProtectScore::OnClientClose(bool crashed) {
  // 3 stands for a crash, 2 for a normal close. Both wake the worker if the state was 1, so the
  // pass after the client's end does not wait for the next interval.
  worker_.SetClientState(crashed ? 3 : 2);
  if (crashed) {
    EXAM_LOG("客户端崩溃, time %d", static_cast<int>(std::time(nullptr)));
  } else {
    EXAM_LOG("客户端关闭, time %d", static_cast<int>(std::time(nullptr)));
  }
  return 1;
}

int CExamProtectScore::OnProcessRestart() {
  // Goes back to 1 only when the client's window really exists; the message alone is not enough.
  if (ClientWindowExists() && worker_.GetClientState() != 1) worker_.SetClientState(1);
  EXAM_LOG("客户端重启, time %d", static_cast<int>(std::time(nullptr)));
  return 1;
}

CDetectScore::~CDetectScore() {
  // The worker is stopped before curl is cleaned up, because a pass may still be sending a
  // request.
  Stop();
  curl_global_cleanup();
}

// Everything a pass reads is in place before the worker starts. curl_global_init comes first
// because libcurl wants it done before other threads use the library.
bool CDetectScore::Init(const path::FsPath& folder) {
  curl_global_init(CURL_GLOBAL_ALL);
  {
    std::lock_guard<std::mutex> lock(lock_);
    folder_ = folder;
  }
  if (FirstStart(role_, "isFirstDetectScore")) first_run_ = true;
  if (CExamProtect::ClientWindowExists()) {
    std::lock_guard<std::mutex> lock(lock_);
    client_state_ = 1;
  }
  // The callback keeps a bare pointer to this object, which is why the destructor has to stop the
  // worker.
  worker_.Start(Timings().score_wait_ms, Timings().score_pass_ms, nullptr, [this] { Pass(); });
  return true;
}

void CDetectScore::Stop() {
  worker_.Stop();
}

int CDetectScore::GetClientState() {
  std::lock_guard<std::mutex> lock(lock_);
  return client_state_;
}

// Only leaving state 1 wakes the worker: 1 to 2 does, 2 to 3 and 1 to 1 do not.
void CDetectScore::SetClientState(int state) {
  bool wake;
  {
    std::lock_guard<std::mutex> lock(lock_);
    wake = client_state_ == 1 && state != 1;
    client_state_ = state;
  }
  // Called after the lock is released, so the woken pass can take lock_ without waiting for this
  // thread.
  if (wake) worker_.Wake();
}

// Looks for tests whose delivered results are all marked deleted in the client's database, copies
// those rows and marks them live again. It keeps off while the client is running.
bool CDetectScore::DetectTestScoreCrash(const path::FsPath& folder) {
  if (CExamProtect::ClientWindowExists() && GetClientState() == 1) return true;
  bool ok = true;
  for (const UserDatabase& user : UserDatabases(folder)) {
    // The try lies inside the loop: a broken file makes the scan report false, but the users after
    // it are still handled.
    try {
      sql::Database db;
      OpenUserDatabase(db, user.path);
      sql::Table client(db.getHandle(), "vbx_evaluationScore", vbx_evaluationScore_fields);
      if (!client.exists()) continue;
      // A live row without a test (NULL) would make NOT IN select nothing at all.
      client.open(
          " testId NOT IN (select testId from vbx_evaluationScore where isDel == 0 AND testId IS NOT NULL) AND isDel "
          "== 1 AND isUploaded == 1 ");
      for (int i = 0; i < client.recordCount(); ++i) {
        sql::Record* row = client.getRecord(i);
        // A refused row stays deleted and is met again in the next pass.
        if (!CopyToExam(role_.GetDatabase(), user.user_id, *row)) continue;
        // Follows the copy, so a row whose copy failed is still found later. Once live, the row
        // keeps its test out of the query above, which ends the repetition.
        row->setInteger("isDel", 0);
        client.updateRecord(row);
      }
    } catch (const sql::Exception& e) {
      EXAM_LOG("Failed : %s", e.msg().c_str());
      ok = false;
    }
  }
  return ok;
}

// Copies live results the client has not delivered, also while it is running. The client's rows
// are not changed, so each pass meets them again and CopyToExam's search prevents a second copy.
bool CDetectScore::DetectTestScore(const path::FsPath& folder) {
  bool ok = true;
  for (const UserDatabase& user : UserDatabases(folder)) {
    try {
      sql::Database db;
      OpenUserDatabase(db, user.path);
      sql::Table client(db.getHandle(), "vbx_evaluationScore", vbx_evaluationScore_fields);
      if (!client.exists()) continue;
      client.open(" isUploaded == 0 AND isDel = 0 ");
      // The result is not used: a refused row is logged in CopyToExam and does not make the scan
      // count as failed.
      for (int i = 0; i < client.recordCount(); ++i) CopyToExam(role_.GetDatabase(), user.user_id, *client.getRecord(i));
    } catch (const sql::Exception& e) {
      EXAM_LOG("Failed : %s", e.msg().c_str());
      ok = false;
    }
  }
  return ok;
}

// Returns how many results are still undelivered: of 5 pending, 1 found delivered by the client
// and 2 accepted by the service leave 2. After an exception it is the count reached so far.
int CDetectScore::DeliverPending(const path::FsPath& folder) {
  sql::Database& exam = role_.GetDatabase();
  if (!exam.isOpen()) return 0;
  int pending = 0;
  try {
    sql::Table scores(exam.getHandle(), exam_db::kEvaluationScoreTable, exam_db::EvaluationScore());
    scores.open(" isUploaded == 0 AND isDel = 0 ");
    // Counted before the loop and lowered only when a row is settled, so refused rows and rows
    // without a login stay in the number.
    pending = scores.recordCount();
    const std::vector<UserDatabase> users = UserDatabases(folder);
    // Each user file's delivered results, read once a pass when a pending result of its user asks.
    std::vector<std::unique_ptr<DeliveredScores>> delivered(users.size());
    std::map<int, Signer> logins;  // each user's last login
    for (int i = 0; i < scores.recordCount(); ++i) {
      sql::Record* row = scores.getRecord(i);
      int user_id = 0, paper_id = 0, test_id = 0;
      if (!IntFrom(exam_db::Integer(*row, "userId"), &user_id) || !IntFrom(exam_db::Integer(*row, "paperId"), &paper_id) ||
          !IntFrom(exam_db::Integer(*row, "testId"), &test_id)) {
        EXAM_LOG("pending result refused: its ids are out of range");
        continue;
      }
      // Delivered by the client meanwhile?
      bool twin = false;
      for (size_t u = 0; u < users.size() && !twin; ++u) {
        if (users[u].user_id != user_id) continue;
        if (!delivered[u]) delivered[u] = std::make_unique<DeliveredScores>(users[u].path);
        twin = delivered[u]->Holds(*row);
      }
      if (twin) {
        // 2 marks a row as settled, whether the client or this role delivered it. The row is kept,
        // because CopyToExam needs it to recognise the result in the client's file and not copy it
        // again.
        row->setInteger("isUploaded", 2);
        scores.updateRecord(row);
        --pending;
        continue;
      }
      // Asked once per user and pass. A user without a login row is remembered as an empty Signer,
      // so the query is not repeated for that user's other results.
      auto login = logins.find(user_id);
      if (login == logins.end()) {
        sql::Table system(exam.getHandle(), exam_db::kSystemTable, exam_db::kSystem);
        system.open(FormatString(" userId = %d ", user_id), " _ID DESC");
        Signer last;
        if (const sql::Record* newest = system.getTopRecord()) last.From(*newest);
        login = logins.emplace(user_id, last).first;
      }
      // Without a login there is nothing to sign with; the row stays pending until one is
      // recorded.
      if (login->second.timestamp.empty()) continue;
      companion::httpclient_sendEvaluationScore request(role_.service_base);
      request.setParams(paper_id, exam_db::Real(*row, "evalScore"), exam_db::Text(*row, "evalScoreDetail"),
                        exam_db::Text(*row, "resultContent"), exam_db::Text(*row, "reportContent"), test_id,
                        login->second.Uuid(*row), exam_db::Text(*row, "machineId"), login->second.Token(*row));
      // Both the transfer and the service's answer must succeed. Otherwise isUploaded stays 0 and
      // the next pass tries again.
      if (request.excutePost() && request.isSuccess()) {
        row->setInteger("isUploaded", 2);
        scores.updateRecord(row);
        --pending;
      }
    }
  } catch (const sql::Exception& e) {
    EXAM_LOG("Failed : %s", e.msg().c_str());
  }
  return pending;
}

// Sends points straight from the users' files. While the client's window is open, only some users
// are taken, and none before the first logout; without a window, every user with a usable login
// is.
bool CDetectScore::DetectIntegral(const path::FsPath& folder) {
  const bool window = CExamProtect::ClientWindowExists();
  const int current = role_.current_user();
  const int previous = role_.previous_user();
  if (window && previous == 0) return true;
  bool ok = true;
  std::map<int, Signer> logins;
  try {
    sql::Table system(role_.GetDatabase().getHandle(), exam_db::kSystemTable, exam_db::kSystem);
    // Ascending order lets each later login overwrite the earlier one, so the newest remains. From
    // sets all three members, so no value of an older login is left among them.
    system.open("", " _ID ASC");
    for (int i = 0; i < system.recordCount(); ++i) {
      const sql::Record& row = *system.getRecord(i);
      int user_id = 0;
      if (IntFrom(exam_db::Integer(row, "userId"), &user_id)) logins[user_id].From(row);
    }
  } catch (const sql::Exception& e) {
    EXAM_LOG("Failed : %s", e.msg().c_str());
    // Without the logins no request could be signed, so no user's file is opened.
    return false;
  }
  for (const UserDatabase& user : UserDatabases(folder)) {
    // While the window is open: with previous 42 and current 43 or 0, only user 42 is taken. If 42
    // has logged in again, current equals previous, and 42 is the one left out.
    if (window && (current != previous ? user.user_id != previous : user.user_id == previous)) continue;
    auto login = logins.find(user.user_id);
    if (login == logins.end() || login->second.timestamp.empty()) continue;
    try {
      sql::Database db;
      OpenUserDatabase(db, user.path);
      sql::Table points(db.getHandle(), "vbx_integalRecord", vbx_integalRecord_fields);
      if (!points.exists()) continue;
      points.open(" isUploaded == 0 and isDel == 0 ");
      for (int i = 0; i < points.recordCount(); ++i) {
        sql::Record* row = points.getRecord(i);
        int obj_id = 0, type = 0;
        if (!IntFrom(exam_db::Integer(*row, "objId"), &obj_id) || !IntFrom(exam_db::Integer(*row, "type"), &type)) {
          EXAM_LOG("points of user %d refused: object %lld, type %lld out of range", user.user_id,
                   static_cast<long long>(exam_db::Integer(*row, "objId")),
                   static_cast<long long>(exam_db::Integer(*row, "type")));
          continue;
        }
        companion::httpclient_sendIntegration request(role_.service_base);
        request.setParams(login->second.Token(*row), exam_db::Text(*row, "remark"),
                          obj_id, exam_db::Real(*row, "fraction"), exam_db::Text(*row, "createTime"),
                          exam_db::Real(*row, "integral"), type, login->second.Uuid(*row));
        // A failed transfer ends this user's rows for the pass, and the next user is still tried.
        // A request that went through but was refused leaves its row at 0 and goes on to the next
        // row.
        if (!request.excuteRequest()) break;
        if (request.isSuccess()) {
          // Written to the client's own database, where 1 means delivered; the value 2 belongs to
          // exam_evaluationscore.
          row->setInteger("isUploaded", 1);
          points.updateRecord(row);
        }
      }
    } catch (const sql::Exception& e) {
      EXAM_LOG("Failed : %s", e.msg().c_str());
      ok = false;
    }
  }
  return ok;
}

void CDetectScore::Pass() {
  path::FsPath folder;
  {
    // The folder is copied so that the lock is not held during scans and requests. GetClientState
    // below takes the same mutex and would block forever if it were still held here.
    std::lock_guard<std::mutex> lock(lock_);
    folder = folder_;
  }
  // The copying scans run before DeliverPending, so a result found now is sent in the same pass.
  // In the lines below the call stands left of "&& ok", so an earlier failure does not skip it.
  bool ok = DetectTestScoreCrash(folder);
  ok = DetectTestScore(folder) && ok;
  first_run_ = false;
  ok = DetectIntegral(folder) && ok;
  const int pending = DeliverPending(folder);
  if (role_.ClientPresent()) return;
  // The client is gone but its state is still 1, as when no close message came. Setting 2 wakes
  // the worker for one more pass, which then takes the other branch.
  if (GetClientState() == 1) {
    SetClientState(2);
  } else {
    // This pass ran without the client: what it could not deliver stays in examination.db and
    // in the client's databases for the next start.
    if (pending > 0 || !ok) EXAM_LOG("left for the next start: %d results, scans %s", pending, ok ? "ok" : "failed");
    // The worker is ended first, then the guard role gets its message, and the role's own window
    // is closed last.
    worker_.End();
    role_.SendExamMsg(kMsgProcessClose, "{}", kRoleGuard);
    role_.CloseProtectWindow();
  }
}

