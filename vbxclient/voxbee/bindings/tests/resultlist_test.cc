// "JsExt.SyncResultList" against the school-service double: rows seeded and read with the sqlite3
// program, what each stage posted, and faulty replies that leave rows for the next pass.
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "vbxclient/voxbee/bindings/tests/catalog_fixture.h"
#include "vbxclient/voxbee/runner/databases.h"
#include "vbxclient/voxbee/runner/transfers.h"
#include "vbxclient/voxbee/runner/web_session.h"
#include "vbxclient/voxbee/web/tests/outside_tools.h"

namespace {

using school_service::Failure;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr char kSendResult[] = "vbxGate/api/data/result/sendResult";
constexpr char kActivity[] = "vbxGate/api/activity/sendActivityResult";
constexpr char kTask[] = "vbxGate/api/data/task/submitTaskResult";
constexpr char kScore[] = "vbxGate/api/data/test/submitTestResult";
constexpr char kPoints[] = "vbxGate/api/web/h5/store/sendIntegration";
constexpr char kShare[] = "vbxGate/api/data/cartoon/saveMyCartoonDubResult";
constexpr char kParams[] = "vbxGate/api/data/cartoon/getCartoonParams";

struct Result {
  std::string uuid;
  int objId = 0, unitId = 0, type = 3, actionType = 0;
  double fraction = 80;
  int state = 0, fileNo = 0;
  std::string sendData = "";
  std::string serviceUrl = "";
  std::string paramData = "";
};

// The companion's score table.
constexpr char kCompanionScores[] =
    "CREATE TABLE exam_evaluationscore (_ID INTEGER PRIMARY KEY, userId INTEGER NOT NULL, paperId INTEGER NOT NULL, "
    "paperScore REAL NOT NULL, evalScore REAL NOT NULL, evalScoreDetail TEXT, reportContent TEXT, evalTime TEXT, "
    "testId INTEGER, answer TEXT, resultContent TEXT, isUploaded INTEGER, isDel INTEGER);";

class ResultSyncTest : public CatalogTest {
 protected:
  std::vector<std::string> Sql(const std::string& sql) { return outside::Sqlite(UserDbFile(), sql); }
  void Exec(const std::string& sql) { runner_test::Exec(UserDbFile(), sql); }
  void Add(const Result& r) {
    Exec("INSERT INTO vbx_resultlist (resultUuid, objId, unitId, type, actionType, fraction, taskTime, state, fileNo, "
         "sendData, serviceUrl, paramData, isLocalOnly, isReady, isUploaded, isUploadedWav) VALUES ('" +
         r.uuid + "', " + std::to_string(r.objId) + ", " + std::to_string(r.unitId) + ", " + std::to_string(r.type) +
         ", " + std::to_string(r.actionType) + ", " + std::to_string(r.fraction) + ", '20261219080000', " +
         std::to_string(r.state) + ", " + std::to_string(r.fileNo) + ", '" + r.sendData + "', '" + r.serviceUrl +
         "', '" + r.paramData + "', 1, 1, 0, 0)");
  }
  void AddTask(int id, int type, const std::string& unit_list) {
    Exec("INSERT INTO vbx_tasklist (taskId, ftime, etime, unitList, isSubmit, taskType) VALUES (" + std::to_string(id) +
         ", '', '', '" + unit_list + "', 1, " + std::to_string(type) + ")");
  }
  // uuid|isLocalOnly|isReady|isUploaded|state|fileNo of every row, in row order.
  std::vector<std::string> Marks() {
    return Sql("SELECT resultUuid, isLocalOnly, isReady, isUploaded, state, fileNo FROM vbx_resultlist ORDER BY _ID");
  }
  bool Pass() { return SendBool(binding_resultlist::Messages(), "JsExt.SyncResultList#t"); }
};

// Results outside any task go one by one; a refused one waits with isUploaded -1 and the walk
// goes on; an unreachable service ends the walk. The next pass delivers what was left.
TEST_F(ResultSyncTest, SingleResultsAndTheirFailures) {
  Add({.uuid = "a"});
  Add({.uuid = "b", .objId = -7, .unitId = 300, .type = 2, .actionType = 5});  // an activity result
  Add({.uuid = "c"});
  Add({.uuid = "t", .type = 5, .fraction = 90});  // a test score
  service_.SetFailure(kActivity, Failure::kRefuse);
  Pass();
  EXPECT_THAT(Marks(), ElementsAre("a|0|1|1|0|0", "b|1|1|-1|0|0", "c|0|1|1|0|0", "t|1|0|0|0|0"));
  EXPECT_TRUE(runner::IsUploadTestScore());
  const auto plain = service_.RequestsTo(kSendResult);
  ASSERT_EQ(plain.size(), 3u);
  EXPECT_EQ(plain[0].Param("UUID"), "a");
  EXPECT_EQ(plain[0].Param("actionType"), "1");
  EXPECT_EQ(plain[0].Param("fraction"), "80");
  EXPECT_EQ(plain[0].Param("taskTime"), "20261219080000");
  EXPECT_FALSE(plain[0].Param("sign").empty());
  // The activity row goes as type 0, action 1, with its stored type and action as group and resource.
  const auto activity = service_.RequestsTo(kActivity);
  ASSERT_EQ(activity.size(), 1u);
  EXPECT_EQ(activity[0].Param("activityId"), "300");
  EXPECT_EQ(activity[0].Param("stageId"), "7");
  EXPECT_EQ(activity[0].Param("resGroupId"), "2");
  EXPECT_EQ(activity[0].Param("resId"), "5");
  EXPECT_EQ(activity[0].Param("type"), "0");
  EXPECT_EQ(activity[0].Param("actionType"), "1");

  // An HTML error page is a refusal too: the row waits, the next one goes.
  Add({.uuid = "d"});
  service_.SetFailure(kActivity, Failure::kHttp500Html);
  Pass();
  EXPECT_THAT(Marks(), ElementsAre("a|0|1|1|0|0", "b|1|1|-1|0|0", "c|0|1|1|0|0", "t|1|0|0|0|0", "d|0|1|1|0|0"));
  // An unreachable service ends the walk at the first row: nothing after it is touched.
  Add({.uuid = "e"});
  const std::string served = runner::ServerUrl();
  runner::SetServerUrl("http://127.0.0.1:1/");
  service_.SetFailure(kActivity, Failure::kNone);
  service_.ClearRequests();
  Pass();
  EXPECT_THAT(Sql("SELECT resultUuid, isUploaded FROM vbx_resultlist WHERE isLocalOnly = 1 AND isReady = 1"),
              ElementsAre("b|-1", "e|0"));

  // The next pass delivers what was left.
  runner::SetServerUrl(served);
  Pass();
  EXPECT_THAT(Marks(), ElementsAre("a|0|1|1|0|0", "b|0|1|1|0|0", "c|0|1|1|0|0", "t|1|0|0|0|0", "d|0|1|1|0|0",
                                   "e|0|1|1|0|0"));
}

// A list unit sends its recordings' upload names; an event level the service has already counts
// as delivered.
TEST_F(ResultSyncTest, PreparedRowsAndEventLevels) {
  Add({.uuid = "L", .type = 0, .actionType = 2, .sendData = "r1;;r2"});
  Add({.uuid = "E", .objId = -9, .unitId = 40, .type = 1, .state = 1098, .sendData = "level",
       .serviceUrl = Base() + "act/result"});
  service_.SetReplyBody("act/result", R"({"success":false,"msg":"关卡已经提交，请不要重复提交"})");
  Pass();
  const auto sent = service_.RequestsTo(kSendResult);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Param("files"), "L@10086@r1.mp3$L@10086@r2.mp3");
  EXPECT_EQ(sent[0].Param("type"), "8");  // type 0 with action 2
  const auto level = service_.RequestsTo("act/result");
  ASSERT_EQ(level.size(), 1u);
  EXPECT_EQ(level[0].Param("postData"), "level");
  EXPECT_THAT(Marks(), ElementsAre("L|0|1|1|0|0", "E|0|0|1|1098|0"));
}

// A test paper with its paramData: the content DES-encrypted, the row held back (isReady 0) and
// the test's answer record given the paper number the service answered.
TEST_F(ResultSyncTest, TestPaperUpdatesItsAnswerRecord) {
  Exec("INSERT INTO vbx_evaluationScore (testId, paperId, paperScore, evalScore, evalScoreDetail, reportContent, "
       "evalTime, isUploaded, isDel) VALUES (12, 11, 100, 77, 'd', 'rep', '20261219080000', 1, 0)");
  Add({.uuid = "P", .unitId = 11, .type = 90, .actionType = 77777, .sendData = "%257B%2522a%2522%253A1%257D",
       .paramData = "12"});
  Pass();
  const auto paper = service_.RequestsTo("vbxGate/api/data/listenSpeakExam/savePaperResult");
  ASSERT_EQ(paper.size(), 1u);
  EXPECT_EQ(outside::DesDecrypt(paper[0].Param("questionContent")), "{\"a\":1}");
  EXPECT_EQ(paper[0].Param("paramData"), "exam@12");
  EXPECT_EQ(paper[0].Param("paperId"), "11");
  const auto test = service_.RequestsTo(kScore);
  ASSERT_EQ(test.size(), 1u);
  EXPECT_EQ(test[0].Param("testId"), "12");
  EXPECT_EQ(test[0].Param("resultContent"), "9001");
  EXPECT_THAT(Marks(), ElementsAre("P|1|0|0|0|0"));
  EXPECT_THAT(Sql("SELECT answer, resultContent, isUploaded FROM vbx_evaluationScore"), ElementsAre("9001|9001|1"));
  EXPECT_TRUE(runner::IsUploadTestScore());
}

// Tasks collected by the walk go in one request each: rows refused before (8888) and claimed rows
// (6666) whatever their state; the summary row stands for its task's units.
TEST_F(ResultSyncTest, TaskSubmission) {
  AddTask(50, 1, R"([{"unitId":1,"unitType":0},{"unitId":2,"unitType":1},{"unitId":3,"unitType":14}])");
  Add({.uuid = "s", .objId = 50, .type = 11, .fraction = 80, .state = 8888, .fileNo = 6666,
       .sendData = R"({"objType":11,"part":"a&b"})"});
  AddTask(60, 5, "[]");
  Add({.uuid = "p1", .objId = 60, .type = 21, .fraction = 70.9, .fileNo = 6666, .sendData = R"({"n":1})"});
  Add({.uuid = "p2", .objId = 60, .type = 21, .fraction = 70.2, .fileNo = 0, .sendData = R"({"n":2})"});
  Add({.uuid = "p3", .objId = 60, .type = 23, .fraction = 50, .state = 7777, .fileNo = 6666, .sendData = R"({"n":3})"});
  // A refused task does not keep the next one from going.
  service_.SetReplyBody(kTask, R"({"code":1001,"msg":"no"})");
  Pass();
  auto sent = service_.RequestsTo(kTask);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].Param("taskId"), "50");
  EXPECT_EQ(outside::Run("jq -c .", outside::UnquoteTwice(sent[0].Param("data"))),
            "[{\"objType\":11,\"part\":\"a&b\"}]\n");
  EXPECT_EQ(sent[0].Param("taskType"), "1");
  EXPECT_EQ(sent[0].Param("fraction_avg"), "80");  // (80 + 80) over the summary's two units
  EXPECT_FALSE(sent[0].Param("sign").empty());
  EXPECT_EQ(sent[1].Param("taskId"), "60");
  // The lower of the two type-21 scores (both 70 when cut) is the later one: retired unsent.
  EXPECT_EQ(outside::Run("jq -c .", outside::UnquoteTwice(sent[1].Param("data"))), "[{\"n\":1},{\"n\":3}]\n");
  EXPECT_EQ(sent[1].Param("taskType"), "1");
  EXPECT_EQ(sent[1].Param("fraction_avg"), "50");  // no unit count: the rows' own average
  EXPECT_THAT(Marks(), ElementsAre("s|1|1|-1|8888|6666", "p1|1|1|-1|8888|6666", "p2|0|1|1|0|6666",
                                   "p3|1|1|-1|8888|6666"));

  // Collected again by the next pass, and delivered.
  service_.SetReplyBody(kTask, R"({"code":0})");
  service_.ClearRequests();
  Pass();
  EXPECT_EQ(service_.RequestsTo(kTask).size(), 2u);
  EXPECT_THAT(Marks(), ElementsAre("s|0|1|1|0|6666", "p1|0|1|1|0|6666", "p2|0|1|1|0|6666", "p3|0|1|1|0|6666"));
}

// The parts of paper tasks become one summary row at the task's last row; the summary goes with
// its task in the same pass.
TEST_F(ResultSyncTest, SummaryRows) {
  AddTask(70, 2, R"([{"unitId":1,"unitType":21},{"unitId":2,"unitType":21},{"unitId":3,"unitType":21}])");
  Add({.uuid = "a1", .objId = 70, .unitId = 1, .type = 21, .actionType = 4, .fraction = 80, .sendData = R"({"u":1})"});
  Add({.uuid = "a2", .objId = 70, .unitId = 2, .type = 21, .actionType = 4, .fraction = 70, .sendData = R"({"u":2})"});
  AddTask(80, 4, R"([{"unitId":5},{"unitId":6},{"unitId":7},{"unitId":8}])");
  for (int unit = 5; unit <= 8; ++unit)
    Add({.uuid = "b" + std::to_string(unit), .objId = 80, .unitId = unit, .type = 41,
         .fraction = unit == 8 ? 80.0 : 83.0, .sendData = "{\"u\":" + std::to_string(unit) + "}"});
  AddTask(90, 1, R"([{"unitId":55,"unitType":14}])");
  Add({.uuid = "h", .objId = 90, .unitId = 9, .type = 11, .fraction = 66, .sendData = R"({"objType":11})"});
  Pass();
  const auto sent = service_.RequestsTo(kTask);
  ASSERT_EQ(sent.size(), 3u);
  // Task 70: a placeholder for unit 3, the fraction over the three units.
  EXPECT_EQ(outside::Run("jq -c '.[0] | [.objType, .fraction, .objlist[0].account, [.objlist[0].objlist[] | "
                         ".u // .objId]]'",
                         outside::UnquoteTwice(sent[0].Param("data"))),
            "[21,\"50\",0,[1,2,\"3\"]]\n");
  EXPECT_THAT(Sql("SELECT resultUuid, unitId, type, isLocalOnly, isUploaded, state FROM vbx_resultlist WHERE objId = 70 "
                  "AND length(resultUuid) < 36 ORDER BY _ID"),
              ElementsAre("a1|1|21|0|1|0", "a2|2|21|0|1|0", "|3|21|0|1|0"));
  // Task 80: four units, no placeholder, the average rounded to one decimal (82.25 to 82.3).
  EXPECT_EQ(outside::Run("jq -c '.[0] | [.objType, .fraction, .objlist[0].account, (.objlist[0].objlist | length)]'",
                         outside::UnquoteTwice(sent[1].Param("data"))),
            "[41,\"82.3\",4,4]\n");
  // Task 90: the type-14 unit without a result gets its zero summary, sent with the task.
  EXPECT_EQ(outside::Run("jq -c '[.[] | .objType]'", outside::UnquoteTwice(sent[2].Param("data"))), "[11,14]\n");
  EXPECT_EQ(outside::Run("jq -c '.[1].objlist[0] | [.objId, .fraction, .objlist]'",
                         outside::UnquoteTwice(sent[2].Param("data"))),
            "[55,\"0\",[]]\n");
  EXPECT_THAT(Sql("SELECT count(*) FROM vbx_resultlist WHERE isLocalOnly = 1"), ElementsAre("0"));
}

// Test scores the companion delivered are only marked; the others are sent and marked in the
// companion's database too. Without the companion's file none is made.
TEST_F(ResultSyncTest, TestScoresAndTheCompanionsDatabase) {
  auto addScore = [&](int test, double score, const char* report) {
    Exec("INSERT INTO vbx_evaluationScore (testId, paperId, paperScore, evalScore, evalScoreDetail, reportContent, "
         "resultContent, evalTime, isUploaded, isDel) VALUES (" +
         std::to_string(test) + ", 9, 100, " + std::to_string(score) + ", 'd', '" + report +
         "', 'res', '20261219080000', 0, 0)");
  };
  addScore(1, 81, "r");
  addScore(2, 82, "r");
  addScore(3, 83, "r");
  const std::string exam = app_dir_ + "/examination.db";
  outside::Sqlite(exam,
                  std::string(kCompanionScores) +
                      "INSERT INTO exam_evaluationscore (userId, paperId, paperScore, evalScore, evalScoreDetail, "
                      "reportContent, testId, resultContent, isUploaded) VALUES "
                      "(10086, 9, 100, 81, 'd', 'r', 1, 'res', 2), (10086, 9, 100, 82, 'd', 'r', 2, 'res', 0), "
                      "(10086, 9, 100, 83, 'd', 'other', 3, 'res', 0), (777, 9, 100, 81, 'd', 'r', 1, 'res', 0)");
  Pass();
  const auto sent = service_.RequestsTo(kScore);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].Param("testId"), "2");
  EXPECT_EQ(sent[1].Param("testId"), "3");
  EXPECT_THAT(Sql("SELECT testId, isUploaded FROM vbx_evaluationScore ORDER BY _ID"), ElementsAre("1|1", "2|1", "3|1"));
  EXPECT_THAT(outside::Sqlite(exam, "SELECT userId, testId, isUploaded FROM exam_evaluationscore ORDER BY _ID"),
              ElementsAre("10086|1|2", "10086|2|2", "10086|3|0", "777|1|0"));

  // No companion file: the score goes and no file appears; a refusal leaves the row.
  std::filesystem::remove(exam);
  addScore(4, 84, "r");
  addScore(5, 85, "r");
  service_.SetFailure(kScore, Failure::kRefuse);
  Pass();
  EXPECT_FALSE(std::filesystem::exists(exam));
  EXPECT_THAT(Sql("SELECT testId, isUploaded FROM vbx_evaluationScore WHERE testId > 3"), ElementsAre("4|0", "5|0"));
  service_.SetFailure(kScore, Failure::kNone);
  Pass();
  EXPECT_THAT(Sql("SELECT testId, isUploaded FROM vbx_evaluationScore WHERE testId > 3"), ElementsAre("4|1", "5|1"));
  EXPECT_FALSE(std::filesystem::exists(exam));
}

// An application folder the system names with characters GBK lacks, and beside it the folder its
// GBK text would name, only the first with the companion's file: the score the companion delivered
// is only marked in the first, and sent from the second.
TEST_F(ResultSyncTest, TheCompanionsDatabaseIsReadInTheFolderTheSystemNamed) {
  const auto folders = runner_test::FolderOutsideGbkAndItsLookalike(app_dir_);
  for (const auto& folder : folders) std::filesystem::create_directories(folder / "temp");
  outside::Sqlite((folders[0] / "examination.db").string(),
                  std::string(kCompanionScores) +
                      "INSERT INTO exam_evaluationscore (userId, paperId, paperScore, evalScore, evalScoreDetail, "
                      "reportContent, testId, resultContent, isUploaded) VALUES (10086, 9, 100, 81, 'd', 'r', 1, "
                      "'res', 2)");
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(folders[i].string());
    instance_->SetAppFolder(path::FsPath::FromSystem(folders[i].string()));
    Exec(
        "INSERT INTO vbx_evaluationScore (testId, paperId, paperScore, evalScore, evalScoreDetail, reportContent, "
        "resultContent, evalTime, isUploaded, isDel) VALUES (1, 9, 100, 81, 'd', 'r', 'res', '20261219080000', 0, 0)");
    Pass();
    EXPECT_EQ(service_.RequestsTo(kScore).size(), i);
    EXPECT_THAT(Sql("SELECT isUploaded FROM vbx_evaluationScore ORDER BY _ID DESC LIMIT 1"), ElementsAre("1"));
  }
  EXPECT_FALSE(std::filesystem::exists(folders[1] / "examination.db"));
}

// Points: accepted rows are marked; a reply of result false leaves its row and the next goes;
// no proper reply leaves the row and ends the stage. The tokens stay for the companion.
TEST_F(ResultSyncTest, Points) {
  for (int i = 1; i <= 3; ++i)
    Exec("INSERT INTO vbx_integalRecord (type, objId, fraction, integral, createTime, remark, isUploaded, isDel, "
         "uuid, vbxAccessToken) VALUES (3, " + std::to_string(i) + ", 0, 5, '20261219080000', 'r', 0, 0, 'u', 'tok')");
  service_.SetReplyBody(kPoints, R"({"code":0,"result":false})");
  Pass();
  EXPECT_EQ(service_.RequestsTo(kPoints).size(), 3u);
  EXPECT_THAT(Sql("SELECT group_concat(isUploaded) FROM vbx_integalRecord"), ElementsAre("0,0,0"));
  service_.SetReplyBody(kPoints, R"({"result":true})");
  service_.ClearRequests();
  Pass();
  EXPECT_EQ(service_.RequestsTo(kPoints).size(), 1u);
  EXPECT_THAT(Sql("SELECT group_concat(isUploaded) FROM vbx_integalRecord"), ElementsAre("0,0,0"));
  service_.SetReplyBody(kPoints, R"({"code":0,"result":true})");
  service_.ClearRequests();
  Pass();
  const auto sent = service_.RequestsTo(kPoints);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(outside::Run("jq -c '[.objId, .action_value, .type, .createTime]'", outside::DesDecrypt(sent[2].Param("data"))),
            "[\"3\",\"5\",\"3\",\"20261219080000\"]\n");
  EXPECT_THAT(Sql("SELECT group_concat(isUploaded || uuid || vbxAccessToken) FROM vbx_integalRecord"),
              ElementsAre("1utok,1utok,1utok"));
}

// Shares of the old flow with a published kind go to the service with their video address.
TEST_F(ResultSyncTest, DubbingSharesAndTheParameterRefresh) {
  auto addShare = [&](int unit, int type, const char* mp3, int new_flow) {
    Exec("INSERT INTO vbx_filmsharedtrack (userId, unitId, publicType, publicName, fraction, taskTime, mp3File, paramData, "
         "isReady, isPublished, isNewFlow) VALUES (10086, " +
         std::to_string(unit) + ", " + std::to_string(type) + ", 'n', 88.5, '20261219080000', '" + mp3 +
         "', 'pd', 1, 0, " + std::to_string(new_flow) + ")");
  };
  addShare(1, 99, "R1@2@3@4@5@6@7.mp4", 0);
  addShare(2, 95, "x.mp4", 0);
  addShare(3, 99, "y.mp4", 1);
  addShare(4, 96, "a@b.mp4", 0);
  EXPECT_TRUE(Pass());  // the first pass of the run refreshes the dubbing lists
  const auto sent = service_.RequestsTo(kShare);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].Param("cartoonId"), "1");
  EXPECT_EQ(sent[0].Param("resultUUID"), "R1");
  EXPECT_EQ(sent[0].Param("videoUrl"), ReadOssBaseUrlSetting() + "R1@2@3@4@5@6@7.mp4");
  EXPECT_EQ(sent[1].Param("resultUUID"), "");
  EXPECT_THAT(Sql("SELECT unitId, isPublished FROM vbx_filmsharedtrack ORDER BY _ID"),
              ElementsAre("1|1", "2|0", "3|0", "4|1"));
  EXPECT_EQ(service_.RequestsTo(kParams).size(), 1u);
  EXPECT_FALSE(Pass());
  EXPECT_EQ(service_.RequestsTo(kParams).size(), 1u);
  EXPECT_EQ(service_.RequestsTo(kShare).size(), 2u);
}

TEST_F(ResultSyncTest, AClosedDatabaseOnlyRefreshes) {
  service_.SetFailure(kParams, Failure::kRefuse);
  runner::SetCurrentUserId(-1);
  EXPECT_FALSE(Pass());
  service_.SetFailure(kParams, Failure::kNone);
  EXPECT_TRUE(Pass());
  EXPECT_EQ(service_.Requests().size(), 2u);
}

}  // namespace
