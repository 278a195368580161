#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/school_service/school_service.h"
#include "vbxclient/voxbee/pages/contests/score_classes.h"
#include "vbxclient/voxbee/pages/contests/tests/task_fixture.h"
#include "vbxclient/voxbee/runner/activities.h"
#include "vbxclient/voxbee/runner/pages.h"
#include "vbxclient/voxbee/runner/web_session.h"

namespace contest_task_test {
namespace {

using HolidayFrame = ContestTaskTest;

std::string Stage(int id, int times, int unlock, double user, double full, const std::string& more = "") {
  return FormatString(R"({"id":%d,"eventId":7,"num":%d,"times":%d,"userScore":%s,"score":%s,"unLockStage":%d%s})", id,
                      id - 30, times, FormatString("%g", user).c_str(), FormatString("%g", full).c_str(), unlock,
                      more.c_str());
}

TEST_F(HolidayFrame, CurrentStageLocksAndCompletion) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> stages;  // times, unLockStage
    const char* lock;
    const char* done;
  };
  const Case cases[] = {
      {"second current", {{2, 0}, {0, 0}, {0, 0}}, "110", "100"},
      {"unlocked first", {{0, 1}, {0, 0}}, "11", "10"},
      {"all trained", {{1, 0}, {3, 0}, {1, 1}}, "111", "111"},
      {"first current", {{0, 0}, {0, 0}}, "10", "00"},
  };
  for (const Case& c : cases) {
    std::string list;
    for (size_t i = 0; i < c.stages.size(); ++i)
      list += (i ? "," : "") + Stage(31 + int(i), c.stages[i].first, c.stages[i].second, 50, 100);
    runner::SetActivityStageJson(R"({"stageList":[)" + list + "]}");
    auto page = Page("holiday_ifm.tpl", "main_trainingKydsHoliday_ifm.tpl", "activityId=12&stageId=3&groupId=0");
    const auto& rows = Rows(page, "UNIT_INFO");
    ASSERT_EQ(rows.Size(), c.stages.size()) << c.name;
    std::string lock, done;
    for (const auto& r : rows.GetArray()) {
      lock += Var(r, "UNIT_LOCKTYPE");
      done += Var(r, "UNIT_HAVEDONE");
    }
    EXPECT_EQ(lock, c.lock) << c.name;
    EXPECT_EQ(done, c.done) << c.name;
    EXPECT_EQ(Var(rows[1], "UNIT_CURRENTINDEX"), "1");
    EXPECT_EQ(Var(rows[1], "UNIT_STAGEID"), "32");
    EXPECT_EQ(Var(rows[1], "UNIT_STAGENUM"), "2");
    EXPECT_EQ(Var(rows[1], "UNIT_EVENTID"), "7");
  }
}

TEST_F(HolidayFrame, ScoreTextsColoursAndThePageData) {
  struct Case {
    double user, full;
    const char* user_text;
    const char* full_text;
    const char* colour;
  };
  const Case cases[] = {
      {60, 100, "60.0", "100", "fmt_red"},    {61, 100, "61.0", "100", "fmt_yellow"},
      {80, 100, "80.0", "100", "fmt_yellow"}, {80.5, 100, "80.5", "100", "fmt_green"},
      {100, 100, "100", "100", "fmt_green"},  {0, 100, "0", "100", "fmt_red"},
      {95, 100, "95.0", "100", "fmt_green"},  {99.96, 120, "100.0", "120.0", "fmt_green"},
      {5, 0, "5.0", "0", ""},                 {-3, 10, "-3.0", "10.0", "fmt_green"},
  };
  std::string list;
  for (size_t i = 0; i < std::size(cases); ++i)
    list += (i ? "," : "") + Stage(31 + int(i), 1, 0, cases[i].user, cases[i].full,
                                   i == 0 ? R"(,"pictureType":2,"trainTimesLimit":5,"isStaticScore":1)" : "");
  runner::SetActivityStageJson(R"({"api":{"limitDuration":900},"stageList":[)" + list + "]}");
  auto page = Page("holiday_ifm.tpl", "main_trainingKydsHoliday_ifm.tpl", "activityId=12&stageId=3&groupId=0");
  const auto& rows = Rows(page, "UNIT_INFO");
  ASSERT_EQ(rows.Size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(Var(rows[i], "UNIT_USER_ALLSCORE"), cases[i].user_text) << i;
    EXPECT_EQ(Var(rows[i], "UNIT_ALLSCORE"), cases[i].full_text) << i;
    EXPECT_EQ(Var(rows[i], "UNIT_ALLSCORE_TYPE"), cases[i].colour) << i;
  }
  EXPECT_EQ(Var(rows[0], "PICTURETYPE"), "2");
  EXPECT_EQ(Var(page, "JSON_STR"), "JSON_STR344");
  const std::string json = Stored("JSON_STR344");
  EXPECT_EQ(page_templates::PythonCompact(json), json);
  EXPECT_EQ(json.substr(0, json.find('}') + 1),
            R"([{"openStageDurationLimit":0,"eventStageSeconds":0,"limitStageTrainTime":0,"stageTrainType":0,)"
            R"("homeShowScore":0,"trainShowScore":0,"trainTimesLimit":5,"limitDuration":900,"allscore":"100",)"
            R"("userScore":"60.0","num":1,"isStaticScore":1,"times":1,"unLockStage":0,"pictureType":2})");
  EXPECT_EQ(std::count(json.begin(), json.end(), '{'), long(std::size(cases)));
  EXPECT_THAT(json, ::testing::HasSubstr(R"("limitDuration":900,"allscore":"0","userScore":"5.0")"));
}

TEST_F(HolidayFrame, TheReplysAddressesAndEventValuesGoToTheRunner) {
  runner::SetActivityStageJson(
      R"({"api":{"resURL":"http://a/res","resultUpdateURL":"http://a/ru","stageCacheQueryURL":"http://a/cq",)"
      R"("resultURL":"http://a/r","stageCacheURL":"http://a/c","updateLimitDurationPopURL":"http://a/p",)"
      R"("eventTrainState":1,"eventSeconds":30,"limitDuration":600,"limitDurationPop":2},)"
      R"("event":{"eventDuration":45,"limitDurationType":3,"eventCode":"EV9","id":77,"showScore":1,"displayRecord":1}})");
  auto page = Page("holiday_ifm.tpl", "main_trainingKydsHoliday_ifm.tpl", "activityId=12&stageId=3x&groupId=-1");
  const char* expected[][2] = {
      {"EVENTTRAINSTATE", "1"}, {"EVENTSECONDS", "30"}, {"LIMITDURATION", "600"}, {"LIMITDURATIONPOP", "2"},
      {"EVENTSDURATION", "45"}, {"LIMITDURATIONTYPE", "3"}, {"SHOW_SCORE", "0"},   {"STAGE_ID", "3"},
      {"ACTIVITY_ID", "12"},    {"RESGROUP_ID", "-1"},      {"GROUP_NORESULT", "noresult"}, {"USER_ID", "7"},
      {"REC_ID", "0"},          {"NEED_SUBMIT", "0"},       {"RESGROUP_NAME", ""},  {"JSON_STR", "JSON_STR344"}};
  for (auto& [name, value] : expected) EXPECT_EQ(Var(page, name), value) << name;
  EXPECT_EQ(Stored("JSON_STR344"), "[]");
  EXPECT_EQ(runner::ActivityResUrl(), "http://a/res");
  EXPECT_EQ(runner::ActivityResultUrl(), "http://a/r");
  EXPECT_EQ(runner::ActivityResultUpdateUrl(), "http://a/ru");
  EXPECT_EQ(runner::ActivityStageCacheQueryUrl(), "http://a/cq");
  EXPECT_EQ(runner::ActivityStageCacheUrl(), "http://a/c");
  EXPECT_EQ(runner::ActivityLimitDurationPopUrl(), "http://a/p");
  EXPECT_EQ(runner::ActivityEventCode(), "EV9");
  EXPECT_EQ(runner::ActivityEventId(), 77);
  EXPECT_EQ(runner::ActivityDisplayRecord(), 1);

  // A reply without "api" keeps the addresses; the pop address alone is cleared by an "api" without it;
  // absent event members keep the runner's values.
  runner::SetActivityStageJson(R"({"event":{"showScore":0}})");
  page = Page("holiday_ifm.tpl", "main_trainingKydsHoliday_ifm.tpl", "");
  for (const char* name : {"EVENTTRAINSTATE", "EVENTSECONDS", "LIMITDURATION", "LIMITDURATIONPOP", "EVENTSDURATION"})
    EXPECT_EQ(Var(page, name), "-1") << name;
  EXPECT_EQ(Var(page, "LIMITDURATIONTYPE"), "0");
  EXPECT_EQ(Var(page, "SHOW_SCORE"), "1");
  EXPECT_EQ(runner::ActivityResUrl(), "http://a/res");
  EXPECT_EQ(runner::ActivityLimitDurationPopUrl(), "http://a/p");
  EXPECT_EQ(runner::ActivityEventCode(), "EV9");
  EXPECT_EQ(runner::ActivityEventId(), 77);
  runner::SetActivityStageJson(R"({"api":{"resURL":"http://b/res"},"stageList":{}})");
  page = Page("holiday_ifm.tpl", "main_trainingKydsHoliday_ifm.tpl", "");
  EXPECT_EQ(Rows(page, "UNIT_INFO").Size(), 0u);
  EXPECT_EQ(runner::ActivityResUrl(), "http://b/res");
  EXPECT_EQ(runner::ActivityResultUrl(), "");
  EXPECT_EQ(runner::ActivityLimitDurationPopUrl(), "");
  EXPECT_EQ(runner::ActivityDisplayRecord(), 1);

  // An empty or broken reply stores nothing and shows the defaults.
  for (const char* reply : {"", "{\"api\":{\"resURL\":\"http://c/res\""}) {
    runner::SetActivityStageJson(reply);
    runner::SetHtmlTemplateData("JSON_STR344", "stale");
    page = Page("holiday_ifm.tpl", "main_trainingKydsHoliday_ifm.tpl", "");
    EXPECT_EQ(runner::ActivityResUrl(), "http://b/res");
    EXPECT_EQ(Stored("JSON_STR344"), "[]");
    EXPECT_EQ(Var(page, "SHOW_SCORE"), "1");
  }
}

TEST(ContestColours, BandsAndOpenUpperBound) {
  struct Case {
    double score, full, red_to, yellow_to;
    bool open;
    const char* colour;
  };
  const Case cases[] = {
      {15, 30, 50, 80, false, "fmt_red"},   {24, 30, 50, 80, false, "fmt_yellow"}, {25, 30, 50, 80, false, "fmt_green"},
      {20, 40, 50, 80, false, "fmt_red"},   {59, 100, 30, 50, false, "fmt_green"}, {31, 100, 30, 50, false, "fmt_yellow"},
      {30, 100, 30, 50, false, "fmt_red"},  {8, 10, 60, 80, false, "fmt_yellow"},  {8, 10, 60, 80, true, "fmt_green"},
      {6, 10, 60, 80, true, "fmt_red"},     {0, 0, 60, 80, false, "fmt_green"},    {-1, 10, 60, 80, false, "fmt_green"},
  };
  for (const Case& c : cases)
    EXPECT_STREQ(contests::ColourClass(contests::Percent(c.score, c.full), c.red_to, c.yellow_to, c.open), c.colour)
        << c.score << "/" << c.full;
}

}  // namespace
}  // namespace contest_task_test
