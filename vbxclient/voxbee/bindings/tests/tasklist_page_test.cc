// A page of the headless twin sends the task-list, test-list, configuration and system-button
// messages through the browser road: the replies reach the page under the names sent, the
// double shows every page requested with its signed parameters, and the rows are stored.
#include <algorithm>
#include <string>
#include <vector>

#include "vbxclient/voxbee/bindings/tests/message_page.h"
#include "vbxclient/voxbee/web/tests/outside_tools.h"

namespace {

constexpr PageMessage kMessages[] = {
    {"JsExt.SyncCurrentTaskList#p", "[]"},
    {"JsExt.SyncHistoryTaskList", "[7]"},
    {"JsExt.SyncTestList", "[]"},
    {"JsExt.GetHistoryTestList", "[]"},
    {"JsExt.SafetyGetConfig", "[]"},
    {"JsExt.ShowSysBtn", "[true]"},
};

class TaskListPageTest : public MessagePageTest {
 protected:
  void SetUp() override {
    CatalogUserTest::SetUp();
    service_.fixture().pageSize = 1;
    StartPage(kMessages);
  }
};

TEST_F(TaskListPageTest, ThePageHearsEachListAndTheRowsAreStored) {
  auto lines = SendAll();
  std::sort(lines.begin(), lines.end());
  const std::string config = service_.fixture().replies["vbxGate/api/common/getConfig"];
  EXPECT_EQ(lines, (std::vector<std::string>{"JsExt.GetHistoryTestList|true", "JsExt.SafetyGetConfig|true|" + config,
                                             "JsExt.ShowSysBtn|false", "JsExt.SyncCurrentTaskList#p|true",
                                             "JsExt.SyncHistoryTaskList|true", "JsExt.SyncTestList|true"}));
  // The open list over its three pages, each signed with a rising time id.
  auto pages = service_.RequestsTo("vbxGate/api/data/task/getCurrentTaskList");
  ASSERT_EQ(pages.size(), 3u);
  for (size_t i = 0; i < pages.size(); ++i) {
    EXPECT_EQ(pages[i].Param("page"), std::to_string(i + 1));
    EXPECT_FALSE(pages[i].Param("sign").empty());
    if (i > 0) {
      EXPECT_LT(pages[i - 1].Param("timestamp"), pages[i].Param("timestamp"));
    }
  }
  EXPECT_TRUE(service_.Problems().empty()) << service_.Problems().front();
  EXPECT_EQ(outside::Sqlite(UserDbFile(), "SELECT group_concat(taskId) FROM vbx_tasklist"),
            std::vector<std::string>{"1,2,3,9"});
  EXPECT_EQ(outside::Sqlite(UserDbFile(), "SELECT count(*) FROM vbx_testTimeInfo"), std::vector<std::string>{"3"});
}

// Replies nested 200,000 deep (past the stack of a recursive parse): every list and the
// configuration answer the page's failure and store nothing, and the next pass is served.
TEST_F(TaskListPageTest, RepliesNestedTooDeepAnswerThePagesFailure) {
  const char* const routes[] = {"vbxGate/api/data/task/getCurrentTaskList", "vbxGate/api/data/task/getHistoryTaskList",
                                "vbxGate/api/data/test/getCurrentTestList", "vbxGate/api/data/test/getHistoryTestList",
                                "index.do", "vbxGate/api/common/getConfig"};
  for (const char* route : routes) service_.SetFailure(route, school_service::Failure::kDeepNesting);
  auto lines = SendAll();
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"JsExt.GetHistoryTestList|false", "JsExt.SafetyGetConfig|false|",
                                             "JsExt.ShowSysBtn|false", "JsExt.SyncCurrentTaskList#p|false",
                                             "JsExt.SyncHistoryTaskList|false", "JsExt.SyncTestList|false"}));
  EXPECT_EQ(outside::Sqlite(UserDbFile(), "SELECT count(*) FROM vbx_tasklist"), std::vector<std::string>{"0"});

  for (const char* route : routes) service_.SetFailure(route, school_service::Failure::kNone);
  lines = SendAll();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("|true") != l.npos; }),
            5);
}

}  // namespace
