// The task lists against the school-service double: every page of the first reply's count,
// rows by task id updated in place, the open list dropping its tasks' delivered results. Rows are
// read back with the sqlite3 program.
#include <gmock/gmock.h>

#include <string>

#include "testing/fixtures/process.h"
#include "vbxclient/voxbee/bindings/tests/catalog_fixture.h"
#include "vbxclient/voxbee/runner/databases.h"

namespace {

using ::testing::ElementsAre;

constexpr char kCurrent[] = "vbxGate/api/data/task/getCurrentTaskList";
constexpr char kHistory[] = "vbxGate/api/data/task/getHistoryTaskList";

class TaskListTest : public CatalogTest {
 protected:
  // The sqlite3 program's rows of the user database, one line each.
  std::vector<std::string> Sql(const std::string& statement) {
    int status = -1;
    std::string out = vbx_fixtures::ProgramOutput({"sqlite3", UserDbFile(), statement}, &status);
    EXPECT_EQ(status, 0) << statement;
    std::vector<std::string> lines;
    for (size_t at = 0; at < out.size();) {
      size_t end = out.find('\n', at);
      if (end == std::string::npos) end = out.size();
      lines.push_back(out.substr(at, end - at));
      at = end + 1;
    }
    return lines;
  }
  bool Sync(const std::string& name) { return SendBool(binding_tasklist::Messages(), name); }
  std::vector<std::string> Pages(const char* path) {
    std::vector<std::string> pages;
    for (const auto& r : service_.RequestsTo(path)) pages.push_back(r.Param("page"));
    return pages;
  }
};

TEST_F(TaskListTest, ThreePagesAreStoredWithEveryMemberAsReceived) {
  service_.fixture().pagedItems[kCurrent] =
      R"([{"taskId":7,"ftime":"20260101","etime":"20260110","remark":"r\u00e9","sendData":"s","unitList":[ {"unitId" : 1, "n":"\u4e2d\"q"} ],)"
      R"("taskDone":true,"taskType":4,"taskScore":"88","resultRemark":"good","resultTime":"t","allowShowScore":true,)"
      R"("correctRead":2,"showCorrect":1,"title":"T7"},)"
      R"({"taskId":8,"ftime":"a","etime":"b","unitList":[],"taskDone":"true","allowShowScore":1,"remark":null},)"
      R"({"taskId":9,"ftime":"c","etime":"d","unitList":{"not":"a list"},"taskDone":false},)"
      R"({"taskId":10,"ftime":"e","etime":"f","taskType":"5"},)"
      R"({"taskId":11,"ftime":"g","etime":"h"}])";
  runner_test::Exec(UserDbFile(), "INSERT INTO vbx_tasklist (taskId, ftime, etime, isSubmit, taskType, title) VALUES "
                                  "(7, 'old', 'old', 0, 1, 'old'), (99, 'x', 'y', 0, 1, 'kept')");
  const std::string id7 = Sql("SELECT _ID FROM vbx_tasklist WHERE taskId = 7").at(0);

  EXPECT_TRUE(Sync("JsExt.SyncCurrentTaskList#t1"));
  EXPECT_THAT(Pages(kCurrent), ElementsAre("1", "2", "3"));
  for (const auto& r : service_.RequestsTo(kCurrent)) EXPECT_FALSE(r.HasParam("sessionKey"));
  EXPECT_THAT(Sql("SELECT _ID = " + id7 +
                  ", taskId, ftime, etime, remark, sendDat, unitList, isSubmit, taskType, taskScore, resultRemark, "
                  "resultTime, allowShowScore, correctRead, showCorrect, title FROM vbx_tasklist ORDER BY taskId"),
              ElementsAre("1|7|20260101|20260110|r\xC3\xA9|s|[{\"unitId\":1,\"n\":\"\xE4\xB8\xAD\\\"q\"}]|1|4|88|good|t|1|2|1|T7",
                          "0|8|a|b|||[]|0|0||||0|0|0|", "0|9|c|d||||0|0||||0|0|0|", "0|10|e|f||||0|0||||0|0|0|",
                          "0|11|g|h||||0|0||||0|0|0|", "0|99|x|y||||0|1|||||||kept"));
  EXPECT_TRUE(service_.Problems().empty()) << service_.Problems().front();
}

TEST_F(TaskListTest, TheFirstCountHoldsAndAFailingPageEndsTheSync) {
  // The first page says 3 pages, the second 5: pages 1 to 3 only.
  service_.SetReplyBody(kHistory, R"({"code":0,"data":{"totalPage":3,"dataList":[{"taskId":5,"ftime":"","etime":""}]}})");
  EXPECT_TRUE(Sync("JsExt.SyncHistoryTaskList"));
  EXPECT_THAT(Pages(kHistory), ElementsAre("1", "2", "3"));

  // Page 2 of 3 answers an HTML 500: page 1 stays stored, the reply is false.
  service_.fixture().pagedItems[kCurrent] =
      R"([{"taskId":1,"ftime":"","etime":""},{"taskId":2,"ftime":"","etime":""},{"taskId":3,"ftime":"","etime":""}])";
  service_.fixture().failingPages[kCurrent] = 2;
  service_.fixture().pageSize = 1;
  runner_test::Exec(UserDbFile(), "DELETE FROM vbx_tasklist");
  EXPECT_FALSE(Sync("JsExt.SyncCurrentTaskList"));
  EXPECT_THAT(Pages(kCurrent), ElementsAre("1", "2"));
  EXPECT_EQ(Column(UserDbFile(), "SELECT taskId FROM vbx_tasklist ORDER BY taskId"), "1");

  struct Case {
    const char* body;
    bool reply;
    const char* tasks;
  } cases[] = {
      {R"({"code":1001,"data":{"totalPage":2,"dataList":[{"taskId":5}]}})", false, ""},  // refused
      {R"({"code":0,"data":{"dataList":[{"taskId":5,"ftime":"","etime":""}]}})", false, "5"},  // no count
      {R"({"code":0,"data":{"totalPage":0,"dataList":[{"taskId":5,"ftime":"","etime":""}]}})", false, "5"},
      {R"({"code":0,"data":{"totalPage":1,"list":[{"taskId":5}]}})", true, ""},  // no list: the page still counts
      {R"({"code":0,"data":{"totalPage":1,"dataList":"none"}})", true, ""},
  };
  for (const Case& c : cases) {
    service_.ClearRequests();
    runner_test::Exec(UserDbFile(), "DELETE FROM vbx_tasklist");
    service_.SetReplyBody(kCurrent, c.body);
    EXPECT_EQ(Sync("JsExt.SyncCurrentTaskList"), c.reply) << c.body;
    EXPECT_EQ(service_.RequestsTo(kCurrent).size(), 1u) << c.body;
    EXPECT_EQ(Column(UserDbFile(), "SELECT taskId FROM vbx_tasklist ORDER BY taskId"), c.tasks) << c.body;
  }
}

TEST_F(TaskListTest, TheOpenListDropsOnlyDeliveredResultsOfItsTasks) {
  service_.fixture().pagedItems[kCurrent] = R"([{"taskId":7,"ftime":"","etime":""}])";
  service_.fixture().pagedItems[kHistory] = R"([{"taskId":8,"ftime":"","etime":""}])";
  // (objId, isReady, isLocalOnly, isUploaded) of the result rows.
  runner_test::Exec(UserDbFile(),
                    "INSERT INTO vbx_resultlist (resultUuid, objId, unitId, type, actionType, fraction, taskTime, "
                    "isLocalOnly, isReady, state, fileNo, isUploaded) VALUES "
                    "('a', 7, 0, 1, 0, 0, '', 0, 1, 0, 0, 1), ('b', 7, 0, 1, 0, 0, '', 0, 1, 0, 0, 0), "
                    "('c', 7, 0, 1, 0, 0, '', 1, 1, 0, 0, 1), ('d', 7, 0, 1, 0, 0, '', 0, 0, 0, 0, 1), "
                    "('e', 6, 0, 1, 0, 0, '', 0, 1, 0, 0, 1), ('f', 8, 0, 1, 0, 0, '', 0, 1, 0, 0, 1)");
  EXPECT_TRUE(Sync("JsExt.SyncHistoryTaskList"));
  EXPECT_THAT(Sql("SELECT group_concat(resultUuid, '') FROM vbx_resultlist ORDER BY resultUuid"),
              ElementsAre("abcdef"));
  EXPECT_TRUE(Sync("JsExt.SyncCurrentTaskList"));
  EXPECT_THAT(Sql("SELECT resultUuid FROM vbx_resultlist ORDER BY resultUuid"), ElementsAre("b", "c", "d", "e", "f"));
}

// With no user logged in every page is fetched, nothing is stored and the answer is false.
TEST_F(TaskListTest, AClosedUserDatabaseAnswersFalse) {
  runner::SetCurrentUserId(0);
  EXPECT_FALSE(Sync("JsExt.SyncCurrentTaskList#x"));
  EXPECT_EQ(service_.RequestsTo(kCurrent).size(), 2u);
}

}  // namespace
