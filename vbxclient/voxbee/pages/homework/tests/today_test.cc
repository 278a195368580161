/*
 * Runs the page of today's tasks against a local school service and checks what is shown, what was
 * requested and what ends up in the database. The page asks for the task list page by page, stores
 * each task it receives and removes results that are already delivered. One test follows the full
 * run, the other the runs cut short by a refused page, a malformed answer or a missing user.
 */
#include <gtest/gtest.h>

#include "testing/school_service/school_service.h"
#include "vbxclient/voxbee/pages/homework/tests/homework_fixture.h"
#include "vbxclient/voxbee/runner/transfers.h"
#include "vbxclient/voxbee/runner/web_session.h"

namespace homework_test {
namespace {

constexpr char kPath[] = "vbxGate/api/data/task/getCurrentTaskList";
constexpr char kUuid[] = "0f3c2a4e-1111-4222-8333-944455556666";

// Five tasks, two to a page: three pages.
constexpr char kTasks[] = R"([
 {"taskId":11,"taskType":1,"ftime":"20240301080000","etime":"20240310180000","remark":"备注","sendData":"Y",
  "taskScore":"","resultRemark":"","resultTime":"","title":"","allowShowScore":1,"taskDone":true,"correctRead":1,
  "showCorrect":2,"unitList":[{"unitName":"听力习题","content":"听"},{"unitName":"听力习题"},
  {"unitName":"笔试习题"},{"unitName":"笔试习题"},{"unitName":"第一课","content":"c"}]},
 {"taskId":12,"taskType":5,"ftime":"20240301","etime":"20240310180000","title":"专题作业",
  "allowShowScore":true,"unitList":[{"unitName":"u","content":"x"}]},
 {"taskId":13,"taskType":1,"ftime":"20240301080000","etime":"20240310180000"},
 {"taskId":14,"taskType":1,"ftime":"20240301080000","etime":"20240310180000",
  "unitList":[{"unitName":"名字","content":" "}]},
 {"taskId":15,"taskType":5,"ftime":"20240301080000","etime":"20240310180000","title":"t","unitList":[]}
])";

// Adds a running service to the fixture. The base SetUp comes first, since it provides the folder
// and the user; the runner gets the service's URL once Start has succeeded, and both sides get the
// same login uuid.
class Today : public HomeworkTest {
 protected:
  void SetUp() override {
    HomeworkTest::SetUp();
    std::filesystem::create_directories(app_ / "temp");
    service_.fixture().pagedItems[kPath] = kTasks;
    ASSERT_TRUE(service_.Start());
    runner::StartMainCurlPool();
    SetServerUrl(service_.BaseUrl());
    runner::SetApiUrl(service_.BaseUrl());
    runner::SetLoginUuid(kUuid);
    SetSessionKey(4242);
    service_.ExpectLoginUuid(kUuid);
  }
  void TearDown() override {
    service_.Stop();
    HomeworkTest::TearDown();
  }
  // As a member of the derived class it is made after the folder and the runner and destroyed
  // before them.
  school_service::SchoolService service_;
};

// The ready and local arguments come in the opposite order to the columns isLocalOnly and isReady;
// the body swaps them, so calls must follow the parameter order.
std::string Result(const char* uuid, int task, int ready, int local, int uploaded) {
  return std::string("INSERT INTO vbx_resultlist(resultUuid,objId,unitId,type,actionType,fraction,taskTime,isLocalOnly,"
                     "isReady,state,fileNo,isUploaded) VALUES('") +
         uuid + "'," + std::to_string(task) + ",1,1,0,80,'t'," + std::to_string(local) + "," + std::to_string(ready) +
         ",0,0," + std::to_string(uploaded) + ");";
}

TEST_F(Today, ThreePagesListedAndStoredWithTheirDeliveredResultsCleanedUp) {
  // Of the four results only "gone" is ready, uploaded, not local and of a listed task. Each of
  // the others misses exactly one of these, so the conditions are tested one at a time.
  Sql("INSERT INTO vbx_tasklist(_ID,taskId,ftime,etime,isSubmit,taskType,title) VALUES(42,11,'old','old',0,9,'旧');" +
      Result("gone", 11, 1, 0, 1) + Result("waiting", 11, 1, 0, 0) + Result("local", 11, 1, 1, 1) +
      Result("other", 99, 1, 0, 1));
  auto page = Page("today.tpl", "todayhomework_list.tpl");
  EXPECT_EQ(Var(page, "TASKID_0"), "11");
  const auto& rows = Rows(page, "HOMEWORK_INFO");
  ASSERT_EQ(rows.Size(), 5u);
  // Task 11 has five units under three names, hence size 3. A missing unit list gives 13 an empty
  // size, an empty list gives 15 a 0. Task 14 has blank content and shows its unit name; 12 is of
  // type 5 and shows its title.
  struct Row {
    const char* id;
    const char* number;
    const char* size;
    const char* content;
  } expected[] = {{"11", "1", "3", "听"}, {"12", "2", "1", "专题作业"}, {"13", "3", "", ""},
                  {"14", "4", "1", "名字"}, {"15", "5", "0", ""}};
  for (rapidjson::SizeType i = 0; i < rows.Size(); ++i) {
    EXPECT_EQ(Var(rows[i], "HW_TASK_ID"), expected[i].id);
    EXPECT_EQ(Var(rows[i], "HW_ID"), expected[i].number);
    EXPECT_EQ(Var(rows[i], "HW_SIZE"), expected[i].size) << i;
    EXPECT_EQ(Var(rows[i], "HW_CONTENT"), expected[i].content) << i;
  }
  EXPECT_EQ(Var(rows[0], "HW_F_TIME"), "2024-03-01 08:00");
  EXPECT_EQ(Var(rows[1], "HW_F_TIME"), "20240301");
  const auto sent = service_.RequestsTo(kPath);
  ASSERT_EQ(sent.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(sent[i].Param("page"), std::to_string(i + 1));
  EXPECT_EQ(sent[0].Param("timestamp").size(), 14u);
  // The known task keeps its key; every listed column is overwritten; the times as received.
  EXPECT_EQ(Select("SELECT _ID, ftime, isSubmit, taskType, allowShowScore, showCorrect, sendDat, title, remark "
                   "FROM vbx_tasklist WHERE taskId = 11;"),
            "42|20240301080000|1|1|0|2|Y||备注\n");
  EXPECT_EQ(Select("SELECT allowShowScore, title FROM vbx_tasklist WHERE taskId = 12;"), "1|专题作业\n");
  EXPECT_EQ(Select("SELECT count(*) FROM vbx_tasklist;"), "5\n");
  EXPECT_EQ(Select("SELECT unitList FROM vbx_tasklist WHERE taskId = 14;"),
            "[{\"unitName\":\"名字\",\"content\":\" \"}]\n");
  EXPECT_EQ(Select("SELECT unitList FROM vbx_tasklist WHERE taskId = 13;"), "\n");
  // Only the delivered results of a listed task go.
  EXPECT_EQ(Select("SELECT resultUuid FROM vbx_resultlist ORDER BY resultUuid;"), "local\nother\nwaiting\n");
}

TEST_F(Today, ARefusedPageKeepsTheEarlierPagesAndAFailedFirstPageListsNothing) {
  service_.fixture().failingPages[kPath] = 2;
  auto page = Page("today.tpl", "todayhomework_list.tpl");
  EXPECT_EQ(Rows(page, "HOMEWORK_INFO").Size(), 2u);
  // The refusal ends the run: page 3 is not asked for, and the two tasks of page 1 stay listed and
  // stored.
  EXPECT_EQ(service_.RequestsTo(kPath).size(), 2u);
  EXPECT_EQ(Select("SELECT taskId FROM vbx_tasklist ORDER BY taskId;"), "11\n12\n");
  service_.fixture().failingPages.clear();

  service_.SetFailure(kPath, school_service::Failure::kMalformedJson);
  auto failed = Page("today.tpl", "todayhomework_list.tpl");
  // Tasks 11 and 12 are still stored, yet the list is empty: its rows come from the service's
  // answers and not from the database.
  EXPECT_EQ(Rows(failed, "HOMEWORK_INFO").Size(), 0u);
  EXPECT_EQ(Var(failed, "TASKID_0"), "0");
  service_.SetFailure(kPath, school_service::Failure::kNone);

  // Without a user database the tasks are listed, nothing is stored.
  SetCurUserId(-1);
  EXPECT_EQ(Rows(Page("today.tpl", "todayhomework_list.tpl"), "HOMEWORK_INFO").Size(), 5u);
}

}  // namespace
}  // namespace homework_test
