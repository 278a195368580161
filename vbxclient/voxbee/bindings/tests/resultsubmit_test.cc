// "JsExt.ResultSubmit" against the school-service double, one task type after the other: the
// rows it builds and marks (sqlite3), what the service got (python3 unquote, jq) and the reply.
#include <string>
#include <vector>

#include "vbxclient/voxbee/bindings/tests/catalog_fixture.h"
#include "vbxclient/voxbee/runner/databases.h"
#include "vbxclient/voxbee/util/crypto_util.h"
#include "vbxclient/voxbee/web/tests/outside_tools.h"

namespace {

using ::testing::ElementsAre;

constexpr char kTask[] = "vbxGate/api/data/task/submitTaskResult";
constexpr char kV2[] = "vbxGate/api/data/task/submitTaskResultV2";
constexpr char kExercise[] = "vbxGate/api/data/exercise/submitQuestionExercise";
constexpr char kIncomplete[] = "请全部完成后再提交！";

class ResultSubmitTest : public CatalogTest {
 protected:
  std::vector<std::string> Sql(const std::string& sql) { return outside::Sqlite(UserDbFile(), sql); }
  void Exec(const std::string& sql) { runner_test::Exec(UserDbFile(), sql); }
  void AddTask(int id, int type, const std::string& unit_list) {
    Exec("INSERT INTO vbx_tasklist (taskId, ftime, etime, unitList, isSubmit, taskType) VALUES (" + std::to_string(id) +
         ", '', '', '" + unit_list + "', 1, " + std::to_string(type) + ")");
  }
  void AddRow(const std::string& uuid, int task, int unit, int type, int action, double fraction,
              const std::string& send_data, int record_id = 0, int state = 0) {
    Exec("INSERT INTO vbx_resultlist (resultUuid, objId, unitId, type, actionType, fraction, taskTime, state, fileNo, "
         "sendData, recordId, isLocalOnly, isReady, isUploaded, isUploadedWav) VALUES ('" +
         uuid + "', " + std::to_string(task) + ", " + std::to_string(unit) + ", " + std::to_string(type) + ", " +
         std::to_string(action) + ", " + std::to_string(fraction) + ", '20261219080000', " + std::to_string(state) +
         ", 0, '" + send_data + "', " + std::to_string(record_id) + ", 1, 1, 0, 0)");
  }
  // The reply's values as "b" or "b|text".
  std::string Submit(int task) {
    auto reply = Send(binding_resultsubmit::Messages(), "JsExt.ResultSubmit#x",
                      [task](embed::ListValue& args) { args.SetInt(0, task); });
    if (!reply) return "(none)";
    const embed::ListValue& args = *reply->GetArgumentList();
    std::string out = args.GetBool(0) ? "true" : "false";
    if (args.GetSize() > 1) out += "|" + args.GetString(1);
    return out;
  }
  static std::string Jq(const std::string& filter, const std::string& json) {
    return outside::Run("jq -c '" + filter + "'", json);
  }
};

TEST_F(ResultSubmitTest, UnitListTask) {
  AddTask(10, 1,
          R"([{"unitId":1,"unitType":0,"actionType":1},{"unitId":2,"unitType":1,"actionType":2},)"
          R"({"unitId":3,"unitType":0,"actionType":1},{"unitId":0,"unitType":13,"actionType":0}])");
  AddRow("r1", 10, 1, 0, 1, 80, "", 11);
  AddRow("r2", 10, 2, 1, 2, 91, "", 12);
  EXPECT_EQ(Submit(10), std::string("false|") + kIncomplete);  // the type-13 unit has no result
  EXPECT_THAT(Sql("SELECT isSubmit FROM vbx_tasklist"), ElementsAre("0"));
  EXPECT_TRUE(service_.Requests().empty());

  AddRow("r3", 10, 0, 13, 0, 0,
         R"({"objlist":[{"objlist":[{"multiQuestion":0,"objId":"q1","correctSelectName":"A","selectName":"B"},)"
         R"({"multiQuestion":1,"objlist":[{"objId":"q2","correctSelectName":"C","selectName":"C"}]}]}]})");
  EXPECT_EQ(Submit(10), "true|");
  const auto exercise = service_.RequestsTo(kExercise);
  ASSERT_EQ(exercise.size(), 1u);
  EXPECT_EQ(exercise[0].Param("relationId"), "0");
  EXPECT_EQ(Jq(".", exercise[0].Param("answers")),
            R"([{"answer":"A","questionId":"q1","userAnswer":"B"},{"answer":"C","questionId":"q2","userAnswer":"C"}])"
            "\n");
  const auto v2 = service_.RequestsTo(kV2);
  ASSERT_EQ(v2.size(), 1u);
  EXPECT_EQ(v2[0].Param("taskId"), "10");
  EXPECT_EQ(v2[0].Param("taskType"), "1");
  EXPECT_EQ(Jq("[.[] | [.resultId, .score, .taskUnitId, .taskUnitSubType, .taskUnitType]]", v2[0].Param("data")),
            R"([["11","80","1","0","11"],["12","91","2","9","11"],["E5","80","0",null,"13"]])"
            "\n");
  // A placeholder for unit 3, and the summary: (80 + 91) / 3 units = 57.0.
  EXPECT_THAT(Sql("SELECT resultUuid = '', unitId, type, fraction, state, isLocalOnly, isReady, isUploaded FROM "
                  "vbx_resultlist ORDER BY _ID"),
              ElementsAre("0|1|0|80.0|0|0|1|1", "0|2|1|91.0|0|0|1|1", "0|0|13|0.0|0|0|1|1", "1|3|0|0.0|0|0|1|1",
                          "0|0|11|57.0|0|0|1|1"));
}

// Rows a crash left twice (the save committed, the page's process died, the next road saved
// again): each unit is handed in once with its latest result, and the summary counts it once.
TEST_F(ResultSubmitTest, AUnitSavedTwiceCountsOnceWithItsLatestResult) {
  AddTask(11, 1,
          R"([{"unitId":1,"unitType":0,"actionType":1},{"unitId":0,"unitType":13,"actionType":0}])");
  const std::string answers = R"({"objlist":[{"objlist":[{"multiQuestion":0,"objId":"q1","selectName":"B"}]}]})";
  AddRow("r1", 11, 1, 0, 1, 100, "", 21);
  AddRow("r2", 11, 0, 13, 0, 0, answers);
  AddRow("r3", 11, 1, 0, 1, 90, "", 22);
  AddRow("r4", 11, 0, 13, 0, 0, answers);
  EXPECT_EQ(Submit(11), "true|");
  EXPECT_EQ(service_.RequestsTo(kExercise).size(), 1u);
  const auto v2 = service_.RequestsTo(kV2);
  ASSERT_EQ(v2.size(), 1u);
  EXPECT_EQ(Jq("[.[] | [.resultId, .score, .taskUnitId, .taskUnitType]]", v2[0].Param("data")),
            R"([["22","90","1","11"],["E5","80","0","13"]])"
            "\n");
  EXPECT_THAT(Sql("SELECT fraction FROM vbx_resultlist WHERE type = 11"), ElementsAre("90.0"));
}

TEST_F(ResultSubmitTest, PaperTasks) {
  // Type 4: the units without a result get placeholders; the summary counts every unit.
  AddTask(40, 4, R"([{"unitId":7},{"unitId":8}])");
  AddRow("a", 40, 7, 41, 0, 90, R"({"x":1})");
  EXPECT_EQ(Submit(40), "true");
  auto sent = service_.RequestsTo(kTask);
  ASSERT_EQ(sent.size(), 1u);
  const std::string summary = outside::UnquoteTwice(sent[0].Param("data"));
  EXPECT_EQ(Jq(".[0] | [.objType, .fraction, .objlist[0].account, (.objlist[0].objlist | map(.type // .x))]", summary),
            R"([42,"45",2,[1,"42"]])"
            "\n");
  EXPECT_THAT(Sql("SELECT unitId, type, isLocalOnly, isUploaded, state FROM vbx_resultlist WHERE objId = 40 ORDER BY _ID"),
              ElementsAre("7|41|0|1|0", "8|42|0|1|0", "7|42|0|1|0"));

  // An empty unit list averages the rows themselves.
  AddTask(41, 4, "[]");
  AddRow("b", 41, 7, 41, 0, 80, R"({"x":2})");
  AddRow("c", 41, 8, 41, 0, 90, R"({"x":3})");
  service_.ClearRequests();
  EXPECT_EQ(Submit(41), "true");
  EXPECT_EQ(Jq(".[0] | [.fraction, .objlist[0].account]", outside::UnquoteTwice(service_.RequestsTo(kTask)[0].Param("data"))),
            R"(["85",0])"
            "\n");

  // Type 2: an earlier summary goes; the other local part of the type is kept, taken in.
  AddTask(20, 2, "[]");
  AddRow("p1", 20, 5, 21, 3, 70.5, R"({"p":1})");
  AddRow("p2", 20, 6, 21, 3, 60, R"({"p":2})");
  AddRow("old", 20, 5, 21, 3, 10, "{}", 0, 7777);
  service_.ClearRequests();
  EXPECT_EQ(Submit(20), "true");
  sent = service_.RequestsTo(kTask);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(outside::UnquoteTwice(sent[0].Param("data")),
            R"([{"objType":21,"fraction":"70.5","objlist":[{"objType":21,"account":0,"fraction":"70.5","objId":0,)"
            R"("objlist":[{"p":1}]}]}])");
  EXPECT_THAT(Sql("SELECT length(resultUuid), isLocalOnly, isUploaded, state FROM vbx_resultlist WHERE objId = 20 "
                  "ORDER BY _ID"),
              ElementsAre("2|0|1|0", "2|0|1|0", "36|0|1|0"));

  // A refusal marks the rows it sent for the next pass.
  AddTask(42, 4, R"([{"unitId":9}])");
  AddRow("d", 42, 9, 41, 0, 50, "{}");
  service_.SetReplyBody(kTask, R"({"code":1001,"msg":"no"})");
  EXPECT_EQ(Submit(42), "false");
  EXPECT_THAT(Sql("SELECT type, isLocalOnly, isUploaded, state FROM vbx_resultlist WHERE objId = 42 ORDER BY _ID"),
              ElementsAre("41|0|0|0", "42|1|-1|8888"));
}

TEST_F(ResultSubmitTest, SpeakingListTask) {
  AddTask(50, 5, R"([{"unitId":1},{"unitId":2},{"unitId":3}])");
  AddRow("s5", 50, 3, 51, 5, 70, "", 33);
  AddRow("s3", 50, 1, 51, 3, 90.5, "", 31);
  EXPECT_EQ(Submit(50), std::string("false|") + kIncomplete);
  EXPECT_TRUE(service_.Requests().empty());
  AddRow("s4", 50, 2, 51, 4, 80, "", 32);
  EXPECT_EQ(Submit(50), std::string("true|") + kIncomplete);
  const auto v2 = service_.RequestsTo(kV2);
  ASSERT_EQ(v2.size(), 1u);
  EXPECT_EQ(v2[0].Param("data"),
            R"([{"taskUnitType":"51","taskUnitSubType":"3","resultId":"31","taskUnitId":"1","score":"90.5"},)"
            R"({"taskUnitType":"51","taskUnitSubType":"4","resultId":"32","taskUnitId":"2","score":"80"},)"
            R"({"taskUnitType":"51","taskUnitSubType":"5","resultId":"33","taskUnitId":"3","score":"70"}])");
  EXPECT_THAT(Sql("SELECT group_concat(isLocalOnly || isUploaded || state) FROM vbx_resultlist"),
              ElementsAre("010,010,010"));
}

TEST_F(ResultSubmitTest, CompositionTask) {
  AddTask(70, 7, "[]");
  const std::string content = "say \"hi\" \\ now";
  char encoded[128];
  Base64Encode(encoded, reinterpret_cast<const unsigned char*>(content.data()), content.size());
  AddRow("c", 70, 0, 71, 0, 0,
         std::string(R"({"content":")") + encoded + R"(","title":"VA==","wordNum":5,"imgUrl":"http://img/x.png"})");
  EXPECT_EQ(Submit(70), "true|");
  const auto sent = service_.RequestsTo(kTask);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(Jq(".[0].objlist[0] | [.objId, .objlist[0].content, .objlist[0].title, .objlist[0].wordNum]",
               outside::Run("python3 -c 'import sys,urllib.parse;print(urllib.parse.unquote(sys.stdin.read()))'",
                            sent[0].Param("data"))),
            R"([70,"say \"hi\" \\ now","T",5])"
            "\n");
  EXPECT_THAT(Sql("SELECT isLocalOnly, isUploaded, sendData FROM vbx_resultlist"), ElementsAre("0|1|"));

  AddTask(71, 7, "[]");
  AddRow("d", 71, 0, 71, 0, 0, R"({"content":"YQ=="})");
  service_.SetReplyBody(kTask, R"({"code":1001,"msg":"bad essay"})");
  EXPECT_EQ(Submit(71), "false|bad essay");
  EXPECT_THAT(Sql("SELECT isLocalOnly, isUploaded FROM vbx_resultlist WHERE objId = 71"), ElementsAre("1|0"));
}

TEST_F(ResultSubmitTest, TasksThatCannotBeHandedIn) {
  AddTask(30, 3, "[]");
  AddTask(60, 6, "[]");
  AddRow("x", 60, 1, 31, 0, 1, "{}");
  EXPECT_EQ(Submit(30), "false");  // no rows of type 31
  EXPECT_EQ(Submit(60), "false");  // an unknown type
  EXPECT_EQ(Submit(99), "false");  // no task
  EXPECT_EQ(Submit(0), "false");
  auto wrong = Send(binding_resultsubmit::Messages(), "JsExt.ResultSubmit",
                    [](embed::ListValue& args) { args.SetString(0, "30"); });
  ASSERT_TRUE(wrong);
  EXPECT_FALSE(wrong->GetArgumentList()->GetBool(0));
  runner::SetCurrentUserId(-1);
  EXPECT_EQ(Submit(30), "false");
  EXPECT_TRUE(service_.Requests().empty());
}

}  // namespace
