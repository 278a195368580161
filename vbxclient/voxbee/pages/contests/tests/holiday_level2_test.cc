#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <map>

#include "testing/school_service/school_service.h"
#include "vbxclient/voxbee/pages/contests/tests/task_fixture.h"
#include "vbxclient/voxbee/pages/kit/json.h"
#include "vbxclient/voxbee/runner/activities.h"
#include "vbxclient/voxbee/runner/pages.h"
#include "vbxclient/voxbee/runner/transfers.h"
#include "vbxclient/voxbee/runner/web_session.h"

namespace contest_task_test {
namespace {

using school_service::Failure;

constexpr char kUuid[] = "0f3c2a4e-1111-4222-8333-944455556666";
constexpr char kLevel2[] = "main_trainingKydsHoliday_level2.tpl";

// An object of the given members; `more` ("\"name\":value,...") adds members or replaces them.
std::string Object(std::map<std::string, std::string> members, const std::string& more) {
  rapidjson::Document extra;
  extra.Parse(("{" + (more.size() && more[0] == ',' ? more.substr(1) : more) + "}").c_str());
  EXPECT_TRUE(extra.IsObject()) << more;
  if (extra.IsObject())
    for (auto& m : extra.GetObject()) members[m.name.GetString()] = kit::Compact(&m.value);
  std::string out;
  for (auto& [k, v] : members) out += (out.empty() ? "{\"" : ",\"") + k + "\":" + v;
  return out + "}";
}
std::map<std::string, std::string> MatchMembers(int i, int kind) {
  return {{"id", std::to_string(100 + i)}, {"stageId", "3"},   {"stageDetailId", std::to_string(200 + i)},
          {"num", std::to_string(i)},      {"stageNum", "1"},  {"eventId", "7"},
          {"type", std::to_string(kind)}};
}
// An item of the stage reply.
std::string Item(int i, int kind, double full, const std::string& more = "") {
  auto m = MatchMembers(i, kind);
  m.insert({{"score", FormatString("%g", full)}, {"trainTimes", "0"}, {"grade", "8"}, {"see", "1"},
            {"createDate", "1767225600000"}, {"name", "\"第" + std::to_string(i) + "项\""}, {"background", "\"bg\""},
            {"uuid", "\"u" + std::to_string(i) + "\""}, {"typeName", "\"t\""}, {"resourceId", std::to_string(500 + i)},
            {"resFile", "\"r/" + std::to_string(i) + ".zip\""}, {"unitType", "12"}});
  return Object(m, more);
}
// A saved result matching item i unless `more` changes one of the seven members.
std::string Result(int i, int kind, double score, const std::string& more = "") {
  auto m = MatchMembers(i, kind);
  m["userScore"] = FormatString("%g", score);
  return Object(m, more);
}
std::string Reply(const std::vector<std::string>& entries) {
  std::string list;
  for (const std::string& e : entries) list += (list.empty() ? "" : ",") + e;
  return R"({"success":true,"stageDetailList":[)" + list + "]}";
}

class HolidayLevel2 : public ContestTaskTest {
 protected:
  void SetUp() override {
    ContestTaskTest::SetUp();
    std::filesystem::create_directories(app_ / "temp");
    ASSERT_TRUE(service_.Start());
    runner::StartMainCurlPool();
    SetServerUrl(service_.BaseUrl());
    runner::SetLoginUuid(kUuid);
    SetSessionKey(4242);
    service_.ExpectLoginUuid(kUuid);
    SetCurUserGradeName("八年级");
    runner::SetActivityResUrl(service_.BaseUrl() + "act/stage");
    runner::SetActivityStageCacheQueryUrl(service_.BaseUrl() + "act/stageCacheQuery");
  }
  void TearDown() override {
    service_.Stop();
    EXPECT_TRUE(service_.Problems().empty()) << ::testing::PrintToString(service_.Problems());
    ContestTaskTest::TearDown();
  }
  void Marker(int unit_type, int id) { Write(FormatString("unit_zip_dl/%d/%d/__vbx__", unit_type, id), ""); }
  void Version(int unit_type, int id, const std::string& data_json) {
    Write(FormatString("unit_zip_dl/%d/%d/data.json", unit_type, id), data_json);
  }
  rapidjson::Document Level2(const std::string& query = "stageId=3&eventId=7&activityId=12") {
    return Page("holiday_level2.tpl", kLevel2, query);
  }
  // The query names in the order sent and the values of a few.
  static std::string Keys(const school_service::RecordedRequest& r) {
    std::string keys;
    for (auto& [k, v] : r.params) keys += (keys.empty() ? "" : " ") + k;
    return keys;
  }
  school_service::SchoolService service_;
};

TEST_F(HolidayLevel2, ItemsWithSavedResultsPackagesButtonsAndTotals) {
  Sql("INSERT INTO vbx_activitylist (activityId, stageId, cityId, name, startTime, endTime, activityType, status, "
      "isHome, isHot, isJoined) VALUES (12, 3, 'c', 'n', '0', '0', 0, 1, 0, 0, 1);");
  const std::string key_hex = OpensslDesHex("k0");
  service_.SetReplyBody(
      "act/stage",
      Reply({Item(0, 1, 10, R"(,"encryptKey":")" + key_hex + R"(","submitURL":"http://s/0","modelType":3,"limitTrainTime":60)"),
             Item(1, 2, 10, R"(,"unitType":7)"),
             Item(2, 8, 10, R"(,"unitType":9,"version":"4","modelType":2)"),
             Item(3, 8, 10, R"(,"unitType":9,"version":"4","modelType":1)"),
             Item(4, 8, 10, R"(,"unitType":9,"version":"4","modelType":0,"submitEvalMode":2)"),
             Item(5, 3, 100, R"(,"questionIdList":[11,12,13])"),
             Item(6, 9, 10, R"(,"pictureType":2)"),
             Item(7, 6, 9.99, R"(,"unitType":1)"),
             Item(8, 7, 10),
             Item(9, 11, 10),
             Item(10, 8, 10, R"(,"unitType":9,"version":"4","modelType":1)"),
             Item(11, 2, 10, R"(,"questionIdList":[])")}));
  service_.SetReplyBody("act/stageCacheQuery",
                        Reply({Result(0, 1, 8), Result(5, 3, 100, R"(,"queryCode":"Q5")"),
                               Result(8, 7, 10, R"(,"num":99)"), Result(10, 8, 0, R"(,"resultId":"42")"),
                               Result(11, 2, 3, R"(,"resultUUID":"R-first")"),
                               Result(11, 2, 9.2, R"(,"resultUUID":"R11")")}));
  Marker(12, 500);
  Marker(131, 501);
  Marker(7, 508 - 7);  // not the dubbing item's folder
  Version(5, 502, R"({"version":"3"})");
  Version(5, 503, R"({"version":"5"})");
  Version(5, 504, R"({"version":"4"})");
  Marker(12, 508);
  Marker(131, 511);

  auto page = Level2("stageId=3&eventId=7&activityId=12&lockType=1&haveDone=0&currentIndex=02&unitstageId=9&"
                     "resGroupId=4&pictureType=2");
  struct Row {
    const char* score;
    const char* colour;
    const char* full;
    const char* unit_type;
    const char* basic;
    const char* label;
  };
  const Row expected[] = {
      {"8.0", "fmt_yellow", "10.0", "12", "kydsdoModeBtn", "重新答题"},
      {"?", "", "10.0", "131", "kydsdoModeBtn", "配  音"},
      {"?", "", "10.0", "5", "kydsdownloadModeBtn", "下  载"},
      {"?", "", "10.0", "5", "kydsdoModeBtn", "练习模式"},
      {"?", "", "10.0", "5", "kydsdoModeBtn", ""},
      {"100", "fmt_green", "100", "12", "kydsdoModeBtn", "重新答题"},
      {"?", "", "10.0", "12", "kydsdoModeBtn", "答  题"},
      {"?", "", "10.0", "1", "kydsdoModeBtn", "背  诵"},
      {"?", "", "10.0", "12", "kydsdoModeBtn", "跟  读"},
      {"?", "", "10.0", "12", "", ""},
      {"0", "fmt_red", "10.0", "5", "kydsdownloadModeBtn", "下  载"},
      {"9.2", "fmt_green", "10.0", "131", "kydsdoModeBtn", "重新答题"},
  };
  const auto& rows = Rows(page, "UNIT_SUB_INFO");
  ASSERT_EQ(rows.Size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    const auto& r = rows[rapidjson::SizeType(i)];
    EXPECT_EQ(Var(r, "HW_SUB_UNIT_SCORE"), expected[i].score) << i;
    EXPECT_EQ(Var(r, "HW_SUB_SCORE_TYPE"), expected[i].colour) << i;
    EXPECT_EQ(Var(r, "HW_SUB_UNIT_ALLSCORE"), expected[i].full) << i;
    EXPECT_EQ(Var(r, "HW_SUB_UNIT_TYPE"), expected[i].unit_type) << i;
    EXPECT_EQ(Var(r, "HW_SUB_BASIC_TYPE"), expected[i].basic) << i;
    EXPECT_EQ(Var(r, "HW_SUB_UNID_ANSWERNAME"), expected[i].label) << i;
    EXPECT_EQ(Var(r, "HW_SUB_UNID_LIID"), std::to_string(i));
    EXPECT_EQ(Var(r, "HW_SUB_TYPE"), std::to_string(i == 9 ? 11 : std::vector<int>{1, 2, 8, 8, 8, 3, 9, 6, 7, 11, 8, 2}[i]));
    EXPECT_EQ(Var(r, "HW_SUB_CONTENT"), "第" + std::to_string(i) + "项");
    EXPECT_EQ(RunCommand("printf %s '" + Var(r, "HW_SUB_NAME") + "' | base64 -d"), "第" + std::to_string(i) + "项");
  }
  EXPECT_EQ(Var(rows[0], "HW_SUB_UNID_ENCRYPTKEY"), "k0");
  EXPECT_EQ(OpensslDesText(Var(rows[0], "HW_SUB_UNID_SUBMITURL")), "http://s/0");
  EXPECT_EQ(Var(rows[0], "HW_SUB_UNID_MODELTYPE"), "3");
  EXPECT_EQ(Var(rows[0], "HW_SUB_UNID_LIMITTRAINTIME"), "60");
  EXPECT_EQ(Var(rows[0], "HW_SUB_UNID_ZIPFILE"), "r/0.zip");
  EXPECT_EQ(Var(rows[0], "HW_SUB_UNIT_ID"), "500");
  EXPECT_EQ(Var(rows[4], "HW_SUB_UNID_SUBMITEVALMODE"), "2");
  EXPECT_EQ(Var(rows[5], "HW_SUB_UNID_QUESTIONIDLIST"), "11,12,13");
  EXPECT_EQ(Var(rows[5], "HW_SUB_UNID_ZIPFILE"), "");  // kinds 3-5 and 9 carry no package file
  EXPECT_EQ(Var(rows[11], "HW_SUB_UNID_QUESTIONIDLIST"), "");

  const char* vars[][2] = {
      {"IS_JOINED", "1"},          {"UNIT_SUBMIT_TYPE", "kydsSubmitBtn"}, {"UNIT_SUBMIT_DISABLED", ""},
      {"UNIT_SUBMIT_NAME", "暂存"}, {"UNIT_ALLANSWER", "0"},              {"UNIT_USER_ALLSCORE", "117.2"},
      {"UNIT_ALLSCORE", "210.0"},  {"UNIT_ALLSCORE_TYPE", "fmt_red"},     {"UNIT_CURRENTINDEX", "02"},
      {"JSON_STR", "JSON_STR894"}, {"UNIT_LOCKTYPE", "1"},                {"UNIT_HAVEDONE", "0"},
      {"STAGE_ID", "3"},           {"ACTIVITY_ID", "12"},                 {"RESGROUP_ID", "4"},
      {"STAGE_UNITID", "9"},       {"PICTURETYPE", "2"},                  {"USER_ID", "7"},
      {"STAGE_TIPS", ""},          {"UNIT_EVENTID", "7"}};
  for (auto& [name, value] : vars) EXPECT_EQ(Var(page, name), value) << name;

  const std::string json = Stored("JSON_STR894");
  EXPECT_EQ(page_templates::PythonCompact(json), json);
  rapidjson::Document doc;
  doc.Parse(json.c_str());
  ASSERT_TRUE(doc.IsArray() && doc.Size() == 1 && doc[0]["stageDetailList"].Size() == std::size(expected)) << json;
  const auto& items = doc[0]["stageDetailList"];
  std::string ready, answered;
  for (const auto& it : items.GetArray()) {
    ready += std::string(it["zipfiletype"].GetString()) == "already_zipfile" ? "1" : "0";
    answered += it["beAnswer"].GetBool() ? "1" : "0";
  }
  EXPECT_EQ(ready, "110110011001") << json;
  EXPECT_EQ(answered, "100001000011");
  EXPECT_THAT(json, ::testing::HasSubstr(
                        R"({"id":110,"stageId":3,"score":10,"name":"第10项","type":8,"grade":8,"num":10,)"
                        R"("createDate":1767225600000,"userScore":0.0,"trainTimes":0,"stageNum":1,"eventId":7,)"
                        R"("background":"bg","stageDetailId":210,"uuid":"u10","resName":"","see":1,)"
                        R"("resFile":"r/10.zip","resourceId":510,"unitType":9,"typeName":"t","submitURL":"",)"
                        R"("resultId":42,"zipfiletype":"none_zipfile","beAnswer":true})"));
  EXPECT_THAT(json, ::testing::HasSubstr(R"({"questionIdList":[11,12,13],"id":105,"stageId":3,"score":100,)"));
  EXPECT_THAT(json, ::testing::HasSubstr(R"("queryCode":"Q5","zipfiletype")"));
  EXPECT_THAT(json, ::testing::HasSubstr(R"("score":9,"name":"第7项")"));
  EXPECT_THAT(json, ::testing::HasSubstr(R"("submitURL":"","pictureType":2,"recordId":"","zipfiletype")"));
  EXPECT_THAT(json, ::testing::HasSubstr(R"("userScore":9.2,)"));
  EXPECT_THAT(json, ::testing::HasSubstr(R"("resultUUID":"R11","zipfiletype":"already_zipfile","beAnswer":true})"));
  EXPECT_THAT(json, ::testing::HasSubstr(R"("id":109,)"));
  EXPECT_THAT(json, ::testing::HasSubstr(R"("submitURL":"","zipfiletype":"none_zipfile","beAnswer":false})"));

  // Both GETs with their signed queries, in order.
  const auto stage = service_.RequestsTo("act/stage");
  const auto cache = service_.RequestsTo("act/stageCacheQuery");
  ASSERT_EQ(stage.size(), 1u);
  ASSERT_EQ(cache.size(), 1u);
  EXPECT_EQ(stage[0].method, "GET");
  EXPECT_EQ(Keys(stage[0]), "vbxAccessToken machineId terminalType terminalVersion timestamp uuid sign stageId grade");
  EXPECT_EQ(stage[0].Param("stageId"), "3");
  EXPECT_EQ(stage[0].Param("grade"), "8");
  EXPECT_EQ(cache[0].method, "GET");
  EXPECT_EQ(Keys(cache[0]), "vbxAccessToken machineId terminalType terminalVersion timestamp uuid sign stageId eventId");
  EXPECT_EQ(cache[0].Param("eventId"), "7");
  EXPECT_EQ(cache[0].Param("timestamp"), stage[0].Param("timestamp"));
}

TEST_F(HolidayLevel2, AllAnsweredMeansEveryItemMatchedAndTheTotalsBands) {
  struct Case {
    const char* name;
    std::vector<std::string> results;
    const char* submit;
    const char* all;
    const char* total;
    const char* colour;
  };
  const std::vector<std::string> items = {Item(0, 3, 10), Item(1, 4, 10), Item(2, 5, 10)};
  const Case cases[] = {
      {"three of three", {Result(0, 3, 8), Result(1, 4, 8), Result(2, 5, 8)}, "确认提交", "1", "24.0", "fmt_green"},
      {"two of three", {Result(0, 3, 6), Result(1, 4, 6)}, "暂存", "0", "12.0", "fmt_red"},
      {"one unrelated", {Result(0, 3, 8), Result(1, 4, 8), Result(2, 5, 8, R"(,"stageNum":2)")}, "暂存", "0", "16.0",
       "fmt_red"},
      {"six of ten each", {Result(0, 3, 6), Result(1, 4, 6), Result(2, 5, 6)}, "确认提交", "1", "18.0", "fmt_red"},
      {"seven of ten each", {Result(0, 3, 7), Result(1, 4, 7), Result(2, 5, 7)}, "确认提交", "1", "21.0", "fmt_yellow"},
  };
  service_.SetReplyBody("act/stage", Reply(items));
  for (const Case& c : cases) {
    service_.SetReplyBody("act/stageCacheQuery", Reply(c.results));
    auto page = Level2();
    EXPECT_EQ(Var(page, "UNIT_SUBMIT_NAME"), c.submit) << c.name;
    EXPECT_EQ(Var(page, "UNIT_ALLANSWER"), c.all) << c.name;
    EXPECT_EQ(Var(page, "UNIT_USER_ALLSCORE"), c.total) << c.name;
    EXPECT_EQ(Var(page, "UNIT_ALLSCORE"), "30.0") << c.name;
    EXPECT_EQ(Var(page, "UNIT_ALLSCORE_TYPE"), c.colour) << c.name;
  }
  // An item of 8 of 10 is yellow while the same total is green.
  service_.SetReplyBody("act/stageCacheQuery", Reply({Result(0, 3, 8), Result(1, 4, 8), Result(2, 5, 8)}));
  EXPECT_EQ(Var(Rows(Level2(), "UNIT_SUB_INFO")[0], "HW_SUB_SCORE_TYPE"), "fmt_yellow");

  // No cache: nothing done, the button disabled, the user total unknown.
  service_.SetFailure("act/stageCacheQuery", Failure::kRefuse);
  auto page = Level2();
  const char* vars[][2] = {{"UNIT_SUBMIT_TYPE", "kydsSubmitdisableBtn"}, {"UNIT_SUBMIT_DISABLED", "disabled"},
                           {"UNIT_SUBMIT_NAME", "确认提交"},              {"UNIT_ALLANSWER", "0"},
                           {"UNIT_USER_ALLSCORE", "?"},                   {"UNIT_ALLSCORE", "30.0"},
                           {"UNIT_ALLSCORE_TYPE", ""},                    {"UNIT_SPAN_TYPE", ""}};
  for (auto& [name, value] : vars) EXPECT_EQ(Var(page, name), value) << name;
  for (const auto& r : Rows(page, "UNIT_SUB_INFO").GetArray()) {
    EXPECT_EQ(Var(r, "HW_SUB_UNIT_SCORE"), "?");
    EXPECT_EQ(Var(r, "HW_SUB_UNID_ANSWERNAME"), "答  题");
  }
}

TEST_F(HolidayLevel2, RefusalsFailuresAndReplyShapes) {
  struct Case {
    const char* name;
    std::function<void()> set;
    const char* tips;
    const char* all;
    bool cache_asked;
  };
  const Case cases[] = {
      {"refused", [&] { service_.SetFailure("act/stage", Failure::kWrongCode); }, "refused", "1", false},
      {"refused without success", [&] { service_.SetFailure("act/stage", Failure::kRefuse); }, "", "1", false},
      {"refused with a message", [&] { service_.SetReplyBody("act/stage", R"({"success":false,"msg":"未开放"})"); },
       "未开放", "1", false},
      {"success as text", [&] { service_.SetReplyBody("act/stage", R"({"success":"false","msg":"x"})"); }, "", "1",
       false},
      {"malformed", [&] { service_.SetFailure("act/stage", Failure::kMalformedJson); }, "", "1", false},
      {"no item list", [&] { service_.SetReplyBody("act/stage", R"({"success":true,"stageDetailList":{}})"); }, "", "",
       true},
      {"no transfer", [&] { runner::SetActivityResUrl("http://127.0.0.1:1/act/stage"); }, "", "", false},
  };
  for (const Case& c : cases) {
    service_.SetFailure("act/stage", Failure::kNone);
    service_.SetReplyBody("act/stage", Reply({Item(0, 1, 10)}));
    runner::SetActivityResUrl(service_.BaseUrl() + "act/stage");
    service_.ClearRequests();
    c.set();
    runner::SetHtmlTemplateData("JSON_STR894", "stale");
    auto page = Level2();
    EXPECT_EQ(Var(page, "STAGE_TIPS"), c.tips) << c.name;
    EXPECT_EQ(Var(page, "UNIT_ALLANSWER"), c.all) << c.name;
    EXPECT_EQ(Rows(page, "UNIT_SUB_INFO").Size(), 0u) << c.name;
    EXPECT_EQ(Var(page, "UNIT_SUBMIT_TYPE"), "") << c.name;
    EXPECT_EQ(Var(page, "JSON_STR"), "JSON_STR894") << c.name;
    EXPECT_EQ(Var(page, "STAGE_ID"), "3") << c.name;
    EXPECT_EQ(Stored("JSON_STR894"), "[]") << c.name;
    EXPECT_EQ(service_.RequestsTo("act/stageCacheQuery").size(), c.cache_asked ? 1u : 0u) << c.name;
  }
}

TEST_F(HolidayLevel2, TheSessionKeyIsAskedOnceAndAnUnknownGradeSendsNone) {
  std::atomic<int> renewals{0};
  SetSessionKey(0);
  runner::SetSessionKeyRenewer([&](const std::string&, const std::string&, bool) -> int64_t {
    ++renewals;
    return 0;
  });
  SetCurUserGradeName("学前班");
  service_.SetReplyBody("act/stage", Reply({Item(0, 8, 10, R"(,"unitType":9,"version":"1","modelType":1)")}));
  Version(9, 500, R"({"version":"2"})");
  auto page = Level2();
  EXPECT_EQ(renewals.load(), 1);
  runner::SetSessionKeyRenewer(nullptr);
  ASSERT_EQ(service_.RequestsTo("act/stage").size(), 1u);
  EXPECT_EQ(service_.RequestsTo("act/stage")[0].Param("grade"), "");
  EXPECT_TRUE(service_.RequestsTo("act/stage")[0].HasParam("grade"));
  const auto& rows = Rows(page, "UNIT_SUB_INFO");
  ASSERT_EQ(rows.Size(), 1u);
  EXPECT_EQ(Var(rows[0], "HW_SUB_UNIT_TYPE"), "9");
  EXPECT_EQ(Var(rows[0], "HW_SUB_UNID_ANSWERNAME"), "练习模式");
  EXPECT_EQ(Var(page, "IS_JOINED"), "0");
}

TEST_F(HolidayLevel2, AReplyPastTheTimeOutShowsNoItems) {
  service_.SetReplyBody("act/stage", Reply({Item(0, 1, 10)}));
  service_.SetSlowMs(25000);
  service_.SetFailure("act/stage", Failure::kSlow);
  auto page = Level2();
  EXPECT_EQ(Rows(page, "UNIT_SUB_INFO").Size(), 0u);
  EXPECT_EQ(Var(page, "UNIT_ALLANSWER"), "");
  EXPECT_EQ(Stored("JSON_STR894"), "[]");
  EXPECT_EQ(Var(page, "UNIT_EVENTID"), "7");
}

}  // namespace
}  // namespace contest_task_test
