#include <gtest/gtest.h>

#include <string>

#include "vbxclient/voxbee/pages/contests/tests/contest_fixture.h"
#include "vbxclient/voxbee/runner/activities.h"
#include "vbxclient/voxbee/runner/databases.h"
#include "vbxclient/voxbee/runner/flags.h"

namespace {

using contest_test::ContestTest;
using contest_test::Rows;
using contest_test::Var;

constexpr char kEvent[] = "http://act2.test/vbxGate/event/?eventCode=H1";
constexpr char kRefusal[] = "本次活动你所在年级未参与下次参加吧！";

class TrainingMain : public ContestTest {
 protected:
  rapidjson::Document Training(const std::string& query) {
    return Page("training.tpl", "main_trainingKyds.tpl", query);
  }
  void Info(int stage, const std::string& groups, int training_type = 0) {
    Sql("INSERT INTO vbx_activitystageinfo (stageId, name, areaTips, resGroupList, trainingType) VALUES (" +
        std::to_string(stage) + ", 's', '只限本市', '" + groups + "', " + std::to_string(training_type) + ");");
  }
  // "TRAININGEX/TRAINING/USER_RESGROUP/TIPS/groups" with groups "id>url" joined by ",".
  static std::string Result(const rapidjson::Value& page) {
    std::string groups;
    for (const rapidjson::Value& r : Rows(page, "STAGE_RESGROUP").GetArray())
      groups += (groups.empty() ? "" : ",") + Var(r, "RESGROUP_ID") + ">" + Var(r, "URL_IFM");
    return Var(page, "HAS_TRAININGEX") + "/" + Var(page, "HAS_TRAINING") + "/" + Var(page, "HAS_USER_RESGROUP") + "/" +
           Var(page, "STAGE_TIPS") + "/" + groups;
  }
};

TEST_F(TrainingMain, TheResultByCase) {
  const std::string groups = R"([{"id":5,"gradeIds":"g7,g8"},{"id":6,"gradeIds":"g1,,g10"},{"id":7},"x"])";
  struct Case {
    const char* name;
    std::string url;
    int type, status;
    const char* grade;
    const char* reply;
    bool debug;
    int training_type;
    std::string result;
  } cases[] = {
      {"event, admitted", kEvent, 0, 1, "七年级", R"({"gradeList":[3,7]})", false, 0,
       "0/1/1//0>main_trainingKydsHoliday_ifm.tpl?activityId=12&stageId=3&groupId=0"},
      {"event, not in gradeList", kEvent, 0, 1, "七年级", R"({"gradeList":[3]})", false, 0,
       std::string("1/0/0/") + kRefusal + "/"},
      {"event, no gradeList, success", kEvent, 0, 1, "七年级", R"({"success":true,"msg":"closed"})", false, 0,
       std::string("1/0/0/") + kRefusal + "/"},
      {"event, no gradeList, refused", kEvent, 0, 1, "七年级", R"({"success":false,"msg":"closed"})", false, 0,
       "1/0/0/closed/"},
      {"event, no gradeList, success of another type", kEvent, 0, 1, "七年级", R"({"success":1,"msg":"closed"})",
       false, 0, "1/0/0//"},
      {"event, no reply", kEvent, 0, 1, "七年级", "", false, 0, "1/0/0//"},
      {"event, grade 0 only matches 0", kEvent, 0, 1, "", R"({"gradeList":[0]})", false, 0,
       "0/1/1//0>main_trainingKydsHoliday_ifm.tpl?activityId=12&stageId=3&groupId=0"},
      {"ordinary, admitted", "http://other/", 0, 1, "七年级", "", false, 0,
       "1/1/1/只限本市/5>main_trainingKyds_ifm.tpl?activityId=12&stageId=3&groupId=5"},
      {"ordinary, g10 whole pieces", "", 0, 1, "高一", "", false, 1,
       "1/1/1/只限本市/6>main_trainingKydsDub_ifm.tpl?activityId=12&stageId=3&groupId=6"},
      {"ordinary, walked, none admitted", "", 0, 1, "九年级", "", false, 0, "1/0/0/只限本市/"},
      {"ordinary, no grade", "", 0, 1, "", "", false, 0, "1/0/0/只限本市/"},
      {"ordinary, not walked (status 2)", "", 0, 2, "七年级", "", false, 0, "1/0/1/只限本市/"},
      {"ordinary, not walked (type 1)", "", 1, 1, "七年级", "", false, 0, "1/0/1/只限本市/"},
      {"debug admits every group", "", 1, 2, "", "", true, 0,
       "1/1/1/只限本市/5>main_trainingKyds_ifm.tpl?activityId=12&stageId=3&groupId=5,"
       "6>main_trainingKyds_ifm.tpl?activityId=12&stageId=3&groupId=6,"
       "7>main_trainingKyds_ifm.tpl?activityId=12&stageId=3&groupId=7,"
       "0>main_trainingKyds_ifm.tpl?activityId=12&stageId=3&groupId=0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sql("DELETE FROM vbx_activitylist; DELETE FROM vbx_activitystageinfo;");
    Stage(12, 3, "310100", 1,
          {{"url", "'" + c.url + "'"}, {"activityType", std::to_string(c.type)}, {"status", std::to_string(c.status)}});
    Info(3, groups, c.training_type);
    SetCurUserGradeName(c.grade);
    runner::SetActivityStageJson(c.reply);
    runner::SetDebugMode(c.debug);
    const rapidjson::Document page = Training("activityId=12&stageId=3");
    EXPECT_EQ(Result(page), c.result);
    EXPECT_EQ(Var(page, "CUR_STAGE_ID"), "3");
  }
  runner::SetDebugMode(false);
  // Not an array: not walked.
  Sql("DELETE FROM vbx_activitylist; DELETE FROM vbx_activitystageinfo;");
  Stage(12, 3, "310100", 1);
  Info(3, R"({"id":5,"gradeIds":"g7"})");
  SetCurUserGradeName("七年级");
  EXPECT_EQ(Result(Training("activityId=12&stageId=3")), "1/0/1/只限本市/");
}

TEST_F(TrainingMain, HeaderLine) {
  struct Case {
    const char* organizer;
    const char* end;
    const char* line;
  } cases[] = {
      {"Org", "1712190600000", "Stage 3 主办单位：Org 大赛时间：2024.03.5-2024.04.4"},
      {"Org", "", "Stage 3 主办单位：Org"},
      {"", "1712190600000", "Stage 3 大赛时间：2024.03.5-2024.04.4"},
  };
  for (const Case& c : cases) {
    Sql("DELETE FROM vbx_activitylist;");
    Stage(12, 3, "310100", 1, {{"organizer", std::string("'") + c.organizer + "'"}, {"endTime", std::string("'") + c.end + "'"}});
    EXPECT_EQ(Var(Training("activityId=12&stageId=3"), "STAGE_TIPSEX"), c.line);
  }
  // No row: an empty line, no stage info.
  EXPECT_EQ(Result(Training("stageId=4")), "1/0/1//");
}

TEST_F(TrainingMain, NegativeIdsClosedDatabaseAndErrors) {
  EXPECT_EQ(Html("training.tpl", "main_trainingKyds.tpl", "activityId=-1&stageId=3"), "");
  EXPECT_EQ(Html("training.tpl", "main_trainingKyds.tpl", "activityId=1&stageId=-3"), "");
  Stage(12, 3, "310100", 1);
  Sql("ALTER TABLE vbx_activitystageinfo RENAME TO gone;");
  runner::UserDatabase()->setThrowing(true);
  EXPECT_EQ(Html("training.tpl", "main_trainingKyds.tpl", "activityId=12&stageId=3"), "");
  runner::UserDatabase()->setThrowing(false);
  SetCurUserId(-1);
  const rapidjson::Document page = Training("stageId=3");
  EXPECT_EQ(Result(page), "/0/1//");
  EXPECT_EQ(Var(page, "STAGE_TIPSEX"), "");
}

}  // namespace
