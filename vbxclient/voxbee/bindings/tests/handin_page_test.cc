// A page of the headless twin hands three tasks in and then runs the synchronisation pass, all
// through the browser road: the page hears each reply under its name, every stage's request
// reaches the school-service double signed, and a failing service leaves the rows for the next
// pass, which delivers them.
#include <string>
#include <vector>

#include "vbxclient/voxbee/bindings/tests/message_page.h"
#include "vbxclient/voxbee/web/tests/outside_tools.h"

namespace {

using school_service::Failure;
using ::testing::ElementsAre;

constexpr PageMessage kMessages[] = {
    {"JsExt.ResultSubmit#t1", "[101]"},
    {"JsExt.ResultSubmit#t4", "[104]"},
    {"JsExt.ResultSubmit#t5", "[105]"},
    {"JsExt.SyncResultList", "[0]"},
};

class HandInPageTest : public MessagePageTest {
 protected:
  void SetUp() override {
    CatalogUserTest::SetUp();
    Exec("INSERT INTO vbx_tasklist (taskId, ftime, etime, unitList, isSubmit, taskType) VALUES "
         "(101, '', '', '[{\"unitId\":1,\"unitType\":0,\"actionType\":1}]', 1, 1), "
         "(104, '', '', '[{\"unitId\":7},{\"unitId\":8}]', 1, 4), "
         "(105, '', '', '[{\"unitId\":9}]', 1, 5)");
    AddRow("r1", 101, 1, 0, 1, 80);
    AddRow("r4", 104, 7, 41, 0, 90);
    AddRow("r5", 105, 9, 51, 3, 70);
    AddRow("free", 0, 3, 3, 0, 60);  // a practice result outside any task
    Exec("INSERT INTO vbx_integalRecord (type, objId, fraction, integral, createTime, remark, isUploaded, isDel) "
         "VALUES (3, 0, 0, 5, '20261219080000', 'r', 0, 0)");
    Exec("INSERT INTO vbx_evaluationScore (testId, paperId, paperScore, evalScore, evalTime, isUploaded, isDel) "
         "VALUES (4, 9, 100, 90, '20261219080000', 0, 0)");
    StartPage(kMessages);
  }
  void Exec(const std::string& sql) { runner_test::Exec(UserDbFile(), sql); }
  void AddRow(const std::string& uuid, int task, int unit, int type, int action, double fraction) {
    Exec("INSERT INTO vbx_resultlist (resultUuid, objId, unitId, type, actionType, fraction, taskTime, state, fileNo, "
         "sendData, isLocalOnly, isReady, isUploaded, isUploadedWav) VALUES ('" +
         uuid + "', " + std::to_string(task) + ", " + std::to_string(unit) + ", " + std::to_string(type) + ", " +
         std::to_string(action) + ", " + std::to_string(fraction) + ", '20261219080000', 0, 0, '{}', 1, 1, 0, 0)");
  }
  std::vector<std::string> Sql(const std::string& sql) { return outside::Sqlite(UserDbFile(), sql); }
  size_t Sent(const std::string& route) { return service_.RequestsTo(route).size(); }
};

TEST_F(HandInPageTest, TasksHandedInAndEveryStageDelivered) {
  // The service fails at first: every route the two messages reach refuses or is unreachable.
  for (const char* route : {"vbxGate/api/data/task/submitTaskResultV2", "vbxGate/api/data/task/submitTaskResult"})
    service_.SetFailure(route, Failure::kHttp500Html);
  for (const char* route : {"vbxGate/api/data/result/sendResult", "vbxGate/api/data/test/submitTestResult",
                            "vbxGate/api/web/h5/store/sendIntegration"})
    service_.SetFailure(route, Failure::kRefuse);
  auto lines = SendAll();
  EXPECT_THAT(lines, ElementsAre("JsExt.ResultSubmit#t1|false|", "JsExt.ResultSubmit#t4|false",
                                 "JsExt.ResultSubmit#t5|false|请全部完成后再提交！", "JsExt.SyncResultList|true"));
  EXPECT_THAT(Sql("SELECT count(*) FROM vbx_resultlist WHERE isUploaded = 1 AND isLocalOnly = 0 AND type != 42"),
              ElementsAre("0"));
  EXPECT_THAT(Sql("SELECT isUploaded FROM vbx_integalRecord UNION ALL SELECT isUploaded FROM vbx_evaluationScore"),
              ElementsAre("0", "0"));

  // The service answers again: the next hand-ins and the next pass deliver everything.
  for (const char* route : {"vbxGate/api/data/task/submitTaskResultV2", "vbxGate/api/data/task/submitTaskResult",
                            "vbxGate/api/data/result/sendResult", "vbxGate/api/data/test/submitTestResult",
                            "vbxGate/api/web/h5/store/sendIntegration"})
    service_.SetFailure(route, Failure::kNone);
  service_.ClearRequests();
  lines = SendAll();
  EXPECT_THAT(lines, ElementsAre("JsExt.ResultSubmit#t1|true|", "JsExt.ResultSubmit#t4|true",
                                 "JsExt.ResultSubmit#t5|true|请全部完成后再提交！", "JsExt.SyncResultList|false"));
  for (const char* route : {"vbxGate/api/data/task/submitTaskResultV2", "vbxGate/api/data/task/submitTaskResult",
                            "vbxGate/api/data/result/sendResult", "vbxGate/api/data/test/submitTestResult",
                            "vbxGate/api/web/h5/store/sendIntegration"}) {
    auto sent = service_.RequestsTo(route);
    ASSERT_FALSE(sent.empty()) << route;
    EXPECT_FALSE(sent[0].Param("sign").empty()) << route;
  }
  EXPECT_EQ(Sent("vbxGate/api/data/task/submitTaskResultV2"), 2u);  // types 1 and 5
  EXPECT_THAT(Sql("SELECT count(*) FROM vbx_resultlist WHERE isLocalOnly = 1 AND isReady = 1"), ElementsAre("0"));
  EXPECT_THAT(Sql("SELECT isUploaded FROM vbx_integalRecord UNION ALL SELECT isUploaded FROM vbx_evaluationScore"),
              ElementsAre("1", "1"));
}

// Hand-in replies nested 200,000 deep (past the stack of a recursive parse) answer the page's
// failure and deliver nothing; the client goes on and the next hand-in delivers.
TEST_F(HandInPageTest, RepliesNestedTooDeepAnswerThePagesFailure) {
  const char* const routes[] = {"vbxGate/api/data/task/submitTaskResultV2", "vbxGate/api/data/task/submitTaskResult",
                                "vbxGate/api/data/result/sendResult", "vbxGate/api/data/test/submitTestResult",
                                "vbxGate/api/web/h5/store/sendIntegration"};
  for (const char* route : routes) service_.SetFailure(route, Failure::kDeepNesting);
  auto lines = SendAll();
  EXPECT_THAT(lines, ElementsAre("JsExt.ResultSubmit#t1|false|", "JsExt.ResultSubmit#t4|false",
                                 "JsExt.ResultSubmit#t5|false|请全部完成后再提交！", "JsExt.SyncResultList|true"));
  EXPECT_THAT(Sql("SELECT count(*) FROM vbx_resultlist WHERE isUploaded = 1 AND isLocalOnly = 0 AND type != 42"),
              ElementsAre("0"));

  for (const char* route : routes) service_.SetFailure(route, Failure::kNone);
  lines = SendAll();
  EXPECT_THAT(lines, ElementsAre("JsExt.ResultSubmit#t1|true|", "JsExt.ResultSubmit#t4|true",
                                 "JsExt.ResultSubmit#t5|true|请全部完成后再提交！", "JsExt.SyncResultList|false"));
}

}  // namespace
