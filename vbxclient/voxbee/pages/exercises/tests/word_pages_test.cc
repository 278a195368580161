/*
 * Checks the word pages: dictation, listen-and-say, the page of a single word and the shuffled
 * dictation follow-up. Texts supplies the service's reply, and the first two pages fetch it and
 * leave the list in the runner, where the other two read it. A follow-up test therefore renders a
 * fetching page first. Page variables are read with Var, table rows with Rows and the stored JSON
 * with Data, whose key the LIST_XMLDATA variable holds.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "vbxclient/voxbee/pages/exercises/tests/exercise_fixture.h"
#include "vbxclient/voxbee/runner/stores.h"

namespace exercise_test {
namespace {

// Words with the phonograms and lengths the rows' classes depend on.
constexpr char kWords[] =
    R"({"id":11,"lessonId":2,"unitName":"Unit 2 \"Hi\"","content":"apple","phonogram":"null","annotate":"苹果",)"
    R"("audio":"a.mp3","datIndex":0},)"
    R"({"id":12,"content":"thirteenchars","phonogram":"无","datIndex":1},)"
    R"({"id":13,"content":"fourteenchars!","phonogram":"0123456789012345678901234567890123","datIndex":2},)"
    R"({"id":14,"content":"x","phonogram":"01234567890123456789012345678901234","datIndex":3})";

using WordPages = ExerciseTest;

TEST_F(WordPages, DictationListsTheWordsWithTheirClasses) {
  // The four words sit on the limits of the row styles: contents of 13 and 14 bytes, phonograms of
  // 34 and 35 bytes. The first two carry the two marks for a missing phonogram, which must show as
  // empty.
  Texts(kWords);
  const auto page = Exercise("words.tpl", "dictation_ifm.tpl", "unitId=21&unitType=0&name=bmFtZQ%3D%3D");
  const auto& rows = Rows(page, "WORD_INFO");
  ASSERT_EQ(rows.Size(), 4u);
  struct Row {
    const char *id, *content, *phonogram, *line, *word;
  } expected[] = {
      {"0", "apple", "", "lh_style1", "b_style1"},
      {"1", "thirteenchars", "", "lh_style1", "b_style1"},
      {"2", "fourteenchars!", "0123456789012345678901234567890123", "lh_style1", "b_style2"},
      {"3", "x", "01234567890123456789012345678901234", "lh_style2", "b_style1"},
  };
  for (rapidjson::SizeType i = 0; i < 4; ++i) {
    // WORD_ID is the datIndex, 0 to 3, and not the text's own id, 11 to 14; the JSON below carries
    // both, as itemId and id.
    EXPECT_EQ(Var(rows[i], "WORD_ID"), expected[i].id);
    EXPECT_EQ(Var(rows[i], "WORD_CONTENT"), expected[i].content);
    EXPECT_EQ(Var(rows[i], "WORD_PHONOGRAM"), expected[i].phonogram);
    EXPECT_EQ(Var(rows[i], "LINE_STYLE"), expected[i].line) << i;
    EXPECT_EQ(Var(rows[i], "WORD_STYLE"), expected[i].word) << i;
  }
  EXPECT_EQ(Var(rows[0], "WORD_ANNOTATE"), "苹果");
  EXPECT_EQ(Var(page, "UNIT_NAME"), "Unit 2 \"Hi\"");
  EXPECT_EQ(Var(page, "LESSON_NO"), "2");
  // The dictation page has neither an evaluation state nor a send flag, so both variables read as
  // empty.
  EXPECT_EQ(Var(page, "EVAL_STATE"), "");
  EXPECT_EQ(Var(page, "OBJ_UNIT_SENDWAV"), "");
  // The name goes through exactly as it stands in the query, with its percent signs still encoded.
  EXPECT_EQ(Var(page, "UNIT_CONTENT"), "bmFtZQ%3D%3D");
  EXPECT_EQ(Var(page, "LIST_XMLDATA"), "LIST_XMLDATA_306");
  const std::string items = Data("LIST_XMLDATA_306");
  EXPECT_EQ(items,
            R"({"xml":{"unitId":21,"data":"","items":[{"itemId":0,"id":11,"content":"apple","playUrl":"a.mp3",)"
            R"("itemScore":0.0},{"itemId":1,"id":12,"content":"thirteenchars","playUrl":"","itemScore":0.0},)"
            R"({"itemId":2,"id":13,"content":"fourteenchars!","playUrl":"","itemScore":0.0},)"
            R"({"itemId":3,"id":14,"content":"x","playUrl":"","itemScore":0.0}]}})");
  EXPECT_EQ(page_templates::PythonCompact(items), items);
  // A closing entry would make this 5, and the follow-up pages would then offer an empty word.
  EXPECT_EQ(runner::UnitContentList(21, 0).size(), 4u);  // no closing entry

  // Without texts LESSON_NO is never set on this page.
  service_.SetReplyBody(kTexts, R"({"code":1})");
  EXPECT_EQ(Var(Exercise("words.tpl", "dictation_ifm.tpl", "unitId=21&unitType=0"), "LESSON_NO"), "");
}

TEST_F(WordPages, TheFreeUseModeHidesTheTaskButStillLooksItsResultUp) {
  Texts(kWords);
  // Both results belong to task 12 and unit 21 and differ in their action: 2 for dictation, 1 for
  // listen-and-say. Dictation must therefore find 77 and not 55. Task 8 has a lower-case "y",
  // which does not count as "Y".
  Sql(ResultRow("d", 12, 21, 0, 2, 77) + ResultRow("listen", 12, 21, 0, 1, 55) + TaskRow(8, "y"));
  runner::SetLessonPartListJson(R"({"data":[{"unitId":7,"unitType":0},{"unitId":21,"unitType":0}]})");
  struct Case {
    const char* page;
    const char* query;
    const char *obj, *score, *pre, *sendwav;
  } cases[] = {
      {"dictation_ifm.tpl", "readUsetype=1&objId=12&unitId=21&unitType=0", "0", "77", "go_hidden", ""},
      {"dictation_ifm.tpl", "readUsetype=01&objId=12&unitId=21&unitType=0", "12", "77", "go_hidden", ""},
      {"dictation_ifm.tpl", "unitId=21&unitType=0", "", "0", "", ""},
      // Listen-and-say knows no free-use mode; its task's flag is compared exactly.
      {"listenandsay_ifm.tpl", "readUsetype=1&objId=8&unitId=21&unitType=0", "8", "0", "go_hidden", "N"},
  };
  // With readUsetype=1 the page shows object 0, yet the score 77 is still found through objId=12.
  // The value "01" is not the free-use mode, so the object id stays visible. Without an objId
  // there is no score and the previous unit is offered.
  for (const Case& c : cases) {
    const auto page = Exercise("words.tpl", c.page, c.query);
    EXPECT_EQ(Var(page, "OBJ_ID"), c.obj) << c.query;
    EXPECT_EQ(Var(page, "RESULT_SCORE"), c.score) << c.query;
    EXPECT_EQ(Var(page, "PRE_GO_HIDDEN"), c.pre) << c.query;
    EXPECT_EQ(Var(page, "OBJ_UNIT_SENDWAV"), c.sendwav) << c.query;
  }
}

TEST_F(WordPages, ListenAndSayNavigatesTheUnitsOfTypeZero) {
  Texts(kWords);
  // Unit 9 has type 1 and is passed over, which leaves the order 7, 8, 11.
  runner::SetLessonPartListJson(
      R"({"data":[{"unitId":7,"unitType":0},{"unitId":9,"unitType":1},{"unitId":8,"unitType":0},)"
      R"({"unitId":11,"unitType":0}]})");
  struct Case {
    const char* unit;
    const char *pre_hidden, *pre, *next_hidden, *next;
  } cases[] = {{"8", "", "7", "", "11"}, {"10", "", "11", "go_hidden", "0"}, {"7", "go_hidden", "0", "", "8"}};
  // Unit 10 is not in the list, so the walk runs to its end: the last unit, 11, becomes the
  // previous one and there is no next.
  for (const Case& c : cases) {
    const auto page = Exercise("words.tpl", "listenandsay_ifm.tpl", std::string("unitType=0&caller=k&unitId=") + c.unit);
    EXPECT_EQ(Var(page, "PRE_GO_HIDDEN"), c.pre_hidden) << c.unit;
    EXPECT_EQ(Var(page, "PRE_GO_UNITID"), c.pre) << c.unit;
    EXPECT_EQ(Var(page, "NEXT_GO_HIDDEN"), c.next_hidden) << c.unit;
    EXPECT_EQ(Var(page, "NEXT_GO_UNITID"), c.next) << c.unit;
    EXPECT_EQ(Var(page, "_CALLER_"), "k");
  }
  // The stored data is that of the page rendered last, so the unitId expected here is 7, from the
  // last case.
  const std::string items = Data("LIST_XMLDATA_336");
  EXPECT_EQ(items,
            R"({"xml":{"unitId":7,"data":"","items":[{"itemId":0,"id":11,"content":"apple","playUrl":"a.mp3",)"
            R"("itemWavUrl":"","itemScore":0.0},{"itemId":1,"id":12,"content":"thirteenchars","playUrl":"",)"
            R"("itemWavUrl":"","itemScore":0.0},{"itemId":2,"id":13,"content":"fourteenchars!","playUrl":"",)"
            R"("itemWavUrl":"","itemScore":0.0},{"itemId":3,"id":14,"content":"x","playUrl":"","itemWavUrl":"",)"
            R"("itemScore":0.0}]}})");
  EXPECT_EQ(page_templates::PythonCompact(items), items);
}

TEST_F(WordPages, TheWordPageOffersTheNeighboursFromTheStore) {
  Texts(kWords);
  // Rendered for its side effect: it stores the words of unit 21 that the word page reads below.
  Exercise("words.tpl", "listenandsay_ifm.tpl", "unitId=21&unitType=0");
  struct Case {
    const char* wid;
    const char *id, *content, *pre_hidden, *pre, *next_hidden, *next;
  } cases[] = {
      {"0", "0", "apple", "go_hidden", "-1", "", "1"},
      {"1", "1", "thirteenchars", "", "0", "", "2"},
      {"3", "3", "x", "", "2", "go_hidden", "-1"},
      {"9", "9", "", "", "3", "go_hidden", "-1"},
  };
  // Word 3 is a real word with nothing after it, as this list has no closing entry. The unknown id
  // 9 shows no content but gets the last word, 3, as its previous one.
  for (const Case& c : cases) {
    const auto page = Exercise("words.tpl", "listenandsay_level2_ifm.tpl",
                               std::string("unitId=21&unitType=0&taskId=4&wId=") + c.wid);
    EXPECT_EQ(Var(page, "WORD_ID"), c.id) << c.wid;
    EXPECT_EQ(Var(page, "WORD_CONTENT"), c.content) << c.wid;
    EXPECT_EQ(Var(page, "PRE_GO_HIDDEN"), c.pre_hidden) << c.wid;
    EXPECT_EQ(Var(page, "PRE_GO_WORDID"), c.pre) << c.wid;
    EXPECT_EQ(Var(page, "NEXT_GO_HIDDEN"), c.next_hidden) << c.wid;
    EXPECT_EQ(Var(page, "NEXT_GO_WORDID"), c.next) << c.wid;
    EXPECT_EQ(Var(page, "UNIT_NAME"), "Unit 2 \"Hi\"") << c.wid;
    EXPECT_EQ(Var(page, "TASK_ID"), "4");
  }
  const auto apple = Exercise("words.tpl", "listenandsay_level2_ifm.tpl", "unitId=21&unitType=0&wId=0");
  EXPECT_EQ(Var(apple, "WORD_PHONOGRAM"), "");
  EXPECT_EQ(Var(apple, "WORD_PLAYURL"), "a.mp3");
  EXPECT_EQ(Var(apple, "XML_DATA"), "");
  // Nothing stored for the unit.
  const auto none = Exercise("words.tpl", "listenandsay_level2_ifm.tpl", "unitId=22&unitType=0&wId=05");
  // The id is echoed as text, so "05" keeps its leading zero.
  EXPECT_EQ(Var(none, "WORD_ID"), "05");
  EXPECT_EQ(Var(none, "PRE_GO_WORDID"), "-1");
  EXPECT_EQ(Var(none, "LESSON_NO"), "");
  EXPECT_EQ(Var(none, "WORD_CONTENT"), "");
}

TEST_F(WordPages, DictationFollowUpShufflesEveryWordOnce) {
  Texts(R"({"id":1,"lessonId":6,"unitName":"U","content":"a","datIndex":0},{"id":2,"content":"b","datIndex":1},)"
        R"({"id":3,"content":"c","datIndex":2})");
  // Stores the list of unit 30; without this call the follow-up page would have nothing to
  // shuffle.
  Exercise("words.tpl", "dictation_ifm.tpl", "unitId=30&unitType=0");
  std::set<std::string> orders;
  // Three words have 6 orders, and the loop ends as soon as all of them have been seen. With an
  // even shuffle, the chance that 100 pages miss one is below one in ten million, so a failure
  // points to the shuffle.
  for (int i = 0; i < 100 && orders.size() < 6; ++i) {
    const auto page = Exercise("words.tpl", "dictation_level2.tpl", "unitId=30&unitType=0&caller=c&name=VW5pdCAx");
    ASSERT_EQ(Var(page, "LIST_XMLDATA"), "LIST_XMLDATA_164");
    // This page decodes the name from Base64, while dictation_ifm.tpl passes it through untouched.
    ASSERT_EQ(Var(page, "UNIT_CONTENT"), "Unit 1");
    ASSERT_EQ(Var(page, "LESSON_NO"), "6");
    const std::string text = Data("LIST_XMLDATA_164");
    ASSERT_EQ(page_templates::PythonCompact(text), text);
    rapidjson::Document doc;
    doc.Parse(text.c_str());
    ASSERT_TRUE(doc.IsObject()) << text;
    ASSERT_EQ(doc["xml"]["unitId"].GetInt(), 30);
    std::string order;
    for (const auto& item : doc["xml"]["items"].GetArray()) {
      order += item["content"].GetString();
      // The itemId must travel with its word: a keeps 0, b 1 and c 2, wherever the shuffle puts
      // them.
      ASSERT_EQ(item["itemId"].GetInt(), item["content"].GetString()[0] - 'a');
    }
    // Sorting the letters back to "abc" proves that no word was lost or repeated.
    std::string sorted = order;
    std::sort(sorted.begin(), sorted.end());
    ASSERT_EQ(sorted, "abc") << text;
    orders.insert(order);
  }
  EXPECT_EQ(orders.size(), 6u);
  // A unit with nothing stored gives no items.
  Exercise("words.tpl", "dictation_level2.tpl", "unitId=31&unitType=0");
  // With no texts the items are an empty array, but the unit id from the query is still written.
  EXPECT_EQ(Data("LIST_XMLDATA_164"), R"({"xml":{"unitId":31,"items":[]}})");
}

}  // namespace
}  // namespace exercise_test
