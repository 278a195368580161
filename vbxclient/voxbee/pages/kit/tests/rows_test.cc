/*
 * Checks the kit's smaller page helpers: parameter rows filled into templates, task states, score
 * texts, unit locations and the database guard. The row tests write a template into the scratch
 * folder and render it with a query, so they need the fixture's runner. The location test uses
 * that runner's application folder as well, while the rest run without the fixture.
 */
#include <gtest/gtest.h>

#include "vbxclient/voxbee/pages/kit/guard.h"
#include "vbxclient/voxbee/pages/kit/pass_through.h"
#include "vbxclient/voxbee/pages/kit/scores.h"
#include "vbxclient/voxbee/pages/kit/tasks.h"
#include "vbxclient/voxbee/pages/kit/tests/kit_fixture.h"
#include "vbxclient/voxbee/pages/kit/unit_location.h"
#include "vbxclient/voxbee/runner/flags.h"
#include "vbxclient/voxbee/runner/web_session.h"
#include "vbxclient/voxbee/util/crypto_util.h"
#include "vbxclient/voxbee/util/string_util.h"

namespace {

using Rows = KitTest;

constexpr kit::PassRow kShared[] = {
    {"OBJ_ID", kit::Source::kText, "objId", kit::kZeroInFreeUse},
};
constexpr kit::PassGroup kSharedGroup{kShared};
// A flag row names the parameter and the wanted value in one text, "mode=1", and yields 1 or 0.
// The last row has no variable of its own and pulls in the shared group.
constexpr kit::PassRow kPage[] = {
    {"_CALLER_", kit::Source::kText, "caller"},
    {"UNIT_ID", kit::Source::kInt, "unitId"},
    {"NAME", kit::Source::kBase64, "name"},
    {"KEY", kit::Source::kDes, "key"},
    {"TWICE", kit::Source::kDecodedTwice, "t"},
    {"URL", kit::Source::kUrlDecoded, "u"},
    {"IS_ONE", kit::Source::kFlag, "mode=1"},
    {"EVAL_STATE", kit::Source::kEvalState},
    {"EVAL_STATE2", kit::Source::kEvalStateOrParam},
    {"USERID", kit::Source::kUserId},
    {"TOKEN", kit::Source::kAccessToken},
    {"FIXED", kit::Source::kConstant, "Y"},
    {"", kit::Source::kGroup, {}, kit::kAlways, &kSharedGroup},
};

std::string Render(const std::string& dir, const std::string& query) {
  std::string tpl;
  // The template is generated from the table, so a row added there shows up in the output and in
  // the expected text. The group row has an empty variable and is skipped; its OBJ_ID is added by
  // hand below.
  for (const kit::PassRow& r : kPage)
    if (!r.variable.empty()) tpl += std::string(r.variable) + "=[<TMPL_VAR " + std::string(r.variable) + ">]\n";
  tpl += "OBJ_ID=[<TMPL_VAR OBJ_ID>]";
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // page reads it.
  std::ofstream(dir + "/p.tpl") << tpl;
  kit::PassThroughPage page(path::FsPath::FromSystem(dir + "/p.tpl"), kPage);
  return page.Render(query);
}

TEST_F(Rows, PassThroughRowsInTheirOrderWithEvalStateAndFreeUse) {
  runner::SetCurUserOrderType(0);
  const std::string key = DesEncryptToHex("k");
  std::string html = Render(App(), "caller=a%2Fb&unitId=12x&name=5Lit&key=" + key +
                                       "&t=%25E4%25B8%25AD&u=%E4%B8%AD&mode=1&evalState=2&objId=7");
  // The two evaluation rows differ for the same evalState=2: the first gives 1, the second passes
  // the 2 through. The caller keeps its %2F, because plain text rows are not decoded.
  EXPECT_EQ(html,
            "_CALLER_=[a%2Fb]\nUNIT_ID=[12]\nNAME=[中]\nKEY=[k]\nTWICE=[中]\nURL=[中]\nIS_ONE=[1]\n"
            "EVAL_STATE=[1]\nEVAL_STATE2=[2]\nUSERID=[-1]\nTOKEN=[]\nFIXED=[Y]\nOBJ_ID=[7]");
  // Free-use mode zeroes the marked rows; an empty evalState follows the evaluation mode.
  runner::SetUserModuleMasks({"M_03@1"});
  // mode=10 merely begins with the wanted 1, so IS_ONE=[0] shows that the whole value is compared.
  html = Render(App(), "readUsetype=1&objId=7&mode=10&evalState=");
  EXPECT_NE(html.find("OBJ_ID=[0]"), std::string::npos) << html;
  EXPECT_NE(html.find("IS_ONE=[0]"), std::string::npos) << html;
  EXPECT_NE(html.find("EVAL_STATE=[0]\nEVAL_STATE2=[0]"), std::string::npos) << html;
}

TEST_F(Rows, SharedGroupsOfTheAnswerContextAndTheActivityStage) {
  static constexpr kit::PassRow kGroups[] = {
      {"", kit::Source::kGroup, {}, kit::kAlways, &kit::kAnswerContextGroup},
      {"", kit::Source::kGroup, {}, kit::kAlways, &kit::kActivityStageGroup},
  };
  std::ofstream(App() + "/g.tpl") << "<TMPL_VAR AOBHID>|<TMPL_VAR ATASKTYPE>|<TMPL_VAR AUNITID>|<TMPL_VAR ATASKID>|"
                                     "<TMPL_VAR AZIPFILE>|<TMPL_VAR STAGESCORE>|<TMPL_VAR STAGE_ID>|<TMPL_VAR RESGROUP_ID>";
  kit::PassThroughPage page(path::FsPath::FromSystem(App() + "/g.tpl"), kGroups);
  // An absent number gives 0, as for ATASKTYPE and AUNITID, but ataskId is present and empty and
  // stays empty.
  EXPECT_EQ(page.Render("aobjId=5&ataskId=&azipFile=a%2Fb.zip&score=90&stageId=3&resGroupId=2"), "5|0|0||a%2Fb.zip|90|3|2");
}

TEST(KitTasks, OpenOrOverIsAPureFunctionOfDeadlineSubmissionAndNow) {
  // The zone is fixed so that results do not depend on the machine; tzset makes the C library take
  // up the changed environment.
  setenv("TZ", "Asia/Shanghai", 1);
  tzset();
  int64_t now = 0;
  ASSERT_TRUE(ParseTimestamp14("20240305083000", now));
  // A submitted task is over even before its deadline. A deadline that is empty or one digit short
  // gives neither state, whatever the submitted flag says.
  struct Case {
    const char* etime;
    bool submitted;
    kit::TaskState state;
  } cases[] = {
      {"20240305083000", false, kit::TaskState::kOpen},  // equal to the second is open
      {"20240305083001", false, kit::TaskState::kOpen},
      {"20240305082959", false, kit::TaskState::kOver},
      {"20240305083001", true, kit::TaskState::kOver},
      {"20240305082959", true, kit::TaskState::kOver},
      {"2024030508300", false, kit::TaskState::kNeither},
      {"", true, kit::TaskState::kNeither},
  };
  for (const Case& c : cases) EXPECT_EQ(kit::TaskStateAt(c.etime, c.submitted, now), c.state) << c.etime;
  kit::SetClockForTesting([] { return int64_t(1704211200); });  // 2024-01-03 00:00 in Shanghai
  int64_t expect = 0;
  ParseTimestamp14("20240103000000", expect);
  EXPECT_EQ(kit::NowLocalSeconds(), expect);
  // Removes the fixed clock so that it cannot leak into later tests of the same process.
  kit::SetClockForTesting(nullptr);
}

TEST(KitTasks, NamesAndContentRules) {
  EXPECT_EQ(kit::UnitActionName(0), "未知");
  EXPECT_EQ(kit::UnitActionName(3), "跟读");
  EXPECT_EQ(kit::UnitActionName(7), "口头作文");
  // 8 and -1 lie just outside the named range and give an empty text.
  EXPECT_EQ(kit::UnitActionName(8), "");
  EXPECT_EQ(kit::UnitActionName(-1), "");
  // Empty content yields the "unnamed" label even though a name is given; a single blank yields
  // the name instead.
  EXPECT_EQ(kit::DisplayContent("", "n"), "[未命名]");
  EXPECT_EQ(kit::DisplayContent(" ", "n"), "n");
  EXPECT_EQ(kit::DisplayContent("c", "n"), "c");
}

TEST(KitScores, TextsAndBandsWithTheCallersThresholds) {
  // Halves round up: 4.25 becomes "4.3". In the whole_ends form exactly 0 and 100 lose their
  // decimals, but 99.95 only rounds to the end and stays "100.0".
  struct Case {
    double score;
    const char* text;
    const char* whole_ends;
  } cases[] = {{0, "0.0", "0"},          {100, "100.0", "100"}, {4.25, "4.3", "4.3"},
               {79.96, "80.0", "80.0"},  {99.95, "100.0", "100.0"}, {59.9, "59.9", "59.9"}};
  for (const Case& c : cases) {
    EXPECT_EQ(kit::ScoreText(c.score), c.text) << c.score;
    EXPECT_EQ(kit::ScoreTextWholeEnds(c.score), c.whole_ends) << c.score;
  }
  // Thresholds ascend and are inclusive, and the highest one reached names the band: 89.9 has
  // passed 60 and 80, so it is "good". The unrounded score is compared, so 59.99 fails although
  // its text would be "60.0".
  constexpr kit::ScoreBand kColours[] = {{60, "pass"}, {80, "good"}, {90, "best"}};
  EXPECT_EQ(kit::BandName(59.99, kColours, "fail"), "fail");
  EXPECT_EQ(kit::BandName(60, kColours, "fail"), "pass");
  EXPECT_EQ(kit::BandName(89.9, kColours, "fail"), "good");
  EXPECT_EQ(kit::BandName(100, kColours, "fail"), "best");
}

TEST_F(Rows, UnitLocationsInTheirThreeForms) {
  EXPECT_EQ(kit::UnitPath(91, 7).str(), App() + "/unit_zip_dl/91/7");
  EXPECT_EQ(kit::UnitRootPath().str(), App() + "/unit_zip_dl");
  EXPECT_EQ(kit::UnitPagePrefix(91, 7), "../unit_zip_dl/91/7/");
  EXPECT_EQ(kit::UnitAppPrefix(91, 7), "vbxapp://webapps/unit_zip_dl/91/7/");
  EXPECT_EQ(kit::WavBesideMp3("a.mp3"), "a.wav");
  EXPECT_EQ(kit::WavBesideMp3("b.MP3"), "b.wav");
  EXPECT_EQ(kit::WavBesideMp3(".mp3"), "");  // four characters
  EXPECT_EQ(kit::WavBesideMp3("a.ogg"), "");
  // "a..b" passes because two dots count only when they are a whole path component.
  for (const char* ok : {"a.mp3", "q1/x.png", "a..b"}) EXPECT_TRUE(kit::IsInsideName(ok)) << ok;
  for (const char* bad : {"", "/etc/passwd", "\\x", "C:x", "../a", "a/../b", "a\\..\\b", ".."})
    EXPECT_FALSE(kit::IsInsideName(bad)) << bad;
  for (const char* ok : {"8812", "a..b", "..x", "名字"}) EXPECT_TRUE(kit::IsPlainName(ok)) << ok;
  // Views with explicit lengths are needed for the last entry: as a C string it would end at the
  // NUL and be tested as plain "a".
  for (std::string_view bad : {std::string_view(""), std::string_view("."), std::string_view(".."),
                               std::string_view("a/b"), std::string_view("a\\b"), std::string_view("a\0b", 3)})
    EXPECT_FALSE(kit::IsPlainName(bad)) << bad;
}

TEST(KitGuard, OnlyTheDatabaseExceptionIsCaught) {
  EXPECT_TRUE(kit::Guarded([] {}));
  EXPECT_FALSE(kit::Guarded([] { throw sql::Exception("x"); }));
  // Other exceptions must reach the caller; reported as false, a template error would look like a
  // database failure.
  EXPECT_THROW(kit::Guarded([] { throw std::runtime_error("template"); }), std::runtime_error);
}

}  // namespace
