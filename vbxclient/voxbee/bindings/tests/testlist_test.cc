// The test lists against the school-service double: the legacy lists page from 0 with the
// stored stamp and keep the last stamp only after a complete sync; the history test list keeps
// each page's reply for the history pages. Rows are read back with the sqlite3 program.
#include <gmock/gmock.h>

#include <string>

#include "testing/fixtures/process.h"
#include "vbxclient/voxbee/bindings/tests/catalog_fixture.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"

namespace {

using ::testing::ElementsAre;

class TestListTest : public CatalogTest {
 protected:
  std::string Sql(const std::string& db, const std::string& statement) {
    int status = -1;
    std::string out = vbx_fixtures::ProgramOutput({"sqlite3", db, statement}, &status);
    EXPECT_EQ(status, 0) << statement;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  std::vector<std::string> PageNums(const std::string& action) {
    std::vector<std::string> pages;
    for (const auto& r : service_.RequestsTo("index.do"))
      if (r.Param("action") == action) pages.push_back(r.Param("pageNum") + "/" + r.Param("timestamp"));
    return pages;
  }
};

TEST_F(TestListTest, LegacyListsPageFromZeroAndKeepTheLastStampOnlyWhenComplete) {
  runner_test::Exec(SysDbFile(), "UPDATE vbx_user SET testCatalogTimeStamp = 'S0', testHistoryTimeStamp = 'H0'");
  service_.fixture().pageSize = 1;
  EXPECT_TRUE(SendBool(binding_testlist::Messages(), "JsExt.SyncTestList#t"));
  EXPECT_THAT(PageNums("testlist"), ElementsAre("0/S0", "1/S0", "2/S0"));
  EXPECT_EQ(Sql(UserDbFile(), "SELECT group_concat(testId || ':' || remark, ' ') FROM vbx_testTimeInfo"),
            "61:r61 62: 63:");
  EXPECT_EQ(Sql(UserDbFile(), "SELECT count(*) FROM vbx_evaluation"), "4");
  EXPECT_EQ(Sql(SysDbFile(), "SELECT testCatalogTimeStamp FROM vbx_user"), service_.fixture().unitListTimestamp);

  EXPECT_TRUE(SendBool(binding_testhistorylist::Messages(), "JsExt.SyncTestHistoryList"));
  auto results = service_.RequestsTo("index.do");
  EXPECT_EQ(results.back().Param("pageSize"), "5");
  EXPECT_THAT(PageNums("getPaperResultList"), ElementsAre("0/H0"));
  EXPECT_EQ(Sql(UserDbFile(), "SELECT group_concat(paperId || ':' || evalScore || ':' || isUploaded, ' ') FROM "
                              "vbx_evaluationScore"),
            "611:88.5:1 621:70.0:1");
  EXPECT_EQ(Sql(SysDbFile(), "SELECT testHistoryTimeStamp FROM vbx_user"), service_.fixture().unitListTimestamp);

  // A failing second page: false, the first page's rows stay, the stamp as it was.
  runner_test::Exec(SysDbFile(), "UPDATE vbx_user SET testCatalogTimeStamp = 'S1'");
  runner_test::Exec(UserDbFile(), "DELETE FROM vbx_testTimeInfo");
  service_.fixture().failingPages["index.do?action=testlist"] = 1;
  service_.ClearRequests();
  EXPECT_FALSE(SendBool(binding_testlist::Messages(), "JsExt.SyncTestList"));
  EXPECT_THAT(PageNums("testlist"), ElementsAre("0/S1", "1/S1"));
  EXPECT_EQ(Sql(UserDbFile(), "SELECT group_concat(testId) FROM vbx_testTimeInfo"), "61");
  EXPECT_EQ(Sql(SysDbFile(), "SELECT testCatalogTimeStamp FROM vbx_user"), "S1");
}

TEST_F(TestListTest, TheHistoryTestListKeepsEveryPageAsReceived) {
  const char* path = "vbxGate/api/data/test/getHistoryTestList";
  service_.fixture().pagedItems[path] = R"([{"testId":61},{"testId":62},{"testId":63}])";
  runner_->WithSharedCaches([](VbxRunner::SharedCaches& c) { c.historyTestPages[9] = "stale"; });
  EXPECT_TRUE(SendBool(binding_testhistorylist::Messages(), "JsExt.GetHistoryTestList#h"));
  auto requests = service_.RequestsTo(path);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].Param("page"), "1");
  EXPECT_EQ(requests[1].Param("page"), "2");
  EXPECT_LT(requests[0].Param("timestamp"), requests[1].Param("timestamp"));
  auto pages = runner_->WithSharedCaches([](VbxRunner::SharedCaches& c) { return c.historyTestPages; });
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_NE(pages[1].find("{\"testId\":61},{\"testId\":62}"), std::string::npos) << pages[1];
  EXPECT_NE(pages[2].find("{\"testId\":63}"), std::string::npos) << pages[2];
  EXPECT_TRUE(service_.Problems().empty()) << service_.Problems().front();
  // A refused first page keeps nothing.
  service_.SetReplyBody(path, R"({"code":1001,"msg":"no"})");
  EXPECT_FALSE(SendBool(binding_testhistorylist::Messages(), "JsExt.GetHistoryTestList"));
  EXPECT_TRUE(runner_->WithSharedCaches([](VbxRunner::SharedCaches& c) { return c.historyTestPages.empty(); }));
}

}  // namespace
