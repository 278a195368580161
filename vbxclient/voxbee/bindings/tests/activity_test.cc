// The activity and study-time messages against the school-service double: the event's
// configuration kept in the runner, the home list and the stages open to the user's city, one
// stage of a current or a past activity, the limit notice and the study-time log.
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "vbxclient/voxbee/bindings/tests/catalog_fixture.h"
#include "vbxclient/voxbee/runner/activities.h"
#include "vbxclient/voxbee/runner/web_session.h"
#include "vbxclient/voxbee/web/tests/outside_tools.h"

namespace {

using Strings = std::vector<std::string>;
using school_service::Failure;

constexpr char kEvent[] = "vbxGate/api/event";
constexpr char kHome[] = "vbxGate/api/user/getHomeActivity";
constexpr char kStages[] = "vbxInterface/action/getActivityListStage.do";
constexpr char kPop[] = "act/limitDurationPop";
constexpr char kTimeLog[] = "vbxGate/api/data/exercise/addActivityTimeLog";

// jq: the filter's compact output of the text.
std::string Jq(const std::string& filter, const std::string& text) {
  std::string out = outside::Run("jq -c '" + filter + "'", text);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

class ActivityTest : public CatalogTest {
 protected:
  Strings Values(std::span<const dispatch::MessageBinding> module, const std::string& name,
                 const std::function<void(embed::ListValue&)>& args = {}) {
    auto reply = Send(module, name, args);
    if (!reply) return {"no reply"};
    Strings out;
    auto l = reply->GetArgumentList();
    for (size_t i = 0; i < l->GetSize(); ++i)
      out.push_back(l->GetType(i) == embed::ValueType::kBool ? (l->GetBool(i) ? "true" : "false") : l->GetString(i));
    return out;
  }
  static std::function<void(embed::ListValue&)> Text(const std::string& text) {
    return [text](embed::ListValue& l) { l.SetString(0, text); };
  }
  Strings StageListEx(const std::function<void(embed::ListValue&)>& args = Text("EV2026")) {
    return Values(binding_activity::Messages(), "JsExt.ActivityStageListEx#s", args);
  }
  // The runner's event values: the five api addresses, the four pages and checkTrainInfo.
  Strings EventValues() {
    return {runner::ActivityResUrl(),          runner::ActivityResultUrl(),
            runner::ActivityResultUpdateUrl(), runner::ActivityStageCacheQueryUrl(),
            runner::ActivityStageCacheUrl(),   runner::ActivityNoticePage(),
            runner::ActivityRankPage(),        runner::ActivityRulePage(),
            runner::ActivityScoreListPage(),   std::to_string(runner::ActivityCheckTrainInfo())};
  }
  Strings Rows(const std::string& sql) { return outside::Sqlite(UserDbFile(), sql); }
};

// A full reply fills every value; an object's missing or mistyped member stores the empty text;
// a reply without the objects keeps them; a refused reply is kept as it came; a failed transfer
// and a list that does not fit leave the stored reply empty.
TEST_F(ActivityTest, StageListExKeepsTheEventsConfiguration) {
  EXPECT_EQ(StageListEx(), Strings{"true"});
  const std::string act = Base() + "act/";
  EXPECT_EQ(Jq(".event", runner::ActivityStageJson()), R"({"id":77,"eventCode":"EV2026"})");
  EXPECT_EQ(EventValues(), (Strings{act + "res", act + "result", act + "resultUpdate", act + "stageCacheQuery",
                                    act + "stageCache", "", "", "", "", "0"}));
  auto sent = service_.RequestsTo(kEvent).at(0);
  EXPECT_EQ(sent.Param("eventCode"), "EV2026");
  EXPECT_FALSE(sent.HasParam("sessionKey"));
  EXPECT_TRUE(service_.Problems().empty()) << service_.Problems().front();

  const std::string pages =
      R"({"success":true,"api":{"resURL":"r2","resultURL":7},)"
      R"("event":{"noticePage":"n","rankPage":5,"rulePage":"ru","scoreListPage":"s","checkTrainInfo":2}})";
  service_.SetReplyBody(kEvent, pages);
  EXPECT_EQ(StageListEx(), Strings{"true"});
  EXPECT_EQ(EventValues(), (Strings{"r2", "", "", "", "", "n", "", "ru", "s", "2"}));
  EXPECT_EQ(runner::ActivityStageJson(), pages);

  service_.SetReplyBody(kEvent, R"({"success":true,"api":[],"event":"none"})");
  EXPECT_EQ(StageListEx(), Strings{"true"});
  EXPECT_EQ(EventValues(), (Strings{"r2", "", "", "", "", "n", "", "ru", "s", "2"}));

  const std::string refused = R"({"success":"true","api":{"resURL":"x"},"event":{"noticePage":"x"}})";
  service_.SetReplyBody(kEvent, refused);
  EXPECT_EQ(StageListEx(), Strings{"false"});
  EXPECT_EQ(runner::ActivityStageJson(), refused);
  EXPECT_EQ(EventValues(), (Strings{"r2", "", "", "", "", "n", "", "ru", "s", "2"}));

  const size_t asked = service_.RequestsTo(kEvent).size();
  EXPECT_EQ(StageListEx([](embed::ListValue& l) { l.SetInt(0, 2026); }), Strings{"false"});
  EXPECT_EQ(runner::ActivityStageJson(), "");
  EXPECT_EQ(service_.RequestsTo(kEvent).size(), asked);

  service_.SetReplyBody(kEvent, pages);
  EXPECT_EQ(StageListEx(), Strings{"true"});
  service_.Stop();
  EXPECT_EQ(StageListEx(), Strings{"false"});
  EXPECT_EQ(runner::ActivityStageJson(), "");
}

// The stored reply is empty from the message's arrival, before its request has been answered.
TEST_F(ActivityTest, StageReplyIsEmptyWhileTheRequestRuns) {
  EXPECT_EQ(StageListEx(), Strings{"true"});
  ASSERT_NE(runner::ActivityStageJson(), "");
  expect_no_problems_ = false;
  service_.SetSlowMs(500);
  service_.SetFailure(kEvent, Failure::kSlow);
  auto delegate = embed::MakeRef<dispatch::BindingDelegate>(binding_activity::Messages());
  auto message = embed::ProcessMessage::Create("JsExt.ActivityStageListEx");
  message->GetArgumentList()->SetString(0, "EV2026");
  ASSERT_TRUE(delegate->OnProcessMessageReceived(browser_, embed::ProcessId::kRenderer, message));
  EXPECT_EQ(runner::ActivityStageJson(), "");
  std::promise<void> done;
  ASSERT_TRUE(embed::PostTask(embed::ThreadId::kFILE, [&] { done.set_value(); }));
  done.get_future().wait();
  EXPECT_NE(runner::ActivityStageJson(), "");
}

// The home list replaces the stored one and its stage information; the stages open to city 12
// are asked in table order (the list is written last element first), repeats kept.
TEST_F(ActivityTest, ActivityListAsksTheStagesOpenToTheUsersCity) {
  service_.SetReplyBody(kHome, R"({"code":0,"data":{"activityList":[)"
                               R"({"id":1,"stageId":7,"cityId":"12,5"},{"id":2,"stageId":8,"cityId":"112"},)"
                               R"({"id":3,"stageId":9,"cityId":"3,12"},{"id":4,"stageId":7,"cityId":"all"}]}})");
  runner_test::Exec(UserDbFile(), "INSERT INTO vbx_activitystageinfo (stageId, name) VALUES (999, 'old')");
  runner::SetCurUserCityId("12");
  EXPECT_EQ(Values(binding_activity::Messages(), "JsExt.ActivityList"), Strings{"true"});
  EXPECT_EQ(Rows("SELECT activityId, stageId, cityId FROM vbx_activitylist"),
            (Strings{"4|7|all", "3|9|3,12", "2|8|112", "1|7|12,5"}));
  auto sent = service_.RequestsTo(kStages).at(0);
  EXPECT_EQ(sent.Param("stageIds"), "7,9,7");
  EXPECT_FALSE(sent.HasParam("stageId"));
  EXPECT_EQ(sent.Param("version"), "v2");
  EXPECT_EQ(sent.Param("vbxAccessToken"), "VBXTOKEN123");
  EXPECT_EQ(Rows("SELECT stageId, trainingType FROM vbx_activitystageinfo ORDER BY stageId"),
            (Strings{"211|4", "221|0"}));
  EXPECT_TRUE(service_.Problems().empty()) << service_.Problems().front();

  // No stage open to the city: the single form with an empty stage id.
  service_.SetReplyBody(kHome, R"({"code":0,"data":{"activityList":[{"id":2,"stageId":8,"cityId":"112"}]}})");
  runner::SetCurUserCityId("12");
  EXPECT_EQ(Values(binding_activity::Messages(), "JsExt.ActivityList"), Strings{"true"});
  sent = service_.RequestsTo(kStages).at(1);
  EXPECT_TRUE(sent.HasParam("stageId"));
  EXPECT_EQ(sent.Param("stageId"), "");
  EXPECT_FALSE(sent.HasParam("stageIds"));

  // Refusing and HTML-answering routes keep every row and still answer true.
  expect_no_problems_ = false;
  for (Failure failure : {Failure::kRefuse, Failure::kHttp500Html}) {
    service_.SetFailure(kHome, failure);
    service_.SetFailure(kStages, failure);
    EXPECT_EQ(Values(binding_activity::Messages(), "JsExt.ActivityList"), Strings{"true"});
    EXPECT_EQ(Rows("SELECT count(*) FROM vbx_activitylist"), Strings{"1"});
    EXPECT_EQ(Rows("SELECT count(*) FROM vbx_activitystageinfo"), Strings{"2"});
  }

  // A database error while the stage rows are written answers false.
  service_.SetFailure(kHome, Failure::kNone);
  service_.SetFailure(kStages, Failure::kNone);
  runner::SetCurUserCityId("12");
  runner_test::Exec(UserDbFile(), "CREATE TRIGGER no_room BEFORE INSERT ON vbx_activitystageinfo "
                                  "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  EXPECT_EQ(Values(binding_activity::Messages(), "JsExt.ActivityList"), Strings{"false"});
}

// One stage of a current or a past activity: the page's values come back whatever the request
// gave; a database error answers false with them; a list that does not fit asks nothing.
TEST_F(ActivityTest, StageInfoEchoesThePagesValues) {
  auto args = [](const std::string& echo, const std::string& stage) {
    return [echo, stage](embed::ListValue& l) {
      l.SetString(0, echo);
      l.SetString(1, stage);
    };
  };
  EXPECT_EQ(Values(binding_activity::Messages(), "JsExt.ActivityInfo#c", args("a", "15")),
            (Strings{"true", "a", "15"}));
  auto sent = service_.RequestsTo(kStages).at(0);
  EXPECT_EQ(sent.Param("stageId"), "15");
  EXPECT_EQ(sent.Param("vbxAccessToken"), "VBXTOKEN123");
  EXPECT_EQ(Rows("SELECT count(*) FROM vbx_activitystageinfo"), Strings{"2"});

  EXPECT_EQ(Values(binding_activity::Messages(), "JsExt.ActivityHistoryInfo#h",
                   [](embed::ListValue& l) {
                     l.SetString(0, "b");
                     l.SetInt(1, 16);
                   }),
            (Strings{"true", "b", ""}));
  sent = service_.RequestsTo(kStages).at(1);
  EXPECT_TRUE(sent.HasParam("stageId"));
  EXPECT_FALSE(sent.HasParam("vbxAccessToken"));
  EXPECT_EQ(Rows("SELECT stageId, name FROM vbx_activityhistorystageinfo ORDER BY stageId"),
            (Strings{"211|Stage \"one\" \xd6\xd0", "221|Stage two"}));  // GBK

  expect_no_problems_ = false;
  service_.SetFailure(kStages, Failure::kHttp500Html);
  EXPECT_EQ(Values(binding_activity::Messages(), "JsExt.ActivityInfo", args("a", "15")), (Strings{"true", "a", "15"}));
  service_.SetFailure(kStages, Failure::kNone);
  runner_test::Exec(UserDbFile(), "CREATE TRIGGER no_room BEFORE UPDATE ON vbx_activityhistorystageinfo "
                                  "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  EXPECT_EQ(Values(binding_activity::Messages(), "JsExt.ActivityHistoryInfo", args("b", "16")),
            (Strings{"false", "b", "16"}));

  const size_t asked = service_.RequestsTo(kStages).size();
  EXPECT_EQ(Values(binding_activity::Messages(), "JsExt.ActivityInfo",
                   [](embed::ListValue& l) {
                     l.SetInt(0, 1);
                     l.SetString(1, "15");
                   }),
            (Strings{"false", "", ""}));
  EXPECT_EQ(Values(binding_activity::Messages(), "JsExt.ActivityHistoryInfo", Text("b")), (Strings{"false", "", ""}));
  EXPECT_EQ(service_.RequestsTo(kStages).size(), asked);
}

// The notice goes only to a stored http(s) address, each with a fresh uuid that also signs it.
TEST_F(ActivityTest, LimitNoticeGoesToTheStoredAddressOnly) {
  auto pop = [&] { return Values(binding_limit::Messages(), "JsExt.LimitDuratuonPop#p"); };
  const std::string port = std::to_string(service_.port());
  for (const std::string& address : {std::string(), "127.0.0.1:" + port + "/act/limitDurationPop",
                                     std::string("file:///etc/passwd"), "ftp://127.0.0.1:" + port + "/act/x"}) {
    runner::SetActivityLimitDurationPopUrl(address);
    EXPECT_EQ(pop(), Strings{"false"}) << address;
  }
  EXPECT_TRUE(service_.Requests().empty());

  runner::SetActivityLimitDurationPopUrl(Base() + kPop);
  runner::SetActivityEventCode("EV9");
  EXPECT_EQ(pop(), Strings{"true"});
  EXPECT_EQ(pop(), Strings{"true"});
  auto sent = service_.RequestsTo(kPop);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_NE(sent[0].Param("uuid"), sent[1].Param("uuid"));
  EXPECT_NE(sent[0].Param("uuid"), kLoginUuid);
  for (const auto& r : sent) {
    EXPECT_EQ(r.Param("eventCode"), "EV9");
    EXPECT_EQ(r.Param("popType"), "1");
    EXPECT_EQ(r.Param("state"), "1");
  }
  EXPECT_TRUE(service_.Problems().empty()) << service_.Problems().front();  // each sign made with its uuid

  expect_no_problems_ = false;
  service_.SetFailure(kPop, Failure::kWrongCode);
  EXPECT_EQ(pop(), Strings{"false"});
  EXPECT_EQ(Values(binding_limit::Messages(), "JsExt.LimitDuratuonPop", Text("x")), Strings{"false"});
  EXPECT_EQ(service_.RequestsTo(kPop).size(), 3u);
}

// The study record, DES-encrypted in "data": stageId only when above 0, startTime by its
// leading digits, the event id the runner keeps.
TEST_F(ActivityTest, StudyTimeRecordCarriesTheCurrentEvent) {
  runner::SetActivityEventId(5);
  struct Case {
    const char* start;
    int stage;
    const char* record;
  } cases[] = {
      {"42", 0, R"({"duration":60,"type":1,"eventId":5,"startTime":42})"},
      {"1767225600000x", 3, R"({"duration":60,"type":1,"eventId":5,"startTime":1767225600000,"stageId":3})"},
      {"-7", -1, R"({"duration":60,"type":1,"eventId":5,"startTime":-7})"},
  };
  // The page's values: four without a stage.
  auto report = [&](const std::string& start, std::optional<int> stage) {
    return Values(binding_limit::Messages(), "JsExt.LimitReportStudy#r", [=](embed::ListValue& l) {
      l.SetInt(0, 60);
      l.SetInt(1, 1);
      l.SetInt(2, 9);
      l.SetString(3, start);
      if (stage) l.SetInt(4, *stage);
    });
  };
  for (const Case& c : cases) {
    EXPECT_EQ(report(c.start, c.stage), (Strings{"true", ""}));
    const std::string record = outside::DesDecrypt(service_.RequestsTo(kTimeLog).back().Param("data"));
    EXPECT_EQ(record, c.record);
    EXPECT_EQ(Jq(".eventId", record), "5");
  }
  EXPECT_TRUE(service_.Problems().empty()) << service_.Problems().front();

  EXPECT_EQ(report("42", std::nullopt), (Strings{"false", ""}));
  EXPECT_EQ(service_.RequestsTo(kTimeLog).size(), std::size(cases));
  expect_no_problems_ = false;
  service_.SetFailure(kTimeLog, Failure::kRefuse);
  EXPECT_EQ(report("1", 1), (Strings{"false", ""}));
}

}  // namespace
