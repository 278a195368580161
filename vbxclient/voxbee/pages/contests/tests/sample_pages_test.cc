/*
 * Renders the leaderboard, promotion and record list pages from generated sample data and compares
 * the page variables with values worked out in the tests. The sample generator is shared state: a
 * test that predicts a choice seeds it, draws from it, and seeds it again with the same number so
 * that the render starts from the same draw. Choices that are not predicted are collected in sets
 * over a run of seeds, which shows that the different variants do turn up.
 */
#include <gtest/gtest.h>

#include <set>

#include "platform/registry/registry.h"
#include "vbxclient/voxbee/pages/contests/contest_task_pages.h"
#include "vbxclient/voxbee/pages/contests/tests/task_fixture.h"

namespace contest_task_test {
namespace {

using SamplePages = ContestTaskTest;

TEST_F(SamplePages, LeaderboardRowsFiltersAndTheJoinedState) {
  SetCurUserName("学生");
  SetCurUserClassName("三班");
  std::set<std::string> multi_seen, joined_seen;
  // The range has to be long enough for both scopes and both joined states to occur, because the
  // set sizes are checked after the loop.
  for (unsigned seed = 1; seed <= 12; ++seed) {
    contests::SeedSampleRandom(seed);
    // The parity of the first draw decides the scope: odd means several schools and "1". Drawing
    // moves the generator on, so it is seeded again before the page is rendered.
    const bool multi = contests::SampleRandom() % 2 == 1;
    contests::SeedSampleRandom(seed);
    auto page = Page("leaderboard.tpl", "main_kydsleaderboard_list.tpl");
    const auto& rows = Rows(page, "LEADERBORAD_INFO");
    // A hard stop, because the loop below reads its row count from here and would pass without
    // checking anything on an empty list.
    ASSERT_EQ(rows.Size(), 180u);
    EXPECT_EQ(Var(page, "LB_IS_MULTISCHOOL"), multi ? "1" : "0");
    for (rapidjson::SizeType i = 0; i < rows.Size(); ++i) {
      const int n = int(i) + 1;
      // Numbers are padded to two digits only, so 1 gives "01", 10 gives "10" and 180 stays "180".
      EXPECT_EQ(Var(rows[i], "LB_ID"), (n < 10 ? "0" : "") + std::to_string(n));
      EXPECT_EQ(Var(rows[i], "LB_TEXTCOLOR"), n == 2 ? "leaderborad_text_color" : "");
      // Area and class exclude each other: with several schools the area is filled and the class
      // is empty, with one school it is the other way round.
      EXPECT_NE(Var(rows[i], multi ? "LB_AREA" : "LB_CLASS"), "") << n;
      EXPECT_EQ(Var(rows[i], multi ? "LB_CLASS" : "LB_AREA"), "") << n;
      EXPECT_NE(Var(rows[i], "LB_GRADE"), "");
    }
    // The joined state is read from the page instead of being predicted. The user's figures below
    // must then agree with it: fixed numbers when joined, otherwise a slash, or nothing for the
    // student count.
    const std::string joined = Var(page, "LB_IS_JOINED");
    multi_seen.insert(Var(page, "LB_IS_MULTISCHOOL"));
    joined_seen.insert(joined);
    EXPECT_EQ(Var(page, "LB_CURUSERNAME"), "学生");
    EXPECT_EQ(Var(page, "LB_CURUSERSCHOOLGRADE"), "三班");
    EXPECT_EQ(Var(page, "LB_SHOWSTUNUM"), joined == "1" ? "500" : "");
    EXPECT_EQ(Var(page, "LB_RANKING"), joined == "1" ? "4" : "/");
    EXPECT_EQ(Var(page, "LB_FRACTION"), joined == "1" ? "157" : "/");
    EXPECT_EQ(Var(page, "LB_TRAINNUM"), joined == "1" ? "52" : "/");
  }
  // Without these two checks a page stuck in one state would still pass the loop.
  EXPECT_EQ(multi_seen.size(), 2u);
  EXPECT_EQ(joined_seen.size(), 2u);
  // No seed is set for this render, since the filter lists are expected to be the same whatever is
  // drawn.
  auto page = Page("leaderboard.tpl", "main_kydsleaderboard_list.tpl");
  const char* grades[] = {"一年级", "二年级", "三年级", "四年级", "五年级", "六年级"};
  const char* classes[] = {"一班", "二班", "三班", "四班", "五班", "六班"};
  ASSERT_EQ(Rows(page, "LEADERBORADGRADE_INFO").Size(), 6u);
  ASSERT_EQ(Rows(page, "LEADERBORADCLASS_INFO").Size(), 6u);
  ASSERT_EQ(Rows(page, "LEADERBORADAREA_INFO").Size(), 5u);
  for (rapidjson::SizeType i = 0; i < 6; ++i) {
    EXPECT_EQ(Var(Rows(page, "LEADERBORADGRADE_INFO")[i], "LB_SELECTGRADE"), grades[i]);
    EXPECT_EQ(Var(Rows(page, "LEADERBORADCLASS_INFO")[i], "LB_SELECTCLASS"), classes[i]);
    // The mark sits on the first entry even though the current user's class is 三班, the third in
    // the list.
    EXPECT_EQ(Var(Rows(page, "LEADERBORADCLASS_INFO")[i], "LB_SELECTCLASSTEXTCOLOR"), i == 0 ? "textcolor" : "");
    EXPECT_EQ(Var(Rows(page, "LEADERBORADGRADE_INFO")[i], "LB_SELECTGRADETEXTCOLOR"), i == 0 ? "textcolor" : "");
  }
  EXPECT_EQ(Var(Rows(page, "LEADERBORADAREA_INFO")[0], "LB_SELECTAREATEXTCOLOR"), "textcolor");
  EXPECT_EQ(Var(Rows(page, "LEADERBORADAREA_INFO")[1], "LB_SELECTAREATEXTCOLOR"), "");
}

TEST_F(SamplePages, PromotionShowsEachTipAndTheAddressOfTheSetting) {
  std::set<std::string> tips;
  // The 24 seeds must bring up all four tips. A change in how many numbers the page draws can
  // shift which seed gives which tip.
  for (unsigned seed = 1; seed <= 24; ++seed) {
    contests::SeedSampleRandom(seed);
    auto page = Page("promotion.tpl", "main_kydspromotion_list.tpl");
    tips.insert(Var(page, "LB_TIP"));
    EXPECT_EQ(Var(page, "LB_PROMOTIONURL"),
              "https://" + ReadPromotionHostSetting() + "/res/154831963712169/index.html?tdsourcetag=s_pcqq_aiomsg");
  }
  // Comparing the whole set catches an unexpected tip as well as a missing one. The empty text is
  // one of the four valid outcomes.
  EXPECT_EQ(tips, (std::set<std::string>{"", "(未晋级，下次加油哦!)", "(未参赛，下次记得来参加哦!)", "(你已晋级，好棒!)"}));
}

TEST_F(SamplePages, RecordListTwentyStagesOfThreeDrawnScores) {
  contests::SeedSampleRandom(77);
  std::vector<int> draws;
  // Sixty draws cover 20 stages of three parts. They are taken ahead of the render from the same
  // seed, so the page must draw its scores first and in this order.
  for (int i = 0; i < 60; ++i) draws.push_back(contests::SampleRandom());
  contests::SeedSampleRandom(77);
  auto page = Page("recordlist.tpl", "main_kydsrecord_list.tpl");
  const auto& rows = Rows(page, "KYDSRECORD_INFO");
  ASSERT_EQ(rows.Size(), 20u);
  // The full marks add up to 100, which is the total expected for a stage.
  const int fulls[] = {30, 30, 40};
  const char* contents[] = {"听说练习", "卡通配音", "看图说话/模仿朗读"};
  const std::string video = ReadOssBaseUrlSetting() +
                            "a26cc083-ee34-4eef-81a3-68eb006828b0@3337434@0@a26cc083-ee34-4eef-81a3-68eb006828b0@654@user@example.com4";
  for (rapidjson::SizeType n = 0; n < 20; ++n) {
    const auto& row = rows[n];
    EXPECT_EQ(Var(row, "HW_ID"), std::to_string(n + 1));
    EXPECT_EQ(Var(row, "HW_CONTENT"), "第 " + std::to_string(n + 1) + " 关");
    EXPECT_EQ(Var(row, "HW_UNIT_TYPE"), "1");
    EXPECT_EQ(Var(row, "HW_ZIP_FILE"), video);
    EXPECT_EQ(Var(row, "HW_UNIT_ALLSCORE"), "100");
    EXPECT_EQ(Var(row, "HW_TIME").size(), 16u);
    const auto& subs = Rows(row, "KYDSRECORD_SUB_INFO");
    ASSERT_EQ(subs.Size(), 3u);
    int sum = 0;
    for (rapidjson::SizeType k = 0; k < 3; ++k) {
      // Draws are used stage by stage: the third part of stage 2 has n = 1 and k = 2 and takes
      // draws[5]. The remainder keeps a score below its full mark, so a part worth 30 gets 0 to
      // 29.
      const int score = draws[n * 3 + k] % fulls[k];
      sum += score;
      const double p = score * 100.0 / fulls[k];
      EXPECT_EQ(Var(subs[k], "HW_SUB_CONTENT"), contents[k]);
      EXPECT_EQ(Var(subs[k], "HW_SUB_UNIT_SCORE"), std::to_string(score));
      EXPECT_EQ(Var(subs[k], "HW_SUB_UNIT_ALLSCORE"), std::to_string(fulls[k]));
      // Parts are coloured by percentage with both limits inclusive: 15 of 30 is 50 and red, 24 of
      // 30 is 80 and yellow, 25 of 30 is about 83 and green.
      EXPECT_EQ(Var(subs[k], "HW_SUB_SCORE_TYPE"), p <= 50 ? "fmt_red" : p <= 80 ? "fmt_yellow" : "fmt_green");
      EXPECT_EQ(Var(subs[k], "HW_SUB_REWORDTYPE"), k == 0 ? "1" : "0");
      EXPECT_EQ(Var(subs[k], "HW_SUB_UNIT_TYPE"), std::to_string(k));
      // The first part has an address of its own, checked after the loop.
      if (k > 0) {
        EXPECT_EQ(Var(subs[k], "HW_SUB_UNIT_MP4"), video);
      }
    }
    EXPECT_EQ(Var(subs[0], "HW_SUB_UNIT_MP4"),
              "http://webapps/film_wav_dl/10c291c0-47fa-4e76-baff-b0606a1d4979@126553@0@"
              "10c291c0-47fa-4e76-baff-b0606a1d4979@0@user@example.com3");
    EXPECT_EQ(Var(row, "HW_UNIT_SCORE"), std::to_string(sum));
    // The stage colour uses other limits than its parts, 30 and 50 points of 100. A sum of 51 is
    // already green, while a part at 51 percent is yellow.
    EXPECT_EQ(Var(row, "HW_SCORE_TYPE"), sum <= 30 ? "fmt_red" : sum <= 50 ? "fmt_yellow" : "fmt_green");
  }
}

}  // namespace
}  // namespace contest_task_test
