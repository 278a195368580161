/*
 * Renders the contest detail page against a test database and compares the variables it leaves for
 * the page script. Each test first puts the runner's activity settings and the table rows in place
 * and then calls Detail, since the page reads both while it renders. The action links are folded
 * into a single string, so one table of cases can check which links appear, with what text, and
 * which stay away. The last test covers the inputs for which the page is empty or only partly
 * filled.
 */
#include <gtest/gtest.h>

#include <string>

#include "vbxclient/voxbee/pages/contests/tests/contest_fixture.h"
#include "vbxclient/voxbee/runner/activities.h"
#include "vbxclient/voxbee/runner/databases.h"
#include "vbxclient/voxbee/util/crypto_util.h"

namespace {

using contest_test::ContestTest;
using contest_test::Var;

// The host act.test is the first of the two event hosts that ContestTest::SetUp registers. The
// tests pass this address encrypted, as the stageUrl of the query.
constexpr char kEvent[] = "https://act.test/vbxGate/event/?eventCode=E9";

class ContestDetail : public ContestTest {
 protected:
  // The base runs first and gives the user the grade 七年级, number 7, which the gradeList here
  // contains. A test that changes nothing therefore has a listed grade.
  void SetUp() override {
    ContestTest::SetUp();
    runner::SetActivityStageJson(R"({"gradeList":[3,7,9]})");
    runner::SetActivityRankPage("rank.html");
    runner::SetActivityCheckTrainInfo(1);
    runner::SetActivityRulePage("rule.html");
    runner::SetActivityNoticePage("notice.html");
    runner::SetActivityScoreListPage("scores.html");
  }
  rapidjson::Document Detail(const std::string& query) {
    return Page("contestdetail.tpl", "content_contestdetail.tpl", query);
  }
  // The extra columns and values are pasted directly behind the fixed ones, so both must begin
  // with a comma and agree in number, as in ", trainingType" with ", 1".
  void Info(int stage, const std::string& more_columns = "", const std::string& more_values = "") {
    Sql("INSERT INTO vbx_activitystageinfo (stageId, name, actionOneTitle, actionOneUrl, actionTwoTitle, actionTwoUrl" +
        more_columns + ") VALUES (" + std::to_string(stage) + ", 'i', 'One', 'one.html', 'Two', 'two.html'" +
        more_values + ");");
  }
  // The link variables as "name=value" joined by "|", empty ones left out.
  static std::string Links(const rapidjson::Value& page) {
    std::string out;
    for (const char* n : {"ACTION_LEADERBORAD_URL", "ACTION_LEADERBORAD_TITLE", "ACTION_RULE_URL", "ACTION_RULE_TITLE",
                          "ACTION_PROMOTION_URL", "ACTION_PROMOTION_TITLE", "ACTION_DUB_URL", "ACTION_DUB_TITLE",
                          "ACTION_ONE_TITLE", "ACTION_ONE_URL", "ACTION_TWO_TITLE", "ACTION_TWO_URL"}) {
      const std::string v = Var(page, n);
      // substr(7) cuts off "ACTION_", so ACTION_RULE_URL is shown as RULE_URL.
      if (!v.empty()) out += (out.empty() ? "" : "|") + std::string(n).substr(7) + "=" + v;
    }
    // The mode flag follows after a space even when no link is set, which is why a page without
    // links gives " nonew=1" with a leading space.
    return out + " nonew=" + Var(page, "IS_NONEWKYDS");
  }
};

TEST_F(ContestDetail, StageTextsCoverAndJoinFlag) {
  MakeImage("activity_img_dl/cover.png");
  // The img column holds pics/cover.png but the picture lies in activity_img_dl: only the file
  // name is taken from the column. As the local file is a real picture, STAGE_IMG_WEB stays empty.
  Stage(4, 8, "310100", 2,
        {{"statusDesc", "'报名中'"}, {"organizer", "'Org'"}, {"description", "'About <it>'"}, {"status", "3"},
         {"isHot", "1"}, {"img", "'pics/cover.png'"}});
  Joined(4, 8);
  const rapidjson::Document page = Detail("activityId=4&stageId=8");
  EXPECT_EQ(Var(page, "STAGE_STATUS"), "3");
  EXPECT_EQ(Var(page, "STAGE_STATUSDESC"), "报名中");
  EXPECT_EQ(Var(page, "STAGE_NAME"), "Stage 8");
  EXPECT_EQ(Var(page, "STAGE_ORGANIZER"), "Org");
  // The fixture's default times are 00:30 UTC on 5 March and on 4 April 2024. The month is written
  // with two digits and the day without a leading zero.
  EXPECT_EQ(Var(page, "STAGE_TIMELINE"), "2024.03.5-2024.04.4");
  EXPECT_EQ(Var(page, "STAGE_STAGEDESC"), "About <it>");
  EXPECT_EQ(Var(page, "STAGE_IS_HOT"), "1");
  EXPECT_EQ(Var(page, "STATE_BELONG_TYPE"), "2");
  EXPECT_EQ(Var(page, "STAGE_IS_JOINED"), "1");
  EXPECT_EQ(Var(page, "ACTIVITY_TYPE"), "0");
  EXPECT_EQ(Var(page, "STAGE_HAS_PIC"), "1");
  EXPECT_EQ(Var(page, "STAGE_IMG_LOCAL"), "../activity_img_dl/cover.png");
  EXPECT_EQ(Var(page, "STAGE_IMG_WEB"), "");
  EXPECT_EQ(Var(page, "STAGE_ID"), "8");
  EXPECT_EQ(Var(page, "ACTIVITY_ID"), "4");
  // No stored stage: no stage texts, stage mode with nothing to show.
  const rapidjson::Document none = Detail("");
  EXPECT_EQ(Var(none, "STAGE_NAME"), "");
  EXPECT_EQ(Var(none, "STAGE_HAS_PIC"), "0");
  EXPECT_EQ(Var(none, "STAGE_ID"), "0");
  EXPECT_EQ(Links(none), " nonew=1");
}

// An event address in stageUrl selects the event links when the grade is listed, and no links at
// all when it is not. With banner=1, or with text that cannot be decrypted, the links come from
// the stage's stored information instead. Activity type 1 shows only action one, and takes its
// address from the stage's url column when stageUrl is not an event page.
TEST_F(ContestDetail, EventAndStageModes) {
  const std::string event_hex = DesEncryptToHex(kEvent);
  // check selects the leaderboard entry: 0 drops it, 1 and 2 give it different titles, and 3
  // leaves the address without a title.
  struct Case {
    const char* name;
    int activity_type;
    std::string query;
    const char* grade;
    int check;
    const char* info_more_columns;
    const char* info_more_values;
    const char* links;
  } cases[] = {
      {"event, listed", 0, "&stageUrl=" + event_hex, "七年级", 1, "", "",
       "LEADERBORAD_URL=rank.html|LEADERBORAD_TITLE=活动排名|RULE_URL=rule.html|RULE_TITLE=活动规则|"
       "PROMOTION_URL=notice.html|PROMOTION_TITLE=活动公告|DUB_URL=scores.html|DUB_TITLE=活动记录 nonew=0"},
      {"event, check 2", 0, "&stageUrl=" + event_hex, "七年级", 2, "", "",
       "LEADERBORAD_URL=rank.html|LEADERBORAD_TITLE=小伙伴训练情况|RULE_URL=rule.html|RULE_TITLE=活动规则|"
       "PROMOTION_URL=notice.html|PROMOTION_TITLE=活动公告|DUB_URL=scores.html|DUB_TITLE=活动记录 nonew=0"},
      {"event, check 0: no leaderboard", 0, "&stageUrl=" + event_hex, "七年级", 0, "", "",
       "RULE_URL=rule.html|RULE_TITLE=活动规则|PROMOTION_URL=notice.html|PROMOTION_TITLE=活动公告|"
       "DUB_URL=scores.html|DUB_TITLE=活动记录 nonew=0"},
      {"event, check 3: no title", 0, "&stageUrl=" + event_hex, "七年级", 3, "", "",
       "LEADERBORAD_URL=rank.html|RULE_URL=rule.html|RULE_TITLE=活动规则|PROMOTION_URL=notice.html|"
       "PROMOTION_TITLE=活动公告|DUB_URL=scores.html|DUB_TITLE=活动记录 nonew=0"},
      {"event, grade not listed", 0, "&stageUrl=" + event_hex, "八年级", 1, "", "", " nonew=1"},
      {"event, no grade", 0, "&stageUrl=" + event_hex, "", 1, "", "", " nonew=1"},
      {"banner: stage mode", 0, "&banner=1&stageUrl=" + event_hex, "七年级", 1, "", "",
       "ONE_TITLE=One|ONE_URL=one.html|TWO_TITLE=Two|TWO_URL=two.html nonew=1"},
      {"type 1 on an event page keeps action one", 1, "&banner=1&stageUrl=" + event_hex, "七年级", 1, "", "",
       "ONE_TITLE=One|ONE_URL=one.html nonew=1"},
      {"type 1 takes the url column", 1, "&stageUrl=" + DesEncryptToHex("http://other/"), "七年级", 1, "", "",
       "ONE_TITLE=One|ONE_URL=stage.html nonew=1"},
      {"undecryptable: stage mode", 0, "&stageUrl=XYZ", "七年级", 1, ", trainingType, paramData", ", 1, 'p=1&q'",
       "DUB_URL=main_kydsdubmyupload_list.tpl?paramData=p=1&q|DUB_TITLE=活动记录|ONE_TITLE=One|ONE_URL=one.html|"
       "TWO_TITLE=Two|TWO_URL=two.html nonew=1"},
      {"training type 1 without paramData", 0, "", "七年级", 1, ", trainingType", ", 1",
       "DUB_URL=main_kydsdubmyupload_list.tpl?paramData=|DUB_TITLE=活动记录|ONE_TITLE=One|ONE_URL=one.html|"
       "TWO_TITLE=Two|TWO_URL=two.html nonew=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases use activity 4 and stage 8, so a row left by an earlier case could be the one the
    // page finds first.
    Sql("DELETE FROM vbx_activitylist; DELETE FROM vbx_activitystageinfo;");
    // The url column differs from the one.html of the information row, so the expected links show
    // which of the two was used.
    Stage(4, 8, "310100", 1, {{"activityType", std::to_string(c.activity_type)}, {"url", "'stage.html'"}});
    Info(8, c.info_more_columns, c.info_more_values);
    SetCurUserGradeName(c.grade);
    runner::SetActivityCheckTrainInfo(c.check);
    // The case's query is appended to the ids, so it is either empty or begins with "&".
    const rapidjson::Document page = Detail("activityId=4&stageId=8" + c.query);
    EXPECT_EQ(Links(page), c.links);
  }
  // The stage address comes back decrypted.
  EXPECT_EQ(Var(Detail("activityId=4&stageId=8&stageUrl=" + event_hex), "STAGE_URL"), kEvent);
  EXPECT_EQ(Var(Detail("activityId=4&stageId=8&stageUrl=XYZ"), "STAGE_URL"), "");
}

// A user without a grade name counts as grade number 0. The flag becomes 0 only if gradeList is an
// array holding the number 0; the text "0", a bare array or a reply that is not JSON gives the
// same 1 as a list without the grade.
TEST_F(ContestDetail, GradeZeroOnlyMatchesZeroAndBrokenReplies) {
  Stage(4, 8, "310100", 1);
  const std::string q = "activityId=4&stageId=8&stageUrl=" + DesEncryptToHex(kEvent);
  SetCurUserGradeName("");
  struct Case {
    const char* reply;
    const char* nonew;
  } cases[] = {
      {R"({"gradeList":[0]})", "0"}, {R"({"gradeList":[1,2]})", "1"},  {R"({"gradeList":"0"})", "1"},
      {"[0]", "1"},                  {"not json", "1"},                {"", "1"},
  };
  for (const Case& c : cases) {
    runner::SetActivityStageJson(c.reply);
    EXPECT_EQ(Var(Detail(q), "IS_NONEWKYDS"), c.nonew) << c.reply;
  }
}

TEST_F(ContestDetail, NegativeIdsClosedDatabaseAndErrors) {
  // Negative ids: "".
  EXPECT_EQ(Html("contestdetail.tpl", "content_contestdetail.tpl", "activityId=-1"), "");
  // One negative id is enough: activityId=3 is valid here, yet the page is empty because of the
  // stage id.
  EXPECT_EQ(Html("contestdetail.tpl", "content_contestdetailEx.tpl", "stageId=-2&activityId=3"), "");
  Stage(4, 8, "310100", 1);
  // With its table renamed, the read of the stage information fails, and setThrowing turns that
  // failure into an exception. The whole page is then empty, although the stage row itself exists.
  Sql("ALTER TABLE vbx_activitystageinfo RENAME TO gone;");
  runner::UserDatabase()->setThrowing(true);
  EXPECT_EQ(Html("contestdetail.tpl", "content_contestdetail.tpl", "activityId=4&stageId=8"), "");
  runner::UserDatabase()->setThrowing(false);
  // With no user the stage row cannot be read, so STAGE_NAME is empty. IS_NONEWKYDS is empty as
  // well, neither 0 nor 1, while the stage id and the decrypted address still come from the query.
  SetCurUserId(-1);
  const rapidjson::Document page = Detail("activityId=4&stageId=8&stageUrl=" + DesEncryptToHex(kEvent));
  EXPECT_EQ(Var(page, "STAGE_NAME"), "");
  EXPECT_EQ(Var(page, "IS_NONEWKYDS"), "");
  EXPECT_EQ(Var(page, "STAGE_ID"), "8");
  EXPECT_EQ(Var(page, "STAGE_URL"), kEvent);
}

}  // namespace
