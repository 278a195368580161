/*
 * Renders the open and the finished homework lists and checks the tree grid behind each. The page
 * itself carries just a key, GRID_DATAS_205 or GRID_DATAS_213; the rows are JSON in the runner's
 * store under that key, so a test renders first and then reads the store. A task gives one row at
 * indent 0, followed by one row at indent 1 for each of its units. Deadlines are offsets from the
 * fixture's held clock, which lets the tests place a task exactly on the boundary.
 */
#include <gtest/gtest.h>

#include "platform/codepage/codepage.h"
#include "vbxclient/voxbee/pages/homework/tests/homework_fixture.h"
#include "vbxclient/voxbee/runner/pages.h"

namespace homework_test {
namespace {

using Grids = HomeworkTest;

// Empty units store an empty unitList, which is a different input from the empty array "[]".
std::string Task(int id, const std::string& etime, int submitted, int allow, const std::string& units) {
  return "INSERT INTO vbx_tasklist(taskId,ftime,etime,isSubmit,taskType,allowShowScore,unitList) VALUES(" +
         std::to_string(id) + ",'20240301080000','" + etime + "'," + std::to_string(submitted) + ",1," +
         std::to_string(allow) + ",'" + units + "');";
}

TEST_F(Grids, OpenHomeworkGridWithPositionsParentsAndTheFirstTask) {
  // Listed in taskId order, highest first: 30 (2 units), 20 (none), 10 (1 unit); 25 is over.
  Sql(Task(10, Stamp(0), 0, 1, R"([{"unitId":5,"unitType":1,"content":"","unitName":""}])") +
      Task(20, Stamp(60), 0, 1, "") +
      Task(30, Stamp(3600), 0, 1,
           R"([{"unitId":1,"unitType":0,"content":"第一课","unitName":"n1"},{"unitId":2,"unitType":12,"content":" ","unitName":" "}])") +
      Task(25, Stamp(-1), 0, 1, "[]") + Task(26, "2024030508", 0, 1, "[]") + Task(27, Stamp(600), 1, 1, "[]"));
  // Task 10 is due at this very moment and still counts as open. Task 25 is one second over, 26
  // has a ten-digit deadline in an hour already begun, and 27 is submitted, so none of them is
  // listed.
  auto page = Page("grid.tpl", "todohomework_list.tpl");
  EXPECT_EQ(Var(page, "GRID_DATAS"), "GRID_DATAS_205");
  EXPECT_EQ(Var(page, "TASKID_0"), "30");
  // The store holds the text in the ANSI code page, so it is converted before it is parsed.
  const std::string stored = codepage::AnsiToUtf8(runner::HtmlTemplateData("GRID_DATAS_205"));
  // Pins the exact JSON text, spacing included, which the parsed checks below would not notice.
  EXPECT_EQ(page_templates::PythonCompact(stored), stored);
  rapidjson::Document grid;
  grid.Parse(stored.c_str());
  ASSERT_TRUE(grid.IsArray());
  ASSERT_EQ(grid.Size(), 6u);
  // The id counts all rows from 1, while parent is the zero-based position of the task's row: the
  // last row has parent 4, which is the row with id "5". The rowNo counts tasks alone and is blank
  // on unit rows.
  struct Row {
    const char* id;
    int task;
    int indent;
    int parent;  // -1: null
    const char* row_no;
    const char* content;
  } rows[] = {{"1", 30, 0, -1, "1", ""},      {"2", 30, 1, 0, "", "第一课"}, {"3", 30, 1, 0, "", " "},
              {"4", 20, 0, -1, "2", ""},      {"5", 10, 0, -1, "3", ""},   {"6", 10, 1, 4, "", "[未命名]"}};
  for (rapidjson::SizeType i = 0; i < grid.Size(); ++i) {
    const rapidjson::Value& r = grid[i];
    EXPECT_STREQ(r["id"].GetString(), rows[i].id);
    EXPECT_EQ(r["taskId"].GetInt(), rows[i].task);
    EXPECT_EQ(r["indent"].GetInt(), rows[i].indent);
    if (rows[i].parent < 0)
      EXPECT_TRUE(r["parent"].IsNull());
    else
      EXPECT_EQ(r["parent"].GetInt(), rows[i].parent);
    EXPECT_STREQ(r["rowNo"].GetString(), rows[i].row_no);
    EXPECT_STREQ(r["content"].GetString(), rows[i].content);
    EXPECT_STREQ(r["detail"].GetString(), rows[i].indent == 0 ? "详情" : "");
  }
  // Due 3600 seconds after the held clock, which therefore stands at 08:30.
  EXPECT_STREQ(grid[0]["etime"].GetString(), "2024-03-05 09:30");
  EXPECT_STREQ(grid[5]["unitName"].GetString(), "[未命名]");
  EXPECT_STREQ(grid[2]["unitName"].GetString(), " ") << "one blank is a name";
}

TEST_F(Grids, FinishedHomeworkScoresRemarksAndHiddenScores) {
  // 40: submitted, a type-0 unit with both parts, a type-1 unit with part 2 missing, a type-14 unit
  // matched by key 0, a type-21 unit with a result of action 7 (part 0).
  Sql(Task(40, Stamp(600), 1, 1,
           R"([{"unitId":1,"unitType":0,"actionType":0},{"unitId":2,"unitType":1,"actionType":0},)"
           R"({"unitId":9,"unitType":14,"actionType":0},{"unitId":3,"unitType":21,"actionType":0}])") +
      Task(41, Stamp(-1), 0, 1, R"([{"unitId":1,"unitType":21}])") + Task(42, Stamp(0), 0, 1, "[]") +
      Task(43, Stamp(-60), 1, 0, R"([{"unitId":4,"unitType":21}])") + Task(44, Stamp(-60), 1, 1, "") +
      "INSERT INTO vbx_resultlist(resultUuid,objId,unitId,type,actionType,fraction,taskTime,isLocalOnly,isReady,state,"
      "fileNo,isUploaded) VALUES"
      "('a',40,1,0,1,80,'t',0,0,0,0,0),('b',40,1,0,2,90.5,'t',0,0,0,0,0),('c',40,1,0,1,10,'t',0,0,0,0,0),"
      "('d',40,2,1,1,70,'t',0,0,0,0,0),('e',40,77,14,0,60,'t',0,0,0,0,0),('f',40,3,21,7,50,'t',0,0,0,0,0),"
      "('g',43,4,21,0,88,'t',0,0,0,0,0);"
      "INSERT INTO vbx_taskremark(taskId,content) VALUES(40,'好 <b>');");
  auto page = Page("grid.tpl", "historyhomework_list.tpl");
  EXPECT_EQ(Var(page, "GRID_DATAS"), "GRID_DATAS_213");
  EXPECT_EQ(Var(page, "TASKID_0"), "");
  const std::string stored = codepage::AnsiToUtf8(runner::HtmlTemplateData("GRID_DATAS_213"));
  EXPECT_EQ(page_templates::PythonCompact(stored), stored);
  rapidjson::Document grid;
  grid.Parse(stored.c_str());
  ASSERT_TRUE(grid.IsArray());
  std::vector<std::string> texts;
  // One line per row: task id, unit score, task score, remark. A unit made of two parts has both
  // scores in its one cell.
  for (const rapidjson::Value& r : grid.GetArray())
    texts.push_back(std::to_string(r["taskId"].GetInt()) + "|" + r["unitScore"].GetString() + "|" +
                    r["taskScore"].GetString() + "|" + r["taskRemark"].GetString());
  // Sum 80 + 90.5 + 70 + 0 + 60 + 50 over 6 parts.
  const std::vector<std::string> expected = {
      "44|||",           "43|||",       "43| ||",  // not real-time: hidden because allowShowScore is 0
      "41||补做|",       "41|0.0||",
      "40||58.4|好 &lt;b&gt;", "40|80.0    90.5||", "40|70.0    0.0||", "40|60.0||", "40|50.0||",
  };
  // 44 is submitted with no unit list: "-"; 43 hides its score as "完成".
  ASSERT_EQ(texts.size(), 10u) << stored;
  // The first of several results for one part counts: unit 1 of task 40 keeps 80, not the later
  // 10. A part without a result shows 0.0 and still counts in the average, so 350.5 / 6 gives
  // 58.4.
  EXPECT_EQ(texts[0], "44||-|");
  EXPECT_EQ(texts[1], "43||完成|");
  // A hidden unit score is a single blank, not an empty text.
  EXPECT_EQ(texts[2], "43| ||");
  for (size_t i = 3; i < texts.size(); ++i) EXPECT_EQ(texts[i], expected[i]) << i;
  // The open task whose deadline is now is not listed; real-time mode shows hidden scores.
  SetCurUserOrderType(1);
  // Rendering again replaces the JSON under the same key, so it has to be read anew. Positions 1
  // and 2 are still the two rows of task 43.
  Page("grid.tpl", "historyhomework_list.tpl");
  grid.Parse(codepage::AnsiToUtf8(runner::HtmlTemplateData("GRID_DATAS_213")).c_str());
  EXPECT_STREQ(grid[1]["taskScore"].GetString(), "88.0");
  EXPECT_STREQ(grid[2]["unitScore"].GetString(), "88.0");
}

// Tasks stored twice under one id keep the order in which they were stored, in both grids; a result
// counts for the task whose id its objId equals, a task shows the first remark stored for its id.
TEST_F(Grids, TasksOfOneIdKeepTheirStoredOrder) {
  // SQLite can keep 51.5 and 'x' where an id is expected. Cut down to 51, the 51.5 result would be
  // met first and the second task would show 20.0 in place of 40.0.
  Sql(Task(50, Stamp(600), 0, 1, R"([{"unitId":1,"unitType":21,"content":"first"}])") +
      Task(60, Stamp(600), 0, 1, R"([{"unitId":1,"unitType":21,"content":"other"}])") +
      Task(50, Stamp(600), 0, 1, R"([{"unitId":1,"unitType":21,"content":"second"}])") +
      Task(51, Stamp(-60), 1, 1, R"([{"unitId":1,"unitType":21,"content":"old first"}])") +
      Task(51, Stamp(-60), 1, 1, R"([{"unitId":2,"unitType":21,"content":"old second"}])") +
      "INSERT INTO vbx_resultlist(resultUuid,objId,unitId,type,actionType,fraction,taskTime,isLocalOnly,isReady,state,"
      "fileNo,isUploaded) VALUES ('a',51,1,21,0,70,'t',0,0,0,0,0),('b',51.5,2,21,0,20,'t',0,0,0,0,0),"
      "('c','x',2,21,0,30,'t',0,0,0,0,0),('d',51,2,21,0,40,'t',0,0,0,0,0);"
      "INSERT INTO vbx_taskremark(taskId,content) VALUES(51,'first'),(51.5,'not 51'),(51,'second');");
  // Takes unit rows alone. The finished grid has a unitScore member and the open one does not, so
  // the score is added where it exists.
  auto contents = [&](const char* key) {
    rapidjson::Document grid;
    grid.Parse(codepage::AnsiToUtf8(runner::HtmlTemplateData(key)).c_str());
    std::vector<std::string> texts;
    for (const rapidjson::Value& r : grid.GetArray())
      if (r["indent"].GetInt() == 1)
        texts.push_back(std::string(r["content"].GetString()) +
                        (r.HasMember("unitScore") ? std::string("|") + r["unitScore"].GetString() : ""));
    return texts;
  };
  Page("grid.tpl", "todohomework_list.tpl");
  // Ids run from high to low, so 60 leads, but the two tasks numbered 50 must not be swapped by
  // the sort.
  EXPECT_EQ(contents("GRID_DATAS_205"), (std::vector<std::string>{"other", "first", "second"}));
  Page("grid.tpl", "historyhomework_list.tpl");
  EXPECT_EQ(contents("GRID_DATAS_213"), (std::vector<std::string>{"old first|70.0", "old second|40.0"}));
  // Each task row of the id shows its first remark.
  rapidjson::Document grid;
  grid.Parse(codepage::AnsiToUtf8(runner::HtmlTemplateData("GRID_DATAS_213")).c_str());
  std::vector<std::string> remarks;
  for (const rapidjson::Value& r : grid.GetArray())
    if (r["indent"].GetInt() == 0) remarks.push_back(r["taskRemark"].GetString());
  EXPECT_EQ(remarks, (std::vector<std::string>{"first", "first"}));
}

// The key must still be filled, with an empty array, and the first task id becomes "0".
TEST_F(Grids, NoDatabaseGivesTheEmptyGrid) {
  SetCurUserId(-1);
  auto page = Page("grid.tpl", "todohomework_list.tpl");
  EXPECT_EQ(Var(page, "TASKID_0"), "0");
  EXPECT_EQ(runner::HtmlTemplateData("GRID_DATAS_205"), "[]");
}

}  // namespace
}  // namespace homework_test
