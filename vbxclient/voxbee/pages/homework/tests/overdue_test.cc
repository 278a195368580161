/*
 * Seeds tasks into the user's database, renders the overdue and rework lists from fixture
 * templates and checks the variables that come out. Task builds the insert statements, Sql stores
 * them, and Page renders and parses the result; deadlines are offsets from the fixed clock, so
 * they do not depend on when the tests run. The first test covers which tasks are listed and how
 * their units are folded and addressed, the second hidden scores, the rework list and a missing
 * user.
 */
#include <gtest/gtest.h>

#include "vbxclient/voxbee/pages/homework/tests/homework_fixture.h"
#include "vbxclient/voxbee/runner/flags.h"

namespace homework_test {
namespace {

using Overdue = HomeworkTest;

// Puts its texts between single quotes as they are, so an argument containing a single quote would
// break the statement.
std::string Task(int id, const std::string& ftime, const std::string& etime, int submitted, int type, int allow,
                 const std::string& units, const std::string& remark = "", int correct_read = 1) {
  return "INSERT INTO vbx_tasklist(taskId,ftime,etime,isSubmit,taskType,allowShowScore,correctRead,title,taskScore,"
         "resultRemark,unitList) VALUES(" +
         std::to_string(id) + ",'" + ftime + "','" + etime + "'," + std::to_string(submitted) + "," +
         std::to_string(type) + "," + std::to_string(allow) + "," + std::to_string(correct_read) +
         ",'书名','88.5','" + remark + "','" + units + "');";
}

TEST_F(Overdue, ListFlagsUnitRowsAndPackageAddresses) {
  SetServerUrl("http://res.example/");
  SetCurUserOrderType(1);
  // Task 3 is submitted and is listed although its deadline is 600 seconds ahead; task 5 is
  // submitted too, but its times are no full stamps and it is left out. That leaves 2, 3 and 4,
  // with ftime falling from second 02 to second 00.
  Sql(Task(1, "20240301000003", Stamp(1), 0, 1, 1, "[]") +  // still open: not listed
      Task(2, "20240301000002", Stamp(-1), 0, 1, 1,
           R"([{"unitId":11,"unitType":12,"questionIds":"a","content":"听"},{"unitId":12,"unitType":12,"questionIds":"b"},)"
           R"({"unitId":13,"unitType":13,"questionIds":"w","content":" ","unitName":"写","score":70}])",
           "line\nnext <b>") +
      Task(3, "20240301000001", Stamp(600), 1, 7, 1, R"([{"unitId":21,"unitType":51,"actionType":3,"score":91.25},)"
           R"({"unitId":22,"unitType":41,"zipFile":"http://unit.voxbee.example/res/zip/f.zip","resultOutId":"R9"},)"
           R"({"unitId":23,"unitType":41,"zipFile":"http://else.example/g.zip"},{"unitId":24,"unitType":21,"zipFile":"z21"}])",
           "", 0) +
      Task(4, "20240301000000", Stamp(-60), 1, 7, 1, R"([{"unitId":31,"unitType":71,"correctState":2}])", "", 0) +
      Task(5, "2024", "bad", 1, 1, 1, "[]"));
  auto page = Page("overdue_list.tpl", "overduehomework_list.tpl");
  const auto& rows = Rows(page, "HOMEWORK_INFO");
  ASSERT_EQ(rows.Size(), 3u);
  // Task 2: deadline passed one second ago, not submitted.
  const auto& t2 = rows[0];
  EXPECT_EQ(Var(t2, "HW_TASK_ID"), "2");
  EXPECT_EQ(Var(t2, "HW_ID"), "1");
  EXPECT_EQ(Var(t2, "HW_REWORD"), "1");
  EXPECT_EQ(Var(t2, "HW_REWORDW"), "1");
  EXPECT_EQ(Var(t2, "HW_SUM_SCORE"), "");
  EXPECT_EQ(Var(t2, "HW_COMMENT"), "linenext &lt;b&gt;");
  // Three units make two rows: 11 and 12 share type 12 and are folded into one, which keeps the
  // question ids of the first; 13 stands alone.
  EXPECT_EQ(Var(t2, "HW_SIZE"), "2");
  EXPECT_EQ(Var(t2, "HW_UNIT_QUESTIONL"), "a");
  EXPECT_EQ(Var(t2, "HW_UNIT_QUESTIONW"), "w");
  EXPECT_EQ(Var(t2, "HW_CONTENT"), "听");
  EXPECT_EQ(Var(t2, "HW_ITEM_HAS_SUB"), "1");
  const auto& units2 = Rows(t2, "HOME_WORK_SUB_INFO");
  ASSERT_EQ(units2.Size(), 2u);
  // The content of unit 13 is a single blank, so its unitName is shown instead.
  EXPECT_EQ(Var(units2[1], "HW_SUB_CONTENT"), "写");
  EXPECT_EQ(Var(units2[1], "HW_SUB_UNIT_SCORE"), "");  // not submitted
  // Task 3: submitted, type 7 with correctRead 0 and no type-71 unit.
  const auto& t3 = rows[1];
  EXPECT_EQ(Var(t3, "HW_CORRECTREAD"), "1");
  EXPECT_EQ(Var(t3, "HW_SHOWCORRECT"), "1");
  EXPECT_EQ(Var(t3, "HW_ITEM_HAS_SUB"), "0");
  EXPECT_EQ(Var(t3, "HW_ZWPG"), "1");
  EXPECT_EQ(Var(t3, "HW_SUM_SCORE"), "88.5");
  EXPECT_EQ(Var(t3, "HW_CONTENT"), "书名");
  const auto& units3 = Rows(t3, "HOME_WORK_SUB_INFO");
  ASSERT_EQ(units3.Size(), 4u);
  EXPECT_EQ(Var(units3[0], "HW_SUB_CONTENT"), "跟读");
  EXPECT_EQ(Var(units3[0], "HW_ACTION"), "3");
  // 91.25 goes to one decimal with the half rounded up, giving 91.3.
  EXPECT_EQ(Var(units3[0], "HW_SUB_UNIT_SCORE"), "91.3");
  // The package host and its res folder give way to the server URL set at the start; an address on
  // another host or a bare name stays as stored.
  EXPECT_EQ(Var(units3[1], "HW_ZIP_FILE"), "http://res.example/zip/f.zip");
  EXPECT_EQ(Var(units3[1], "HW_QUERYCODE"), "R9");
  EXPECT_EQ(Var(units3[2], "HW_ZIP_FILE"), "http://else.example/g.zip");
  EXPECT_EQ(Var(units3[3], "HW_ZIP_FILE"), "z21");
  EXPECT_EQ(Var(units3[3], "HW_IS_MSG"), "0");
  EXPECT_TRUE(runner::IsRemoteUnitResource());
  // Task 4: a type-71 unit with correctState 2 ends the correction case.
  const auto& t4 = rows[2];
  EXPECT_EQ(Var(t4, "HW_SHOWCORRECT"), "");
  EXPECT_EQ(Var(t4, "HW_ITEM_HAS_SUB"), "1");
}

TEST_F(Overdue, HiddenScoresAndTheReworkList) {
  // Task 6 is submitted with allowShowScore 0, so words or a blank replace its 60 and 50; tasks 7
  // and 8 are late and unsubmitted, 8 with an empty unit list.
  Sql(Task(6, "20240301000002", Stamp(-10), 1, 1, 0,
           R"([{"unitId":1,"unitType":21,"score":60},{"unitId":2,"unitType":51,"actionType":1},)"
           R"({"unitId":3,"unitType":51,"actionType":3,"score":50}])") +
      Task(7, "20240301000001", Stamp(-20), 0, 1, 1,
           R"([{"unitId":1,"unitType":12,"content":" ","unitName":"一"},{"unitId":2,"unitType":12},{"unitId":3,"unitType":1}])") +
      Task(8, "20240301000000", Stamp(-30), 0, 1, 1, ""));
  auto page = Page("overdue_list.tpl", "overduehomework_list.tpl");
  const auto& rows = Rows(page, "HOMEWORK_INFO");
  ASSERT_EQ(rows.Size(), 3u);
  EXPECT_EQ(Var(rows[0], "HW_SUM_SCORE"), "完成");
  const auto& units = Rows(rows[0], "HOME_WORK_SUB_INFO");
  EXPECT_EQ(Var(units[0], "HW_SUB_UNIT_SCORE"), " ");
  EXPECT_EQ(Var(units[0], "HW_IS_MSG"), "1");
  EXPECT_EQ(Var(units[1], "HW_SUB_UNIT_SCORE"), "已完成");
  EXPECT_EQ(Var(units[1], "HW_ROKT"), "1");
  EXPECT_EQ(Var(units[2], "HW_SUB_UNIT_SCORE"), "已完成");
  EXPECT_EQ(Var(rows[2], "HW_SIZE"), "0");
  EXPECT_EQ(Var(rows[2], "HW_ITEM_HAS_SUB"), "0");
  EXPECT_EQ(Var(rows[2], "HW_CONTENT"), "");

  // 57 is none of the stored tasks: the id is handed to the page and does not narrow the list,
  // which still has three rows.
  auto rework = Page("overdue_rework.tpl", "overduehomework_rework.tpl", "taskId=57");
  EXPECT_EQ(Var(rework, "TASKID_0"), "57");
  const auto& r = Rows(rework, "HOMEWORK_INFO");
  ASSERT_EQ(r.Size(), 3u);
  EXPECT_EQ(Var(r[0], "HW_SUM_SCORE"), "完成");
  EXPECT_EQ(Var(r[0], "HW_REWORD"), "0");
  EXPECT_EQ(Var(r[1], "HW_SIZE"), "3");  // every entry counts
  EXPECT_EQ(Var(r[1], "HW_CONTENT"), "一");
  EXPECT_EQ(Var(r[1], "HW_REWORD"), "1");
  EXPECT_EQ(Var(r[2], "HW_CONTENT"), "");  // no unit list, even after one that had it
  EXPECT_EQ(Var(Page("overdue_rework.tpl", "overduehomework_rework.tpl"), "TASKID_0"), "0");
  // No database: no loop at all, the rework page still has its id.
  SetCurUserId(-1);
  // The seeded rows are still in the file of user 7; the user id of -1 alone takes the list away.
  auto empty = Page("overdue_list.tpl", "overduehomework_list.tpl");
  EXPECT_EQ(Var(empty, "HAS_LIST"), "<absent>");
}

}  // namespace
}  // namespace homework_test
