// The three working roles driven in-process against the object-store and school-service doubles,
// with a stand-in client window so that they do not end themselves.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <thread>

#include "VbxExamProtect/evallog_role.h"
#include "VbxExamProtect/exam_db.h"
#include "VbxExamProtect/oss_role.h"
#include "VbxExamProtect/score_role.h"
#include "VbxExamProtect/tests/companion_env.h"
#include "platform/codepage/codepage.h"
#include "testing/fixtures/audio.h"
#include "testing/fixtures/loopback.h"
#include "testing/fixtures/process.h"
#include "testing/object_store/object_store.h"
#include "testing/school_service/school_service.h"
#include "vbxclient/voxbee/db/schema_upgrade.h"
#include "vbxclient/voxbee/runner/tests/folder_outside_gbk.h"

namespace {

namespace fs = std::filesystem;
using companion_test::CompanionTest;
using companion_test::WaitFor;
using companion_test::Window;

constexpr char kAccessId[] = "exam-id";
constexpr char kAccessKey[] = "exam-secret-key";
constexpr char kBucket[] = "exams";

std::string Sqlite(const std::string& db, const std::string& sql) {
  return vbx_fixtures::ProgramOutput({"sqlite3", "-cmd", ".timeout 10000", db, sql});
}

// A spoken WAV, 16 kHz mono 16-bit, as the client records.
void MakeWav(const std::string& file, const std::string& words) {
  const std::string raw = file + ".raw.wav";
  ASSERT_EQ(vbx_fixtures::Speak(words, raw), 0);
  ASSERT_EQ(vbx_fixtures::RunProgram({"sox", raw, "-r", "16000", "-c", "1", "-b", "16", file}), 0);
  fs::remove(raw);
}

class RolesTest : public CompanionTest {
 protected:
  void SetUp() override {
    CompanionTest::SetUp();
    client_ = std::make_unique<Window>(kClientWindowTitle, kClientWindowClass);
    ASSERT_TRUE(client_->listening());
    ASSERT_TRUE(store_.Start());
    store_.AddAccount(kAccessId, kAccessKey);
    store_.AddBucket(kBucket);
    ASSERT_TRUE(service_.Start());
    setenv("XDG_CONFIG_HOME", (temp_ / "config").c_str(), 1);
  }
  std::string Login(int user) const { return LoginAs(user, "token-" + std::to_string(user), ""); }
  // A login whose message names the uuid it was signed with (none when empty).
  std::string LoginAs(int user, const std::string& token, const std::string& uuid) const {
    return "{\"userId\":" + std::to_string(user) + R"(,"userName":"Lily","loginTime":"2026-12-19 08:00:00",)" +
           R"("timestamp":"20261219080000","vbxAccessToken":")" + token + R"(","workDir":")" + app_ +
           R"(","accessId":")" + kAccessId + R"(","accessKey":")" + kAccessKey + R"(","host":"http://)" +
           store_.Endpoint() + R"(","bucketName":")" + kBucket + "\"" + (uuid.empty() ? "" : ",\"uuid\":\"" + uuid + "\"") +
           "}";
  }
  std::string db() const { return app_ + "/examination.db"; }
  // With the client gone, a score role runs until it has delivered what it could and closed
  // itself, the service expecting requests signed with the login uuid; what it told the guard.
  std::vector<Window::Got> RunScoreRoleToItsEnd(const std::string& login_uuid) {
    client_.reset();
    CExamProtectScore role(companion_test::Fs(app_));
    role.service_base = service_.BaseUrl();
    service_.ExpectLoginUuid(login_uuid);
    std::atomic<bool> closed{false};
    role.SetCloseHandler([&] { closed = true; });
    Window own(RoleName(kRoleScore));
    Window guard(RoleName(kRoleGuard));
    EXPECT_TRUE(role.Initialize());
    EXPECT_TRUE(WaitFor([&] { return closed.load(); }));
    role.Uninitialize();
    return guard.got();
  }

  std::unique_ptr<Window> client_;
  object_store::ObjectStore store_;
  school_service::SchoolService service_;
};

TEST_F(RolesTest, StorageRoleBacksUpAndUploadsAnExam) {
  fs::create_directories(app_ + "/temp");
  MakeWav(app_ + "/temp/a1.wav", "one two three");
  fs::create_directories(app_ + "/task_wav_up/R1/part");
  vbx_fixtures::WriteFile(app_ + "/task_wav_up/R1/part/x.mp3", "answer audio");

  CExamProtectOSS role(companion_test::Fs(app_));
  ASSERT_TRUE(role.Initialize());
  role.OnLogin(Login(7));
  // The account is kept protected, never in the clear.
  EXPECT_EQ(Sqlite(db(), "SELECT userId, userName, timestamp, substr(accessKey, 1, 8) FROM exam_system;"),
            "7|Lily|20261219080000|vbxsec1:\n");
  EXPECT_EQ(Sqlite(db(), "SELECT count(*) FROM exam_system WHERE accessKey LIKE '%exam-secret%';"), "0\n");

  role.OnExaminationBegin(R"({"testId":33,"testType":2,"testItemCount":5})");
  const std::string uuid = role.exam_uuid();
  ASSERT_EQ(uuid.size(), 36u);
  // Names and paths that would leave their folders have no effect.
  role.OnRecordingInfo(R"({"testId":33,"itemId":"../5","filePath":"a1.wav"})");
  role.OnRecordingInfo(R"({"testId":33,"itemId":"5","filePath":"../../a1.wav"})");
  role.OnRecordingInfo(R"({"testId":33,"itemId":"6","filePath":"missing.wav"})");
  role.OnRecordingInfo(R"({"testId":33,"itemId":"5","filePath":"a1.wav"})");
  const std::string folder = app_ + "/exam_backup/notevaluate/33/7/" + uuid;
  const std::string mp3 = folder + "/7@33@2@5@a1.wav.mp3";
  ASSERT_TRUE(fs::exists(mp3));
  EXPECT_TRUE(fs::exists(folder + "/a1.wav"));
  EXPECT_EQ(vbx_fixtures::ProgramOutput({"ffprobe", "-v", "error", "-show_entries", "stream=channels,sample_rate,bit_rate",
                                         "-of", "csv=p=0", mp3}),
            "16000,1,32000\n");
  EXPECT_EQ(Sqlite(db(), "SELECT userId, testId, itemId, fileUploadDir = '" + uuid + "', isUploaded FROM exam_notevaluate;"),
            "7|33|5|1|0\n");

  // The end of the exam marks the recordings for upload; the uploader puts them in the store.
  role.OnExaminationFinish(R"({"testId":33})", false);
  const std::string key = "exam_not_evaluate/33/7/" + uuid + "/7@33@2@5@a1.wav.mp3";
  ASSERT_TRUE(WaitFor([&] { return store_.Object(kBucket, key).has_value(); }))
      << Sqlite(db(), "SELECT * FROM exam_notevaluate;") << [&] {
           std::string t;
           for (const auto& r : store_.Requests()) t += r.method + " " + r.key + " " + std::to_string(r.status) + "\n";
           return t;
         }();
  EXPECT_EQ(*store_.Object(kBucket, key), vbx_fixtures::ReadFile(mp3));
  for (const char* level : {"exam_not_evaluate/", "exam_not_evaluate/33/", "exam_not_evaluate/33/7/"})
    EXPECT_TRUE(store_.Object(kBucket, level).has_value()) << level;
  ASSERT_TRUE(WaitFor([&] { return Sqlite(db(), "SELECT isUploaded FROM exam_notevaluate;") == "2\n"; }));

  // The answers' upload folder is copied and its MP3s go to the top of the bucket.
  role.OnUploadFiles(R"({"testId":33,"testResultUUID":"R1"})");
  EXPECT_EQ(vbx_fixtures::ReadFile(app_ + "/exam_backup/evaluate/33/7/R1/part/x.mp3"), "answer audio");
  ASSERT_TRUE(WaitFor([&] { return store_.Object(kBucket, "x.mp3").has_value(); }));
  ASSERT_TRUE(WaitFor([&] { return Sqlite(db(), "SELECT fileUploadDir, isUploaded FROM exam_evaluate;") == "R1|2\n"; }));
  // The client's own copy was found too (first start: recorded, never uploaded).
  EXPECT_EQ(Sqlite(db(), "SELECT count(*) FROM exam_found WHERE filePath LIKE '%task_wav_up%';"), "1\n");
  role.Uninitialize();
}

// A companion killed during an exam never marked that exam's recordings: once the client has
// started again (a new login), the next companion's start sends them, while the recording of an
// exam under way waits for its end.
TEST_F(RolesTest, RecordingsOfAnExamWhoseCompanionWasKilledAreUploadedByTheNext) {
  fs::create_directories(app_ + "/temp");
  MakeWav(app_ + "/temp/a1.wav", "one two three");
  std::string mp3, uuid;
  {
    CExamProtectOSS role(companion_test::Fs(app_));
    ASSERT_TRUE(role.Initialize());
    role.OnLogin(Login(7));
    role.OnExaminationBegin(R"({"testId":33,"testType":2,"testItemCount":5})");
    uuid = role.exam_uuid();
    role.OnRecordingInfo(R"({"testId":33,"itemId":"5","filePath":"a1.wav"})");
    mp3 = app_ + "/exam_backup/notevaluate/33/7/" + uuid + "/7@33@2@5@a1.wav.mp3";
    ASSERT_TRUE(fs::exists(mp3));
    role.Uninitialize();  // killed: no exam end, the row stays unmarked
  }
  ASSERT_EQ(Sqlite(db(), "SELECT isUploaded FROM exam_notevaluate;"), "0\n");
  {
    CExamProtectOSS storage(companion_test::Fs(app_));
    ASSERT_TRUE(storage.InitDB());
    storage.OnLogin(LoginAs(7, "token-8", "uu-2"));  // the client started again
  }
  CExamProtectOSS role(companion_test::Fs(app_));
  ASSERT_TRUE(role.Initialize());
  role.OnLogin(Login(7));
  const std::string key = "exam_not_evaluate/33/7/" + uuid + "/7@33@2@5@a1.wav.mp3";
  ASSERT_TRUE(WaitFor([&] { return store_.Object(kBucket, key).has_value(); }))
      << Sqlite(db(), "SELECT * FROM exam_notevaluate;");
  EXPECT_EQ(*store_.Object(kBucket, key), vbx_fixtures::ReadFile(mp3));
  ASSERT_TRUE(WaitFor([&] { return Sqlite(db(), "SELECT isUploaded FROM exam_notevaluate;") == "2\n"; }));
  role.Uninitialize();
}

// The client's queue files in its upload folder are taken only as its rows list them: a file a
// killed save left without its row, a scratch file and a file of a user without a readable file
// stay out of the upload.
TEST_F(RolesTest, UploadFolderScanTakesOnlyWhatTheClientLists) {
  {
    CExamProtectOSS first(companion_test::Fs(app_));  // the first start records what it finds without sending it
    ASSERT_TRUE(first.Initialize());
    first.Uninitialize();
  }
  {
    sql::Database user;
    ASSERT_TRUE(user.open(app_ + "/7.db"));
    ASSERT_TRUE(dbfile::PrepareObjects(user.getHandle(), schema::UserObjects()));
  }
  Sqlite(app_ + "/7.db",
         "insert into vbx_resultlist (resultUuid, objId, unitId, type, actionType, fraction, taskTime, isLocalOnly, "
         "isReady, state, fileNo, isUploaded, sendData, isUploadedWav) values ('r1', 5, 1, 1, 0, 1, "
         "'20200101000000', 0, 1, 0, 0, 0, 'a@s1@1@0@0', 1)");
  const std::string up = app_ + "/task_wav_up";
  for (const char* key : {"r1", "q9", "q8"}) fs::create_directories(up + "/" + key);
  const std::string listed = up + "/r1/r1@7@a@s1@1@0@0.mp3";
  vbx_fixtures::WriteFile(listed, "listed audio");
  vbx_fixtures::WriteFile(up + "/q9/q9@7@a@s1@1@0@0.mp3", "orphan audio");
  vbx_fixtures::WriteFile(up + "/r1/r1@7@a@s1@1@0@0.mp3.999999999-0.part", "cut");
  vbx_fixtures::WriteFile(up + "/q8/q8@8@a@s1@1@0@0.mp3", "no file of its user");

  CExamProtectOSS role(companion_test::Fs(app_));
  ASSERT_TRUE(role.Initialize());
  role.OnLogin(Login(7));
  ASSERT_TRUE(WaitFor([&] { return store_.Object(kBucket, "r1@7@a@s1@1@0@0.mp3").has_value(); }))
      << Sqlite(db(), "SELECT * FROM exam_found;");
  EXPECT_EQ(*store_.Object(kBucket, "r1@7@a@s1@1@0@0.mp3"), "listed audio");
  EXPECT_EQ(Sqlite(db(), "SELECT filePath FROM exam_found;"), listed + "\n");
  role.Uninitialize();
  for (const auto& r : store_.Requests()) EXPECT_EQ(r.key.find("@0@0.mp3."), std::string::npos) << r.key;
  for (const char* name : {"q9@7@a@s1@1@0@0.mp3", "q8@8@a@s1@1@0@0.mp3"})
    EXPECT_FALSE(store_.Object(kBucket, name).has_value()) << name;
}

// The page's recording message carries UTF-8 names, the client's login names its folder as GBK text:
// under a Chinese program folder, also one whose name GBK lacks with the folder its text names
// beside it, the relative "录音.wav" and an absolute path are both backed up and uploaded from the
// program folder, and the look-alike is left untouched.
TEST_F(RolesTest, StorageRoleBacksUpRecordingsWithChineseNames) {
  const auto [outside, lookalike] = runner_test::FolderOutsideGbkAndItsLookalike(temp_ / "outside");
  const struct {
    const char* name;
    std::string program;  // UTF-8 on disk
    std::string lookalike;
  } cases[] = {{"a Chinese folder", temp_ / "考试程序", ""},
               {"a folder outside GBK", outside.string(), lookalike.string()}};
  for (const auto& c : cases) {
    const std::string& program = c.program;
    fs::create_directories(program + "/temp");
    MakeWav(program + "/temp/录音.wav", "one two");
    MakeWav(program + "/temp/第二.wav", "three");
    if (!c.lookalike.empty()) fs::create_directories(c.lookalike + "/temp");
    const std::string gbk = codepage::Utf8ToAnsi(program);
    CExamProtectOSS role(companion_test::Fs(program));
    ASSERT_TRUE(role.Initialize()) << c.name;
    std::string login = Login(7);
    const std::string work = "\"workDir\":\"" + app_ + "\"";
    ASSERT_NE(login.find(work), std::string::npos);
    login.replace(login.find(work), work.size(), "\"workDir\":\"" + gbk + "\"");
    role.OnLogin(login);
    EXPECT_EQ(role.work_folder(), program) << c.name;
    role.OnExaminationBegin(R"({"testId":33,"testType":2,"testItemCount":5})");
    role.OnRecordingInfo(R"({"testId":33,"itemId":"5","filePath":"录音.wav"})");
    role.OnRecordingInfo(R"({"testId":33,"itemId":"6","filePath":")" + codepage::AnsiToUtf8(gbk) + "/temp/第二.wav\"}");
    const std::string folder = program + "/exam_backup/notevaluate/33/7/" + role.exam_uuid();
    EXPECT_TRUE(fs::exists(folder + "/录音.wav")) << c.name;
    EXPECT_GT(fs::file_size(folder + "/7@33@2@5@录音.wav.mp3"), 1000u) << c.name;
    EXPECT_GT(fs::file_size(folder + "/7@33@2@6@第二.wav.mp3"), 1000u) << c.name;
    EXPECT_EQ(Sqlite(program + "/examination.db", "SELECT itemId, isUploaded FROM exam_notevaluate ORDER BY itemId;"),
              "5|0\n6|0\n")
        << c.name;
    role.OnExaminationFinish(R"({"testId":33})", false);
    // The object is named by the row's GBK text.
    const std::string key =
        "exam_not_evaluate/33/7/" + role.exam_uuid() + "/7@33@2@5@" + codepage::Utf8ToAnsi("录音") + ".wav.mp3";
    EXPECT_TRUE(WaitFor([&] { return store_.Object(kBucket, key).has_value(); })) << c.name;
    EXPECT_EQ(store_.Object(kBucket, key).value_or(""), vbx_fixtures::ReadFile(folder + "/7@33@2@5@录音.wav.mp3"))
        << c.name;
    role.Uninitialize();
    if (!c.lookalike.empty()) {
      EXPECT_EQ(std::distance(fs::directory_iterator(c.lookalike), fs::directory_iterator()), 1) << c.name;
      EXPECT_TRUE(fs::is_empty(c.lookalike + "/temp")) << c.name;
    }
  }
}

// A storage role started again takes up the running exam only while it belongs to the login it
// restores and the client is there: not after a new login, nor once the client has gone.
TEST_F(RolesTest, StorageRoleTakesUpTheExamOfItsLoginOnly) {
  std::string uuid;
  {
    CExamProtectOSS first(companion_test::Fs(app_));
    ASSERT_TRUE(first.Initialize());
    first.OnLogin(Login(7));
    first.OnExaminationBegin(R"({"testId":33,"testType":2,"testItemCount":5})");
    uuid = first.exam_uuid();
    first.Uninitialize();  // killed
  }
  {
    CExamProtectOSS revived(companion_test::Fs(app_));
    ASSERT_TRUE(revived.Initialize());
    EXPECT_EQ(revived.test_id(), 33);
    EXPECT_EQ(revived.exam_uuid(), uuid);
    revived.Uninitialize();
  }
  client_.reset();
  {
    CExamProtectOSS without_client(companion_test::Fs(app_));
    ASSERT_TRUE(without_client.Initialize());
    EXPECT_EQ(without_client.test_id(), 0);
    EXPECT_EQ(without_client.exam_uuid(), "");
    without_client.Uninitialize();
  }
  client_ = std::make_unique<Window>(kClientWindowTitle, kClientWindowClass);
  {
    CExamProtectOSS storage(companion_test::Fs(app_));
    ASSERT_TRUE(storage.InitDB());
    storage.OnLogin(LoginAs(7, "token-7", "login-2"));  // the client started again
  }
  CExamProtectOSS after_login(companion_test::Fs(app_));
  ASSERT_TRUE(after_login.Initialize());
  EXPECT_EQ(after_login.test_id(), 0);
  EXPECT_EQ(after_login.exam_uuid(), "");
  after_login.OnLogout(R"({"userId":7})");
  EXPECT_FALSE(fs::exists(app_ + "/exam_current.json"));
  after_login.Uninitialize();
}

TEST_F(RolesTest, StorageRoleRestoresTheLastLoginAndClearsTheExamAtLogout) {
  {
    CExamProtectOSS first(companion_test::Fs(app_));
    ASSERT_TRUE(first.Initialize());
    first.OnLogin(Login(9));
    first.OnExaminationBegin(R"({"testId":1,"testType":1,"testItemCount":1})");
    first.OnLogout(R"({"userId":9})");
    EXPECT_EQ(first.exam_uuid(), "");
    first.Uninitialize();
  }
  CExamProtectOSS again(companion_test::Fs(app_));
  ASSERT_TRUE(again.InitDB());
  ASSERT_TRUE(again.LoadOSSInfo());
  // A recording before any exam begins is filed under test 0 and an empty exam folder.
  fs::create_directories(app_ + "/temp");
  MakeWav(app_ + "/temp/b.wav", "hello");
  ASSERT_TRUE(again.Initialize());
  again.OnRecordingInfo(R"({"testId":0,"itemId":"1","filePath":"b.wav"})");
  EXPECT_TRUE(fs::exists(app_ + "/exam_backup/notevaluate/0/9/9@0@0@1@b.wav.mp3"));
  again.Uninitialize();
}

TEST_F(RolesTest, EvaluationLogRoleKeepsFilesAndReportsThem) {
  fs::create_directories(app_ + "/temp");
  MakeWav(app_ + "/temp/rec1.wav", "good morning");
  fs::create_directories(app_ + "/unit_zip_dl/1/88");
  vbx_fixtures::WriteFile(app_ + "/unit_zip_dl/1/88/engine.dat", "engine data");
  CExamProtectEvalLog role(companion_test::Fs(app_));
  role.uploader().service_base = service_.BaseUrl();
  ASSERT_TRUE(role.Initialize());
  role.OnLogin(Login(7));
  role.OnEvalLog(R"({"userId":7,"unitType":"1","unitId":"88","senId":"3","wavFileName":"rec1","datFileName":")" +
                 app_ + R"(/unit_zip_dl/1/88/engine.dat","score":85.5,"evalType":2,"spendTime":4300,"recordId":"r-1"})");
  // A name part that would leave the folder is refused.
  role.OnEvalLog(R"({"userId":7,"unitType":"../1","unitId":"88","senId":"3","wavFileName":"rec1","score":1,)"
                 R"("evalType":2,"spendTime":1})");
  ASSERT_EQ(Sqlite(db(), "SELECT count(*) FROM exam_evaluationlog;"), "1\n");
  const std::string mp3 = Sqlite(db(), "SELECT wavFileName FROM exam_evaluationlog;");
  ASSERT_FALSE(mp3.empty());
  const std::string name = fs::path(mp3.substr(0, mp3.size() - 1)).filename().string();
  // Form A: uuid_7_1_4300_2@88@85.5@85.5@<time>@3.mp3
  EXPECT_EQ(name.substr(36), name.substr(36, 15) + name.substr(51));
  EXPECT_EQ(name.substr(36, 15), "_7_1_4300_2@88@");
  EXPECT_NE(name.find("@85.5@85.5@"), std::string::npos) << name;
  EXPECT_EQ(name.substr(name.size() - 6), "@3.mp3");

  ASSERT_TRUE(WaitFor([&] {
    return Sqlite(db(), "SELECT wavOSSStatus, datOSSStatus, wavdatStatus, evalStatus FROM exam_evaluationlog;") ==
           "1|1|1|1\n";
  })) << Sqlite(db(), "SELECT * FROM exam_evaluationlog;") << testing::PrintToString(service_.Problems());
  EXPECT_TRUE(store_.Object(kBucket, "debugData/" + name).has_value());
  auto debug = service_.RequestsTo("vbxInterface/action/addEvaluationDebugData.do");
  ASSERT_FALSE(debug.empty());
  EXPECT_EQ(debug[0].Param("url"), "debugData/" + name);
  EXPECT_EQ(debug[0].Param("recordId"), "r-1");
  EXPECT_EQ(debug[0].Param("urlDat").rfind("debugData/", 0), 0u);
  auto log = service_.RequestsTo("vbxInterface/action/addEvaluationLog.do");
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0].Param("score"), "85.5");
  EXPECT_EQ(log[0].Param("spendTime"), "4300");
  role.Uninitialize();
}

// The engine's data file is copied only from the unit packages: a user's database, a name that
// climbs out, a link that leads out and a relative name are refused, with neither row nor copy.
TEST_F(RolesTest, EvaluationLogCopiesOnlyFilesOfTheUnitPackages) {
  const std::string unit = app_ + "/unit_zip_dl/1/88";
  fs::create_directories(unit);
  fs::create_directories(app_ + "/exam_backup/evaluationlog");
  vbx_fixtures::WriteFile(unit + "/engine.dat", "engine data");
  vbx_fixtures::WriteFile(app_ + "/7.db", "the user's database");
  fs::create_symlink(app_ + "/7.db", unit + "/link.dat");
  CExamProtectEvalLog role(companion_test::Fs(app_));
  ASSERT_TRUE(role.InitDB());
  role.OnLogin(Login(7));
  const struct {
    std::string dat;
    bool kept;
  } cases[] = {
      {app_ + "/7.db", false},
      {app_ + "/unit_zip_dl/../7.db", false},
      {app_ + "/unit_zip_dl/1/88/./engine.dat", false},
      {unit + "/link.dat", false},
      {"unit_zip_dl/1/88/engine.dat", false},
      {app_ + "/unit_zip_dl", false},
      {unit + "/engine.dat", true},
  };
  for (const auto& c : cases) {
    Sqlite(db(), "DELETE FROM exam_evaluationlog;");
    role.OnEvalLog(R"({"userId":7,"unitType":"1","unitId":"88","senId":"3","datFileName":")" + c.dat +
                   R"(","score":1,"evalType":2,"spendTime":1})");
    const std::string copy = Sqlite(db(), "SELECT datFileName FROM exam_evaluationlog;");
    EXPECT_EQ(!copy.empty(), c.kept) << c.dat;
    if (c.kept) {
      EXPECT_EQ(vbx_fixtures::ReadFile(copy.substr(0, copy.size() - 1)), "engine data");
    }
  }
  size_t copies = 0;
  for (const auto& e : fs::directory_iterator(app_ + "/exam_backup/evaluationlog")) {
    EXPECT_EQ(vbx_fixtures::ReadFile(e.path()), "engine data") << e.path();
    ++copies;
  }
  EXPECT_EQ(copies, 1u);
}

// Ids beyond the int range in messages are refused, never cut to 32 bits nor taken for 0.
TEST_F(RolesTest, MessagesWithIdsBeyondTheIntRangeAreRefused) {
  CExamProtectOSS storage(companion_test::Fs(app_));
  ASSERT_TRUE(storage.InitDB());
  std::string login = Login(7);
  login.replace(login.find("\"userId\":7"), 11, "\"userId\":4294977382");
  storage.OnLogin(login);
  EXPECT_EQ(Sqlite(db(), "SELECT count(*) FROM exam_system;"), "0\n");
  storage.OnExaminationBegin(R"({"testId":4294967329,"testType":2,"testItemCount":5})");
  EXPECT_EQ(storage.exam_uuid(), "");
  CExamProtectScore score(companion_test::Fs(app_));
  score.OnLogin(login);
  EXPECT_EQ(score.current_user(), 0);
  CExamProtectEvalLog evallog(companion_test::Fs(app_));
  ASSERT_TRUE(evallog.InitDB());
  evallog.OnEvalLog(R"({"userId":4294977382,"unitType":"1","unitId":"88","senId":"3","score":1,"evalType":2,)"
                    R"("spendTime":1})");
  evallog.OnEvalLog(R"({"userId":7,"unitType":"1","unitId":"88","senId":"3","score":1,"evalType":2,)"
                    R"("spendTime":4294967297})");
  EXPECT_EQ(Sqlite(db(), "SELECT count(*) FROM exam_evaluationlog;"), "0\n");
}

TEST(EvalLogNames, FormsByTheOptionalKeys) {
  EvalLogRecord r;
  r.userId = 7;
  r.unitType = "1";
  r.unitId = "88";
  r.senId = "3";
  r.score = 85.5;
  r.evalType = 2;
  r.spendTime = 4300;
  EXPECT_EQ(EvalLogMp3Name(r, "U", "20261219080000"), "U_7_1_4300_2@88@85.5@85.5@20261219080000@3.mp3");
  r.taskId = "9";
  EXPECT_EQ(EvalLogMp3Name(r, "U", "T"), "7_oldEvalModule_9_1__88_3_T_85.5_2.mp3");
  EvalLogRecord c = r;
  c.taskId.clear();
  c.has_evalModel = true;
  c.evalModel = 7;
  c.unitType = "0";
  c.questionType = 1;
  const struct {
    double score;
    const char* text;
  } scores[] = {{100, "100"}, {99.96, "100.0"}, {0, "0"}, {85.25, "85.3"}};
  for (const auto& s : scores) {
    c.score = s.score;
    EXPECT_EQ(EvalLogMp3Name(c, "U", "T"), std::string("7_synTraining(homework)__0__88_3_T_") + s.text + "_2_1_-1.mp3");
  }
  r.score = 85.25;
  r.scoreType = 2;
  EXPECT_EQ(EvalLogMp3Name(r, "U", "T"), "7_oldEvalModule_9_1__88_3_T_85.25_2_p.mp3");
  r.datFileName = "/x/y/eval.dat";
  EXPECT_EQ(EvalLogDatName(r, "U"), "U@7@1@88@85.25@2@4300@eval.dat.dat");
}

// Writes a client user database with the client's own tables.
void MakeUserDb(const std::string& file, const std::string& inserts) {
  ASSERT_EQ(vbx_fixtures::RunProgram(
                {"sqlite3", file,
                 "CREATE TABLE vbx_evaluationScore(_ID INTEGER PRIMARY KEY, paperId INTEGER NOT NULL, paperScore REAL "
                 "NOT NULL, evalScore REAL NOT NULL, evalScoreDetail TEXT, reportContent TEXT, evalTime TEXT, "
                 "isUploaded INTEGER, isDel INTEGER, testId INTEGER, answer TEXT, resultContent TEXT, uuid TEXT, "
                 "machineId TEXT, vbxAccessToken TEXT);"
                 "CREATE TABLE vbx_integalRecord(_ID INTEGER PRIMARY KEY, type INTEGER NOT NULL, objId INTEGER NOT "
                 "NULL, fraction REAL NOT NULL, integral REAL NOT NULL, createTime TEXT NOT NULL, remark TEXT NOT "
                 "NULL, isUploaded INTEGER, isDel INTEGER, uuid TEXT, machineId TEXT, vbxAccessToken TEXT);" +
                     inserts}),
            0);
}

TEST_F(RolesTest, ScoreRoleDeliversWhatTheClientLeft) {
  // Four files of the folder: only those named "<user>.db" are users (not "5_old.db").
  MakeUserDb(app_ + "/7.db",
             "INSERT INTO vbx_evaluationScore(paperId,paperScore,evalScore,evalScoreDetail,reportContent,evalTime,"
             "isUploaded,isDel,testId,resultContent,uuid,machineId,vbxAccessToken) VALUES"
             "(12,100,70,'d','r','2026-12-18',1,1,44,'x','uu-2','M-1','token-7');"
             "INSERT INTO vbx_integalRecord(type,objId,fraction,integral,createTime,remark,isUploaded,isDel,"
             "vbxAccessToken,uuid) VALUES(3,42,95.5,2,'20261219','it''s',0,0,'token-7','uu-1');");
  MakeUserDb(app_ + "/12.db",
             "INSERT INTO vbx_evaluationScore(paperId,paperScore,evalScore,evalScoreDetail,reportContent,evalTime,"
             "isUploaded,isDel,testId,resultContent,uuid,machineId,vbxAccessToken) VALUES"
             "(11,100,88.5,'{\"a\":1}','rep','2026-12-19 08:00:00',0,0,NULL,'res','uu-1','M-1','token-12');");
  MakeUserDb(app_ + "/5_old.db", "");
  MakeUserDb(app_ + "/a.db", "");
  // The logins that gave the users their timestamps.
  {
    CExamProtectOSS storage(companion_test::Fs(app_));
    ASSERT_TRUE(storage.InitDB());
    storage.OnLogin(Login(7));
    storage.OnLogin(Login(12));
  }
  // Both rows were written under the login "uu-1", the logins named none: the double flags
  // requests signed otherwise. The unsent result and the one a crash left deleted are both
  // delivered; the points too; then the role tells the guard and closes.
  const auto told = RunScoreRoleToItsEnd("uu-1");
  EXPECT_EQ(Sqlite(db(), "SELECT userId, paperId, testId, evalScore, isUploaded, uuid FROM exam_evaluationscore "
                         "ORDER BY paperId;"),
            "12|11|0|88.5|2|uu-1\n7|12|44|70.0|2|uu-2\n");
  EXPECT_EQ(Sqlite(app_ + "/7.db", "SELECT paperId, isDel FROM vbx_evaluationScore;"), "12|0\n");
  EXPECT_EQ(Sqlite(app_ + "/12.db", "SELECT isUploaded FROM vbx_evaluationScore;"), "0\n");
  EXPECT_EQ(Sqlite(app_ + "/7.db", "SELECT isUploaded FROM vbx_integalRecord;"), "1\n");
  // The repaired result was delivered by the client already (its twin is uploaded): no request.
  auto results = service_.RequestsTo("vbxGate/api/data/test/submitTestResult");
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].Param("paperScore"), "88.5");
  EXPECT_EQ(results[0].Param("partScore"), "{\"a\":1}");
  EXPECT_EQ(results[0].Param("vbxAccessToken"), "token-12");
  EXPECT_EQ(results[0].Param("testId"), "0");
  auto points = service_.RequestsTo("vbxGate/api/web/h5/store/sendIntegration");
  ASSERT_EQ(points.size(), 1u);
  EXPECT_NE(points[0].decrypted.find("\"remark\":\"it's\""), std::string::npos) << points[0].decrypted;
  EXPECT_EQ(points[0].Param("uuid"), "uu-1");
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].record, BuildExamRecord(kRoleScore, kMsgProcessClose, "{}"));
  EXPECT_TRUE(service_.Problems().empty()) << testing::PrintToString(service_.Problems());
}

// The user of "<id>.db" and the ids of a user's rows beyond the int range are refused: the file
// "4294977382.db" is not user 10086's, paper 4294967308 is not paper 12, object 4294967338 is not
// object 42; only the row of ids in range is sent.
TEST_F(RolesTest, ScoreRoleRefusesIdsBeyondTheIntRange) {
  auto result = [](const std::string& paper, const std::string& test) {
    return "INSERT INTO vbx_evaluationScore(paperId,paperScore,evalScore,evalScoreDetail,reportContent,evalTime,"
           "isUploaded,isDel,testId,resultContent,uuid,machineId,vbxAccessToken) VALUES(" +
           paper + ",100,70,'d','r','2026-12-18',0,0," + test + ",'x','uu-1','M-1','token');";
  };
  auto points = [](const std::string& type, const std::string& object) {
    return "INSERT INTO vbx_integalRecord(type,objId,fraction,integral,createTime,remark,isUploaded,isDel,"
           "vbxAccessToken,uuid) VALUES(" + type + "," + object + ",95.5,2,'20261219','r',0,0,'token','uu-1');";
  };
  MakeUserDb(app_ + "/4294977382.db", result("12", "44") + points("3", "42"));
  MakeUserDb(app_ + "/7.db", result("4294967308", "44") + result("12", "4294967340") + points("3", "4294967338") +
                                 points("4294967299", "42") + points("3", "43"));
  {
    CExamProtectOSS storage(companion_test::Fs(app_));
    ASSERT_TRUE(storage.InitDB());
    storage.OnLogin(Login(7));
    storage.OnLogin(Login(10086));
  }
  RunScoreRoleToItsEnd("uu-1");
  EXPECT_TRUE(service_.RequestsTo("vbxGate/api/data/test/submitTestResult").empty());
  EXPECT_EQ(Sqlite(db(), "SELECT count(*) FROM exam_evaluationscore;"), "0\n");
  auto sent = service_.RequestsTo("vbxGate/api/web/h5/store/sendIntegration");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].decrypted.find("\"objId\":\"43\""), std::string::npos) << sent[0].decrypted;
  EXPECT_EQ(Sqlite(app_ + "/7.db", "SELECT objId, isUploaded FROM vbx_integalRecord ORDER BY _ID;"),
            "4294967338|0\n42|0\n43|1\n");
  EXPECT_EQ(Sqlite(app_ + "/4294977382.db", "SELECT isUploaded FROM vbx_integalRecord;"), "0\n");
}

// Results a killed client left under its login are sent, once the client has started again and
// logged in anew, signed with that newest login: the service knows the user by it (the double
// flags any other uuid).
TEST_F(RolesTest, ScoreRoleSignsWithTheNewestLogin) {
  MakeUserDb(app_ + "/7.db",
             "INSERT INTO vbx_evaluationScore(paperId,paperScore,evalScore,evalScoreDetail,reportContent,evalTime,"
             "isUploaded,isDel,testId,resultContent,uuid,machineId,vbxAccessToken) VALUES"
             "(12,100,70,'d','r','2026-12-18',0,0,44,'x','uu-1','M-1','token-7');"
             "INSERT INTO vbx_integalRecord(type,objId,fraction,integral,createTime,remark,isUploaded,isDel,"
             "vbxAccessToken,uuid) VALUES(3,42,95.5,2,'20261219','r',0,0,'token-7','uu-1');");
  {
    CExamProtectOSS storage(companion_test::Fs(app_));
    ASSERT_TRUE(storage.InitDB());
    storage.OnLogin(LoginAs(7, "token-7", "uu-1"));
    storage.OnLogin(LoginAs(7, "token-8", "uu-2"));  // the client started again
  }
  // The token is kept protected like the account.
  EXPECT_EQ(Sqlite(db(), "SELECT uuid, vbxAccessToken = 'token-8' FROM exam_system ORDER BY _ID;"), "uu-1|0\nuu-2|0\n");
  RunScoreRoleToItsEnd("uu-2");  // the client is gone again
  auto results = service_.RequestsTo("vbxGate/api/data/test/submitTestResult");
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].Param("uuid"), "uu-2");
  EXPECT_EQ(results[0].Param("vbxAccessToken"), "token-8");
  auto points = service_.RequestsTo("vbxGate/api/web/h5/store/sendIntegration");
  ASSERT_EQ(points.size(), 1u);
  EXPECT_EQ(points[0].Param("uuid"), "uu-2");
  EXPECT_NE(points[0].decrypted.find("\"vbxAccessToken\":\"token-8\""), std::string::npos) << points[0].decrypted;
  EXPECT_EQ(Sqlite(app_ + "/7.db", "SELECT isUploaded FROM vbx_integalRecord;"), "1\n");
  EXPECT_TRUE(service_.Problems().empty()) << testing::PrintToString(service_.Problems());
}

TEST_F(RolesTest, ScoreRoleFollowsLoginsAndTheClient) {
  CExamProtectScore role(companion_test::Fs(app_));
  role.OnLogin(Login(7));
  EXPECT_EQ(role.current_user(), 7);
  role.OnLogout(R"({"userId":7})");
  EXPECT_EQ(role.current_user(), 0);
  EXPECT_EQ(role.previous_user(), 7);
  // A logout of a user already logged out keeps the user who left.
  role.OnLogout(R"({"userId":7})");
  EXPECT_EQ(role.current_user(), 0);
  EXPECT_EQ(role.previous_user(), 7);
  role.OnLogin("not json");
  EXPECT_EQ(role.current_user(), 0);
  role.OnLogin(Login(12));
  role.OnLogout(R"({"userId":12})");
  EXPECT_EQ(role.previous_user(), 12);
}

// The role's window as the frame makes it: each record goes to PostCopyData.
std::unique_ptr<window_messages::Receiver> RoleWindow(CExamProtect& role) {
  return window_messages::Receiver::Listen(kProtectWindowClass, RoleName(role.role()), {.max_record = kMaxExamPayload},
                                           [&role](uint64_t code, std::string_view payload) -> int64_t {
                                             role.PostCopyData(code, payload);
                                             return 0;
                                           });
}

TEST_F(RolesTest, EachClientMessageReachesTheOtherRolesOnce) {
  CExamProtectOSS oss(companion_test::Fs(app_));
  CExamProtectEvalLog evallog(companion_test::Fs(app_));
  auto oss_window = RoleWindow(oss);
  auto evallog_window = RoleWindow(evallog);
  Window score(RoleName(kRoleScore));
  ASSERT_TRUE(oss_window && evallog_window && score.listening());
  const std::string logout = BuildExamRecord(kRoleClient, kMsgLogout, R"({"userId":7})");
  const struct {
    uint64_t code;
    std::string record;
  } sent[] = {{kCopyDataClient, logout}, {kCopyDataClientClosed, ""}};
  for (const auto& m : sent) {
    ASSERT_EQ(window_messages::Send(kProtectWindowClass, RoleName(kRoleOss), m.code, m.record, std::chrono::seconds(5))
                  .status,
              window_messages::SendStatus::kDelivered);
  }
  // Passing on is done when the send returns.
  auto got = score.got();
  ASSERT_EQ(got.size(), 2u);
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].code, sent[i].code);
    EXPECT_EQ(got[i].record, sent[i].record);
  }
}

// Rows of a client's vbx_evaluationScore as (testId, isDel, isUploaded); "NULL" for no test.
std::string ScoreRows(const std::vector<std::array<const char*, 3>>& rows) {
  std::string sql;
  for (const auto& r : rows)
    sql += std::string("INSERT INTO vbx_evaluationScore(paperId,paperScore,evalScore,evalTime,testId,isDel,isUploaded)"
                       " VALUES(1,100,50,'t',") + r[0] + "," + r[1] + "," + r[2] + ");";
  return sql;
}

TEST_F(RolesTest, CrashRepairIsNotStoppedByALiveRowWithoutATest) {
  const struct {
    const char* name;
    std::vector<std::array<const char*, 3>> rows;
  } cases[] = {
      {"a deleted uploaded result and another test's live row", {{"5", "1", "1"}, {"6", "0", "0"}}},
      {"and a live row without a test", {{"5", "1", "1"}, {"6", "0", "0"}, {"NULL", "0", "0"}}},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string folder = app_ + "/case" + std::to_string(n++);
    fs::create_directories(folder);
    MakeUserDb(folder + "/7.db", ScoreRows(c.rows));
    CExamProtectScore role(companion_test::Fs(folder));
    ASSERT_TRUE(role.InitDB());
    EXPECT_TRUE(role.worker().DetectTestScoreCrash(companion_test::Fs(folder))) << c.name;
    EXPECT_EQ(Sqlite(folder + "/7.db", "SELECT isDel FROM vbx_evaluationScore WHERE testId = 5;"), "0\n") << c.name;
    EXPECT_EQ(Sqlite(folder + "/examination.db", "SELECT userId, testId, isUploaded, isDel FROM exam_evaluationscore;"),
              "7|5|0|0\n")
        << c.name;
  }
}

TEST_F(RolesTest, AFailedUploadWaitsForTheNextPass) {
  // A store that takes every connection and closes it unanswered.
  vbx_fixtures::LoopbackListeners store([](const vbx_fixtures::LoopbackListeners::Accepted&) {});
  const int port = store.Add();
  ASSERT_GT(port, 0);
  fs::create_directories(app_ + "/temp");
  MakeWav(app_ + "/temp/a1.wav", "one two");
  std::string login = Login(7);
  const std::string host = "http://" + store_.Endpoint();
  login.replace(login.find(host), host.size(), "http://127.0.0.1:" + std::to_string(port));
  CExamProtectOSS role(companion_test::Fs(app_));
  ASSERT_TRUE(role.Initialize());
  role.OnLogin(login);
  role.OnExaminationBegin(R"({"testId":33,"testType":2,"testItemCount":1})");
  role.OnRecordingInfo(R"({"testId":33,"itemId":"5","filePath":"a1.wav"})");
  role.OnExaminationFinish(R"({"testId":33})", false);
  ASSERT_TRUE(WaitFor([&] { return store.Connections() > 0; }));
  std::this_thread::sleep_for(std::chrono::seconds(5));
  // One attempt per pass interval, and one for each wake-up of the exam's end.
  const int attempts = store.Connections();
  EXPECT_LE(attempts, 5000 / Timings().upload_pass_ms + 4);
  EXPECT_GE(attempts, 2);
  // Still marked for upload: the next pass (or the next start) tries again.
  EXPECT_EQ(Sqlite(db(), "SELECT isUploaded FROM exam_notevaluate;"), "1\n");
  EXPECT_EQ(role.uploader().PendingCount() + role.uploader().InFlightCount(), 1u);
  role.Uninitialize();
}

// An uploader that notes what its role tells it. Its start gives a message thread that would
// already run the time to hand a queued login to the role.
class NotingUploader : public IRoleUploader {
 public:
  bool Init(const path::FsPath&) override {
    WaitFor([this] { return !Notes().empty(); }, std::chrono::milliseconds(500));
    Note("init");
    return true;
  }
  void Stop() override {}
  void SetSessionState(int state) override { Note("session " + std::to_string(state)); }
  void SetWorkDir(const path::FsPath& folder) override { Note("folder " + folder.str()); }
  void SetOSSInfo(const OSSInfo& info) override { Note("account " + info.accessId); }
  void SetClientState(int) override {}
  int GetClientState() override { return 0; }
  std::vector<std::string> Notes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return notes_;
  }

 private:
  void Note(const std::string& what) {
    std::lock_guard<std::mutex> lock(mutex_);
    notes_.push_back(what);
  }
  std::mutex mutex_;
  std::vector<std::string> notes_;
};

class StorageRoleNoted : public CExamProtectOSS {
 public:
  using CExamProtectOSS::CExamProtectOSS;
  NotingUploader noted;

 protected:
  IRoleUploader& Uploader() override { return noted; }
};

// A login record that arrives while a role starts waits until the role is ready.
TEST_F(RolesTest, ALoginDuringTheStartReachesTheReadyRole) {
  const std::string work = app_ + "/work";
  fs::create_directories(work);
  std::string login = Login(7);
  const std::string dir = R"("workDir":")" + app_ + "\"";
  login.replace(login.find(dir), dir.size(), R"("workDir":")" + work + "\"");
  StorageRoleNoted role(companion_test::Fs(app_));
  ASSERT_TRUE(role.PostCopyData(kCopyDataClient, BuildExamRecord(kRoleClient, kMsgLogin, login)));
  ASSERT_TRUE(role.Initialize());
  ASSERT_TRUE(WaitFor([&] { return Sqlite(db(), "SELECT userId FROM exam_system;") == "7\n"; },
                      std::chrono::seconds(5)));
  role.Uninitialize();
  EXPECT_EQ(role.noted.Notes(),
            (std::vector<std::string>{"init", "session 2", "folder " + work, "account " + std::string(kAccessId)}));
  EXPECT_EQ(role.work_folder(), work);
}

// The roles start together and each brings the shared file to the schema: none of them fails
// because another created a table between its look and its own creation.
TEST_F(RolesTest, RolesPreparingTheFileTogetherAllSucceed) {
  constexpr int kRoles = 8;
  for (int round = 0; round < 10; ++round) {
    const std::string file = app_ + "/" + std::to_string(round) + ".db";
    // Each role's connection, opened here (opening reads the time zone, whose set-up glibc
    // guards with a lock the thread checker does not see).
    std::array<sql::Database, kRoles> dbs;
    for (sql::Database& db : dbs) {
      db.setThrowing(true);
      db.open(file);
    }
    std::atomic<int> ready{0};
    std::array<std::string, kRoles> errors;
    std::vector<std::thread> roles;
    for (int i = 0; i < kRoles; ++i) {
      roles.emplace_back([&, i] {
        sql::Database& db = dbs[i];
        try {
          ++ready;
          while (ready < kRoles) std::this_thread::yield();
          exam_db::Prepare(db);
          sql::Table table(db.getHandle(), exam_db::kKeyValueTable, exam_db::kKeyValue);
          table.open();
        } catch (const sql::Exception& e) {
          errors[i] = e.msg();
        }
      });
    }
    for (auto& role : roles) role.join();
    for (int i = 0; i < kRoles; ++i) EXPECT_EQ(errors[i], "") << "round " << round << ", role " << i;
  }
}

// A preparation whose commit fails (a reader of the file holds it past the busy timeout) throws
// with SQLite's text instead of passing for done; the file holds none of it, and a later one
// prepares it.
TEST_F(RolesTest, APreparationWhoseCommitFailsThrows) {
  const std::string file = app_ + "/busy.db";
  sql::Database db;
  db.setThrowing(true);
  db.open(file);
  {
    auto lock = db.getHandle()->lock();
    sqlite3_busy_timeout(db.getHandle()->raw(), 100);
  }
  sqlite3* reader = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &reader), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr), SQLITE_OK);
  std::string error;
  try {
    exam_db::Prepare(db);
  } catch (const sql::Exception& e) {
    error = e.msg();
  }
  EXPECT_EQ(error, "exam_db::Prepare: database is locked");
  sqlite3_close(reader);
  EXPECT_EQ(Sqlite(file, "SELECT count(*) FROM sqlite_master;"), "0\n");
  EXPECT_NO_THROW(exam_db::Prepare(db));
  EXPECT_EQ(Sqlite(file, "SELECT count(*) FROM sqlite_master WHERE name = 'exam_keyvalue';"), "1\n");
}

}  // namespace
