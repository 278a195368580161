/*
 * Renders the dubbing and watch pages from query strings and compares the variables read back from
 * the result with the expected text. A test hands the fixture's Page or Html a template, the page
 * name asked for and a query, then picks values out with Var or Options. The user's order type,
 * the user name and the shared vocabularies come from outside the query, so they have to be set
 * before the page is rendered.
 */
#include <gtest/gtest.h>

#include <string>

#include "vbxclient/voxbee/pages/dubbing/tests/dubbing_fixture.h"
#include "vbxclient/voxbee/runner/shared_caches.h"
#include "vbxclient/voxbee/runner/web_session.h"

namespace {

using dubbing_test::DubbingTest;
using page_templates::RunCommand;
using page_templates::Var;

class PopDubbing : public DubbingTest {};

// All cases share one context; only the appended text and the order type differ. With readUsetype
// exactly "1", cartoonId 88 becomes UNIT_ID, UNIT_TYPE is 131 and the rest is zero, even with
// evalState=2. "01" does not count, so the context's own ids stay. Without evalState the state is
// 1, or 0 under order type 1, and "x2" reads as 0.
TEST_F(PopDubbing, TheContextInFreeUseAndOtherwise) {
  const std::string context =
      "cartoonId=88&unitId=5&unitType=41&objId=9&bookType=2&bookId=3&lessonId=4&name=%E5%B0%8F+%22pig%22"
      "&paramData=a%20b&aobjId=&ataskType=42&score=07&stageId=001&resGroupId=x&caller=c&ascore=88.5";
  struct Case {
    const char* extra;
    bool realtime;
    const char* unit;  // UNIT_ID UNIT_TYPE OBJ_ID BOOK_TYPE BOOK_ID LESSON_ID EVAL_STATE
  } cases[] = {
      {"&readUsetype=1&evalState=2", false, "88 131 0 0 0 0 0"},
      {"", false, "5 41 9 2 3 4 1"},
      {"", true, "5 41 9 2 3 4 0"},
      {"&readUsetype=01&evalState=2", true, "5 41 9 2 3 4 2"},
      {"&evalState=x2", false, "5 41 9 2 3 4 0"},
  };
  for (const Case& c : cases) {
    runner::SetCurUserOrderType(c.realtime ? 1 : 0);
    const rapidjson::Document page = Page("pop_dubbing.tpl", "pop_dubbing.tpl", context + c.extra);
    std::string unit;
    for (const char* n : {"UNIT_ID", "UNIT_TYPE", "OBJ_ID", "BOOK_TYPE", "BOOK_ID", "LESSON_ID", "EVAL_STATE"})
      unit += (unit.empty() ? "" : " ") + Var(page, n);
    EXPECT_EQ(unit, c.unit) << c.extra << c.realtime;
    EXPECT_EQ(Var(page, "CHARTOON_NAME"), "小 \"pig\"");
    EXPECT_EQ(Var(page, "PARAM_DATA"), "a%20b");
    EXPECT_EQ(Var(page, "AOBHID"), "");
    EXPECT_EQ(Var(page, "ATASKTYPE"), "42");
    EXPECT_EQ(Var(page, "ASCORE"), "88.5");
    // Leading zeros must survive: 07 and 001 are carried as text, not as numbers.
    EXPECT_EQ(Var(page, "STAGESCORE") + Var(page, "STAGE_ID") + Var(page, "RESGROUP_ID"), "07001x");
    EXPECT_EQ(Var(page, "ISLIMITEVENT"), "0");
    EXPECT_EQ(Var(page, "SHOWSCORE"), "");
    EXPECT_EQ(Var(page, "_CALLER_"), "c");
  }
  // The order type outlives a page, so it goes back to 0 whichever case comes last.
  runner::SetCurUserOrderType(0);
}

TEST_F(PopDubbing, TheTenNamesGetTheSameVariablesAndTheVocabularies) {
  runner::WithSharedCaches([&](runner::SharedCaches& s) {
    s.cartoonVoiceTypes = Gbk({{"1", "英音"}, {"2", "abcd"}});
    s.cartoonFilmTypes = Gbk({{"10", "电影"}, {"2", "动画片"}});
  });
  runner::SetCurUserName("小明");
  const std::string query = "unitId=3&isLimitEvent=1&isShowScore=1&name=a%2Cb";
  std::string first;
  for (const char* name : {"pop_dubbing.tpl", "dub_detail.tpl", "pop_zydubbing.tpl", "pop_zykatonganswer.tpl",
                           "dub_album_detial_ifm.tpl", "pop_nkydsdubbing.tpl", "pop_kydsdubbingEx.tpl",
                           "pop_dubbingExt.tpl", "pop_zydubbingExt.tpl", "pop_kydsdubbingnewExt.tpl"}) {
    const std::string html = Html("pop_dubbing.tpl", name, query);
    // The first name's output is the reference for the names after it.
    if (first.empty()) first = html;
    EXPECT_EQ(html, first) << name;
  }
  const rapidjson::Document page = page_templates::ReadPage(first);
  // Both voice labels take four bytes in GBK and come out as their first two characters, spaced
  // apart, so "abcd" loses its "cd". The six bytes of 动画片 pass unchanged.
  EXPECT_EQ(Options(page, "UNIT_VOICETYPE_PARAM", "UNIT_VOICETYPE"), "1=英&nbsp;&nbsp;&nbsp;音,2=a&nbsp;&nbsp;&nbsp;b,");
  EXPECT_EQ(Options(page, "UNIT_FILMTYPE_PARAM", "UNIT_FILMTYPE"), "10=电&nbsp;&nbsp;&nbsp;影,2=动画片,");
  // This test fills no difficulty vocabulary, and the expected answer is the absent marker, not an
  // empty list.
  EXPECT_EQ(Options(page, "UNIT_DIFFICULTY_PARAM", "UNIT_DIFFICULTY"), "<absent>");
  EXPECT_EQ(Var(page, "ISLIMITEVENT") + Var(page, "SHOWSCORE"), "11");
  EXPECT_EQ(Var(page, "CHARTOON_NAME"), "a%2Cb");  // an escape of URL punctuation stays
  EXPECT_EQ(Var(page, "USER_NAME"), "小明");
}

class DubbingWatch : public DubbingTest {};

// A ratio from 0 to 0.3 is red, above that up to 0.5 yellow, and everything else green, including
// negative, infinite and undefined ratios. An empty score counts as 0, so it is red out of 100 but
// green out of nothing. "1e1" of 20 is 10/20, hence yellow. The scores themselves are echoed as
// typed.
TEST_F(DubbingWatch, ScoreClassesByTheRatio) {
  struct Case {
    const char* score;
    const char* all;
    const char* type;
  } cases[] = {
      {"30", "100", "fmt_red"},    {"31", "100", "fmt_yellow"}, {"50", "100", "fmt_yellow"},
      {"50.5", "100", "fmt_green"}, {"3", "10", "fmt_red"},      {"0", "0", "fmt_green"},
      {"5", "0", "fmt_green"},     {"-1", "100", "fmt_green"},  {"0", "100", "fmt_red"},
      {"", "100", "fmt_red"},      {"", "", "fmt_green"},       {"1e1", "20", "fmt_yellow"},
      {"inf", "5", "fmt_green"},   {"nan", "5", "fmt_green"},
  };
  for (const Case& c : cases) {
    const rapidjson::Document page =
        Page("watch.tpl", "pop_dubbing_watch.tpl", std::string("subScore=") + c.score + "&suballScore=" + c.all);
    EXPECT_EQ(Var(page, "UNIT_SCORETYPE"), c.type) << c.score << "/" << c.all;
    EXPECT_EQ(Var(page, "UNIT_USERSOCRE"), c.score);
    EXPECT_EQ(Var(page, "UNIT_ALLSOCRE"), c.all);
  }
}

// PLAY_URL is the first non-empty piece of mp4File between "@" signs, so "@clip.mp4" gives
// clip.mp4 and "@@@" gives nothing. With mydubFilm=98 the value is kept whole.
TEST_F(DubbingWatch, TheVideoTitleAndSubtitle) {
  struct Case {
    const char* query;
    const char* play;
  } cases[] = {
      {"mp4File=video.mp4@12", "video.mp4"},
      {"mp4File=video.mp4@12&mydubFilm=98", "video.mp4@12"},
      {"mp4File=@clip.mp4", "clip.mp4"},
      {"mp4File=@@@", ""},
      {"mydubFilm=99", ""},
      {"mp4File=a@b&caller=99", "a"},
      {"mp4File=a@b&mydubFilm=097", "a"},
  };
  for (const char* name : {"pop_dubbing_watch.tpl", "dubshare_play.tpl", "dubmyupload_play.tpl",
                           "pop_nkydsdubbing_play.tpl", "pop_kydsshowrecord.tpl"})
    for (const Case& c : cases) EXPECT_EQ(Var(Page("watch.tpl", name, c.query), "PLAY_URL"), c.play) << name << c.query;
  // "小猪 dub" in Base64; a stop at the first character outside the alphabet.
  const std::string title = RunCommand("printf '小猪 dub' | base64 | tr -d '\\n'");
  const rapidjson::Document page = Page(
      "watch.tpl", "dubshare_play.tpl",
      "title=" + title + "&subcontent=Hi+there%2C%21%E4%BD%A0&unitMp4=u%20v.mp4&subunitType=3&caller=c");
  EXPECT_EQ(Var(page, "UNIT_TITLE"), "小猪 dub");
  EXPECT_EQ(Var(page, "UNIT_SUBTITLE"), "Hi there%2C%21你");
  EXPECT_EQ(Var(page, "PLAYMP4_URL"), "u%20v.mp4");
  EXPECT_EQ(Var(page, "UNIT_SUBUNITTYPE") + Var(page, "_CALLER_"), "3c");
  // QUJD decodes to ABC; REVG would add DEF, but it stands behind the "*".
  EXPECT_EQ(Var(Page("watch.tpl", "dubshare_play.tpl", "title=QUJD*REVG"), "UNIT_TITLE"), "ABC");
}

}  // namespace
