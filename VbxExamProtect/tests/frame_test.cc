#include <gtest/gtest.h>

#include <cstring>

#include "VbxExamProtect/exam_db.h"
#include "VbxExamProtect/exam_protect.h"
#include "VbxExamProtect/tests/companion_env.h"
#include "testing/fixtures/files.h"
#include "testing/fixtures/process.h"

namespace {

using companion_test::CompanionTest;
using companion_test::WaitFor;

TEST(ExamFrame, RoleFromTheFirstExactSwitch) {
  const struct {
    std::vector<std::string> args;
    int role;
  } cases[] = {
      {{}, kRoleGuard},
      {{"--score", "--oss"}, kRoleScore},
      {{"--OSS"}, kRoleGuard},
      {{"x", "--evallog"}, kRoleEvalLog},
      {{"--oss"}, kRoleOss},
      {{"--guard", "--score"}, kRoleGuard},
  };
  for (const auto& c : cases) EXPECT_EQ(RoleFromArguments(c.args), c.role) << testing::PrintToString(c.args);
  EXPECT_STREQ(RoleName(kRoleScore), "VbxExamProtect-Score");
  EXPECT_STREQ(RoleName(kRoleEvalLog), "VbxExamProtect-Evaluation-Log");
  EXPECT_EQ(RoleName(0), nullptr);
}

std::string Header(int32_t sender, int32_t id, int32_t length) {
  std::string h(12, '\0');
  const int32_t v[3] = {sender, id, length};
  std::memcpy(h.data(), v, 12);
  return h;
}

TEST(ExamFrame, RecordsAreBuiltAndCheckedByteForByte) {
  const std::string record = BuildExamRecord(3, 1001, "{}");
  EXPECT_EQ(record, Header(3, 1001, 3) + std::string("{}\0", 3));
  // A sender cuts its text to 1023 bytes.
  EXPECT_EQ(BuildExamRecord(0, 1, std::string(2000, 'a')).size(), 12u + 1024u);

  auto m = ParseExamRecord(BuildExamRecord(0, 110, std::string(1011, 'x')));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->sender, 0);
  EXPECT_EQ(m->id, 110);
  EXPECT_EQ(m->Text(), std::string(1011, 'x'));

  const struct {
    const char* name;
    std::string payload;
  } bad[] = {
      {"short", std::string(11, '\0')},
      {"length past the payload", Header(0, 1, 10) + std::string("{}\0", 3)},
      {"negative length", Header(0, 1, -1) + std::string("{}\0", 3)},
      {"no NUL", Header(0, 1, 2) + "{}"},
      {"length past the slot", Header(0, 1, 1025) + std::string(1025, '\0')},
  };
  for (const auto& c : bad) EXPECT_FALSE(ParseExamRecord(c.payload)) << c.name;
  // An empty text (length 0) is a record.
  EXPECT_TRUE(ParseExamRecord(Header(0, 104, 0)));
}

// A role that keeps what reaches its handler and what it passes on.
class RecordingRole : public CExamProtect {
 public:
  explicit RecordingRole(const std::string& folder) : CExamProtect(kRoleScore, companion_test::Fs(folder)) {}
  int OnCopyData(const ExamMessage& m) override {
    std::lock_guard<std::mutex> lock(mutex);
    handled.push_back({m.sender, m.id, std::string(m.Text())});
    if (m.id == 99) throw std::runtime_error("handler failure");
    return 0;
  }
  int ForwardMessage(uint64_t code, std::string_view) override {
    std::lock_guard<std::mutex> lock(mutex);
    forwarded.push_back(code);
    return 0;
  }
  struct Handled {
    int sender;
    int id;
    std::string text;
    bool operator==(const Handled&) const = default;
  };
  std::mutex mutex;
  std::vector<Handled> handled;
  std::vector<uint64_t> forwarded;
};

class ExamFrameTest : public CompanionTest {};

TEST_F(ExamFrameTest, PostedRecordsReachTheHandlerInOrderAndAreForwarded) {
  RecordingRole role(app_);
  ASSERT_TRUE(role.Initialize());
  EXPECT_TRUE(role.PostCopyData(kCopyDataClient, BuildExamRecord(0, 1, R"({"userId":7})")));
  EXPECT_TRUE(role.PostCopyData(kCopyDataClientClosed, ""));
  EXPECT_TRUE(role.PostCopyData(349, "abc"));                           // unknown code: forwarded only
  EXPECT_TRUE(role.PostCopyData(kCopyDataClient, Header(0, 1, 50)));    // malformed: forwarded only
  EXPECT_TRUE(role.PostCopyData(kCopyDataRole, BuildExamRecord(4, 99, "{}")));  // its handler throws
  EXPECT_TRUE(role.PostCopyData(kCopyDataClientCrashed, ""));
  EXPECT_FALSE(role.PostCopyData(kCopyDataClient, std::string(1025, 'x')));  // refused, not forwarded
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard<std::mutex> lock(role.mutex);
    return role.handled.size() == 4;
  }));
  role.Uninitialize();
  std::lock_guard<std::mutex> lock(role.mutex);
  const std::vector<RecordingRole::Handled> want = {
      {0, 1, R"({"userId":7})"}, {0, kMsgClientClose, ""}, {4, 99, "{}"}, {0, kMsgClientCrash, ""}};
  EXPECT_EQ(role.handled, want);
  EXPECT_EQ(role.forwarded, (std::vector<uint64_t>{2024, 2025, 349, 2024, 2027, 2026}));
}

std::string Sqlite(const std::string& db, const std::string& command) {
  return vbx_fixtures::ProgramOutput({"sqlite3", "-cmd", ".timeout 10000", db, command});
}

TEST_F(ExamFrameTest, InitDbCreatesAllTablesAndUpgradesOldOnes) {
  const std::string file = app_ + "/examination.db";
  // An older file: exam_evaluationscore without its three late columns, exam_system without the
  // login's uuid and token.
  ASSERT_EQ(vbx_fixtures::RunProgram(
                {"sqlite3", file,
                 "CREATE TABLE exam_evaluationscore(_ID INTEGER PRIMARY KEY, userId INTEGER NOT NULL, paperId INTEGER "
                 "NOT NULL, paperScore REAL NOT NULL, evalScore REAL NOT NULL, evalScoreDetail TEXT, reportContent "
                 "TEXT, evalTime TEXT, testId INTEGER, answer TEXT, resultContent TEXT, isUploaded INTEGER, isDel "
                 "INTEGER); INSERT INTO exam_evaluationscore(userId,paperId,paperScore,evalScore) VALUES(7,1,2,3);"
                 "CREATE TABLE exam_system(_ID INTEGER PRIMARY KEY, userId INTEGER NOT NULL, userName TEXT NOT NULL, "
                 "loginTime TEXT, accessId TEXT, accessKey TEXT, host TEXT, bucketName TEXT, timestamp TEXT);"}),
            0);
  RecordingRole role(app_);
  ASSERT_TRUE(role.InitDB());
  EXPECT_EQ(Sqlite(file, "SELECT name FROM pragma_table_info('exam_evaluationscore') WHERE cid >= 12;"),
            "isDel\nuuid\nmachineId\nvbxAccessToken\n");
  EXPECT_EQ(Sqlite(file, "SELECT count(*) FROM exam_evaluationscore WHERE uuid IS NULL;"), "1\n");
  EXPECT_EQ(Sqlite(file, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY rowid;"),
            "exam_evaluationscore\nexam_system\nexam_evaluate\nexam_notevaluate\nexam_found\nexam_keyvalue\n"
            "exam_evaluationlog\n");
  EXPECT_EQ(Sqlite(file, "SELECT group_concat(name) FROM pragma_table_info('exam_system');"),
            "_ID,userId,userName,loginTime,accessId,accessKey,host,bucketName,timestamp,uuid,vbxAccessToken\n");
  EXPECT_EQ(Sqlite(file, "SELECT group_concat(name) FROM pragma_table_info('exam_evaluationlog');"),
            "_ID,userId,unitType,unitId,wavFileName,datFileName,score,evalType,spendTime,wavOSSStatus,"
            "datOSSStatus,wavdatStatus,evalStatus,createTime,isDel,recordId\n");
  // A second start changes nothing.
  const std::string schema = Sqlite(file, ".schema");
  RecordingRole again(app_ + "/../app");
  ASSERT_TRUE(again.InitDB());
  EXPECT_EQ(Sqlite(file, ".schema"), schema);
}

// The score passes find a result of exam_evaluationscore through its index, in a new file and in
// a file made before the index.
TEST_F(ExamFrameTest, ScoreLookupsUseTheirIndexInNewAndOlderFiles) {
  const char* lookups[] = {
      "userId = 7 AND paperId = 1 AND testId = 3 AND evalTime = 'x'",  // the companion's copy of a result
      "userId == 7 AND testId == 3",                                   // the client's look for its twin
  };
  auto expect_indexed = [&](const std::string& file) {
    for (const char* where : lookups) {
      const std::string plan =
          Sqlite(file, std::string("EXPLAIN QUERY PLAN SELECT * FROM exam_evaluationscore WHERE ") + where + ";");
      EXPECT_NE(plan.find("USING INDEX exam_evaluationscore_testId"), std::string::npos) << where << ": " << plan;
    }
  };
  RecordingRole role(app_);
  ASSERT_TRUE(role.InitDB());
  expect_indexed(app_ + "/examination.db");

  const std::string old_app = app_ + "/old";
  std::filesystem::create_directories(old_app);
  ASSERT_EQ(vbx_fixtures::RunProgram(
                {"sqlite3", old_app + "/examination.db",
                 "CREATE TABLE exam_evaluationscore(_ID INTEGER PRIMARY KEY, userId INTEGER NOT NULL, paperId INTEGER "
                 "NOT NULL, paperScore REAL NOT NULL, evalScore REAL NOT NULL, evalScoreDetail TEXT, reportContent "
                 "TEXT, evalTime TEXT, testId INTEGER, answer TEXT, resultContent TEXT, isUploaded INTEGER, isDel "
                 "INTEGER); INSERT INTO exam_evaluationscore(userId,paperId,paperScore,evalScore,testId) "
                 "VALUES(7,1,2,3,3);"}),
            0);
  RecordingRole old_role(old_app);
  ASSERT_TRUE(old_role.InitDB());
  expect_indexed(old_app + "/examination.db");
  EXPECT_EQ(Sqlite(old_app + "/examination.db", "SELECT paperId, testId FROM exam_evaluationscore WHERE testId = 3;"),
            "1|3\n");
}

TEST_F(ExamFrameTest, KeyValuesAndAClosedDatabase) {
  RecordingRole role(app_);
  std::string value;
  EXPECT_EQ(role.GetDBKeyValue("isFirstDetectScore", value), -1);
  EXPECT_EQ(role.SetDBKeyValue("isFirstDetectScore", "true"), -1);
  ASSERT_TRUE(role.InitDB());
  EXPECT_EQ(role.GetDBKeyValue("isFirstDetectScore", value), 0);
  EXPECT_EQ(role.SetDBKeyValue("isFirstDetectScore", "true"), 1);
  EXPECT_EQ(role.GetDBKeyValue("isFirstDetectScore", value), 1);
  EXPECT_EQ(value, "true");
  EXPECT_EQ(role.SetDBKeyValue("isFirstDetectScore", "it's"), 1);
  EXPECT_EQ(role.GetDBKeyValue("isFirstDetectScore", value), 1);
  EXPECT_EQ(value, "it's");
  EXPECT_EQ(Sqlite(app_ + "/examination.db", "SELECT count(*) FROM exam_keyvalue;"), "1\n");
  // A key with a quote is a key like any other.
  EXPECT_EQ(role.GetDBKeyValue("x' OR '1'='1", value), 0);
}

TEST_F(ExamFrameTest, InitDbFailsWhereTheFileCannotBeOpened) {
  RecordingRole role(app_ + "/missing/folder");
  EXPECT_FALSE(role.InitDB());
  EXPECT_FALSE(role.GetDatabase().isOpen());
}

// A file the disk has no room for: the start fails and keeps the file closed, none of its tables
// made; with room the next start makes it whole.
TEST_F(ExamFrameTest, InitDbFailsWithoutRoomAndMakesTheFileLater) {
  RecordingRole role(app_);
  {
    vbx_fixtures::FileSizeLimit full(8192);
    EXPECT_FALSE(role.InitDB());
  }
  EXPECT_FALSE(role.GetDatabase().isOpen());
  std::string value;
  EXPECT_EQ(role.GetDBKeyValue("isFirstDetectScore", value), -1);
  EXPECT_EQ(Sqlite(app_ + "/examination.db", "SELECT count(*) FROM sqlite_master;"), "0\n");
  ASSERT_TRUE(role.InitDB());
  EXPECT_EQ(Sqlite(app_ + "/examination.db", "SELECT count(*) FROM sqlite_master WHERE type = 'table';"), "7\n");
}

}  // namespace
