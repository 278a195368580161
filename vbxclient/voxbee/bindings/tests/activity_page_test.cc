// A page of the headless twin sends the activity, network, notice, menu, points and study-time
// messages through the browser road to the bindings, which ask the school-service double, and
// then the page queries of notices, points, activity stages and the question-bank count: the
// replies reach the page under the names sent, the double shows the signed requests, sqlite3
// the rows, and refusing or HTML-answering routes keep every stored row.
#include <map>
#include <string>
#include <vector>

#include "vbxclient/voxbee/bindings/tests/message_page.h"
#include "vbxclient/voxbee/runner/activities.h"
#include "vbxclient/voxbee/runner/books.h"
#include "vbxclient/voxbee/runner/init_items.h"
#include "vbxclient/voxbee/runner/integration.h"
#include "vbxclient/voxbee/runner/stores.h"
#include "vbxclient/voxbee/runner/web_session.h"
#include "vbxclient/voxbee/util/crypto_util.h"
#include "vbxclient/voxbee/web/qytk_count.h"
#include "vbxclient/voxbee/web/tests/outside_tools.h"

namespace {

using Strings = std::vector<std::string>;
using school_service::Failure;

constexpr PageMessage kMessages[] = {
    {"JsExt.ActivityStageListEx", "['EV2026']"},
    {"JsExt.ActivityList", "[]"},
    {"JsExt.ActivityInfo#p", "['a', '211']"},
    {"JsExt.NetOnline", "[1500]"},
    {"JsExt.NoticeList", "[]"},
    {"JsExt.ReadNotice", "[2]"},
    {"JsExt.GetMenu", "[]"},
    {"JsExt.GetIntegrationValue", "[3, '5@6']"},
    {"JsExt.LimitDuratuonPop", "[]"},
    {"JsExt.LimitReportStudy", "[60, 1, 0, '42', 3]"},
};

// The routes the messages ask, each signed where the service wants it.
constexpr const char* kRoutes[] = {
    "vbxGate/api/event",          "vbxGate/api/user/getHomeActivity",  "vbxInterface/action/getActivityListStage.do",
    "voxbeeweb/index/getNoticeList.do", "voxbeeweb/index/readNotice.do", "vbxInterface/data/getIntegrationValue.do",
    "act/limitDurationPop",       "vbxGate/api/data/exercise/addActivityTimeLog",
};
constexpr const char* kMenu = "vbxInterface/action/getPCMenu.do";

// The page queries of notices, points, activity stages and the question-bank count.
constexpr PageMessage kQueries[] = {
    {"Notice.GetUnreadCount", ""},
    {"Notice.SetReadNotice", "JSON.stringify({noticeId: 1})"},
    {"Activity.HasActivity", "JSON.stringify({activityId: 21, stageId: 211})"},
    {"Score.SaveIntegrationValue", "JSON.stringify({actionType: 3, relationId: 6, level: 2, fraction: 0.99})"},
    {"Menu.GetQytkListNum", ""},
};

class ActivityPageTest : public MessagePageTest {
 protected:
  void SetUp() override {
    CatalogUserTest::SetUp();
    InstallNewTestCounter(*runner_);
    runner::SetCurUserCityId("0571");
    runner::SetActivityEventId(77);
    runner::SetActivityEventCode("EV2026");
    runner::SetActivityLimitDurationPopUrl(Base() + "act/limitDurationPop");
    // The menu service is down: the stored copy answers.
    runner::SetMenuString(R"({"items":["stored"]})");
    service_.SetFailure(kMenu, Failure::kHttp500Html);
    StartPage(kMessages);
  }
  // Every message's reply by its name: the values joined by "|".
  std::map<std::string, std::string> Replies() {
    std::map<std::string, std::string> replies;
    for (const std::string& line : SendAll()) {
      const size_t bar = line.find('|');
      replies[line.substr(0, bar)] = bar == std::string::npos ? "" : line.substr(bar + 1);
    }
    return replies;
  }
  // The page queries' answers, one after the other.
  Strings QueryAll() {
    Eval("log = [];");
    for (size_t i = 0; i < std::size(kQueries); ++i) {
      Eval(page_fixture::LoggedQuery(kQueries[i].name, kQueries[i].args));
      Log(i + 1);
    }
    return Log(std::size(kQueries));
  }
  Strings Rows(const std::string& sql) { return outside::Sqlite(UserDbFile(), sql); }
};

TEST_F(ActivityPageTest, ThePageHearsEveryMessageAndTheRowsAreStored) {
  auto replies = Replies();
  const std::string notices = replies["JsExt.NoticeList"];
  replies.erase("JsExt.NoticeList");
  const std::map<std::string, std::string> want = {
      {"JsExt.ActivityStageListEx", "true"},
      {"JsExt.ActivityList", "true"},
      {"JsExt.ActivityInfo#p", "true|a|211"},
      {"JsExt.NetOnline", "true"},
      {"JsExt.ReadNotice", "true"},
      {"JsExt.GetMenu", R"(true|{"items":["stored"]})"},
      {"JsExt.GetIntegrationValue", "true|5:10;12:2.5;6:0"},
      {"JsExt.LimitDuratuonPop", "true"},
      {"JsExt.LimitReportStudy", "true|"},
  };
  EXPECT_EQ(replies, want);
  ASSERT_TRUE(notices.starts_with("true|2|")) << notices;
  EXPECT_EQ(outside::Run("jq -c 'map(.msgId)'", notices.substr(7)), "[1,2]\n");

  for (const char* route : kRoutes) EXPECT_FALSE(service_.RequestsTo(route).empty()) << route;
  for (const char* route : {"vbxGate/api/event", "vbxGate/api/user/getHomeActivity", "act/limitDurationPop",
                            "vbxGate/api/data/exercise/addActivityTimeLog"})
    EXPECT_FALSE(service_.RequestsTo(route).at(0).Param("sign").empty()) << route;
  EXPECT_EQ(service_.RequestsTo("vbxInterface/action/getActivityListStage.do").at(0).Param("stageIds"), "221,211");  // table order
  EXPECT_EQ(outside::DesDecrypt(service_.RequestsTo("vbxGate/api/data/exercise/addActivityTimeLog").at(0).Param("data")),
            R"({"duration":60,"type":1,"eventId":77,"startTime":42,"stageId":3})");
  EXPECT_TRUE(service_.Problems().empty()) << service_.Problems().front();

  EXPECT_EQ(outside::Run("jq -c '.event'", runner::ActivityStageJson()), "{\"id\":77,\"eventCode\":\"EV2026\"}\n");
  EXPECT_EQ(runner::ActivityResUrl(), Base() + "act/res");
  EXPECT_TRUE(runner::IsOnline());
  EXPECT_EQ(Rows("SELECT activityId, stageId, cityId FROM vbx_activitylist ORDER BY activityId"),
            (Strings{"21|211|0571", "22|221|0571"}));
  EXPECT_EQ(Rows("SELECT stageId FROM vbx_activitystageinfo ORDER BY stageId"), (Strings{"211", "221"}));
  EXPECT_EQ(Rows("SELECT msgId, isRead FROM vbx_noticelist ORDER BY msgId"), (Strings{"1|0", "2|0"}));
  EXPECT_EQ(Rows("SELECT initValue FROM vbx_initializeInfo WHERE initItem = 'menuString'"),
            Strings{R"({"items":["stored"]})"});
  EXPECT_EQ(Rows("SELECT actionType, relationId, actionValue FROM vbx_integrationvalue ORDER BY relationId"),
            (Strings{"3|5|10.0", "3|12|2.5"}));

  // The page queries then read and write the same rows.
  EXPECT_EQ(QueryAll(), (Strings{"ok:{\"unreadCount\":2}", "ok:{\"isSuccess\": true}",
                                 "ok:{\"hasActivity\": true, \"isLoaded\": true, \"isNewActivity\": false, \"url\": \"" +
                                     DesEncryptToHex("http://127.0.0.1/a21") + "\"}",
                                 "ok:", "ok:{\"qytkListNum\":4}"}));
  EXPECT_EQ(Rows("SELECT msgId, isRead FROM vbx_noticelist ORDER BY msgId"), (Strings{"1|1", "2|0"}));
  EXPECT_EQ(Rows("SELECT actionType, relationId, level, fraction, isUploaded FROM vbx_integrationvaluerecord"),
            Strings{"3|6|2|0.9|0"});
  // The new award waits; an item without a stored value shows it at once.
  EXPECT_DOUBLE_EQ(runner::PendingIntegrationValue(3, 6), 1);
  EXPECT_DOUBLE_EQ(runner::IntegrationValue(3, 6), 1);
  EXPECT_DOUBLE_EQ(runner::IntegrationValue(3, 5), 10);
}

// Refusing and HTML-answering routes: the messages answer as their failures say and every
// stored row stays.
TEST_F(ActivityPageTest, FaultyRoutesKeepEveryStoredRow) {
  Replies();
  const char* tables[] = {"vbx_activitylist", "vbx_activitystageinfo", "vbx_noticelist", "vbx_initializeInfo",
                          "vbx_integrationvalue"};
  auto dump = [&] {
    Strings rows;
    for (const char* table : tables)
      for (const std::string& row : Rows(std::string("SELECT * FROM ") + table)) rows.push_back(table + (":" + row));
    return rows;
  };
  const Strings before = dump();
  ASSERT_GT(before.size(), 8u);
  const std::string res_url = runner::ActivityResUrl();
  for (Failure failure : {Failure::kRefuse, Failure::kHttp500Html}) {
    for (const char* route : kRoutes) service_.SetFailure(route, failure);
    const std::map<std::string, std::string> want = {
        {"JsExt.ActivityStageListEx", "false"},
        {"JsExt.ActivityList", "true"},
        {"JsExt.ActivityInfo#p", "true|a|211"},
        {"JsExt.NetOnline", "true"},
        {"JsExt.NoticeList", "false|0|"},
        {"JsExt.ReadNotice", "false"},
        {"JsExt.GetMenu", R"(true|{"items":["stored"]})"},
        {"JsExt.GetIntegrationValue", "false|"},
        {"JsExt.LimitDuratuonPop", "false"},
        {"JsExt.LimitReportStudy", "false|"},
    };
    EXPECT_EQ(Replies(), want);
    EXPECT_EQ(dump(), before);
    EXPECT_EQ(runner::ActivityResUrl(), res_url);
  }
}

}  // namespace
