/*
 * Drives the clause pages through rendered templates: a test sets the lesson text reply of the
 * service double, renders a page with a query, then compares the template variables, the stored
 * page data and the list the runner keeps for the unit. That list outlives a render, so the
 * failure tests first fill it with a good reply and then check that the next render clears it. Two
 * tests go below the pages: one calls the neighbour search directly, the other sets reader threads
 * against a writer that keeps replacing a unit's list.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "vbxclient/voxbee/pages/exercises/tests/exercise_fixture.h"
#include "vbxclient/voxbee/pages/exercises/unit_steps.h"
#include "vbxclient/voxbee/runner/flags.h"
#include "vbxclient/voxbee/runner/stores.h"

namespace exercise_test {
namespace {

// Two clauses, the first a question with its template text; a third, closing entry follows.
constexpr char kTwoClauses[] =
    R"({"id":39,"lessonId":12,"unitId":300,"unitName":"Unit 1 你好","unitType":1,"content":"How are you?",)"
    R"("tplContent":"How (are) you?","tplDat":"how (are) you","evalContent":"how are you","datIndex":5,"duration":2.5,)"
    R"("audio":"http://a/1.mp3","customizedPron":"{\"x\":1}","annotate":"你好吗"},)"
    R"({"id":40,"lessonId":12,"unitId":300,"unitType":1,"content":"Fine…thanks.","datIndex":6,"duration":3.4})";

// The exact page data expected for kTwoClauses. "itemId" counts positions from 0, while "id" is
// the clause's own: the closing entry gets 41, one past the last id 40, with empty texts and no
// duration. The comparison is of the whole string, so key order and the form of numbers such as
// 0.0 count too.
constexpr char kReadingItems[] =
    R"({"xml":{"unitId":300,"data":"","items":[)"
    R"({"itemId":0,"id":39,"content":"How are you？","playUrl":"http://a/1.mp3","itemWavUrl":"","itemScore":0.0,)"
    R"("customizedPron":"{\"x\":1}","itemRecTime":2.5},)"
    R"({"itemId":1,"id":40,"content":"Fine…thanks.","playUrl":"","itemWavUrl":"","itemScore":0.0,)"
    R"("customizedPron":"","itemRecTime":3.4},)"
    R"({"itemId":2,"id":41,"content":"","playUrl":"","itemWavUrl":"","itemScore":0.0,"customizedPron":"",)"
    R"("itemRecTime":0.0}]}})";

using ClauseUnit = ExerciseTest;

TEST_F(ClauseUnit, ReadingPageHandsTheClausesOnAndLeavesTheListInTheRunner) {
  Texts(kTwoClauses);
  runner::SetLocalEngineReady(true);
  const auto page = Exercise("clause_unit.tpl", "reading_ifm.tpl", "unitId=300&unitType=1&name=bmFtZQ&title=a%20b");
  // Such a variable holds only the key of a stored text; the text itself is fetched with Data()
  // under that key.
  EXPECT_EQ(Var(page, "LIST_XMLDATA"), "LIST_XMLDATA471");
  EXPECT_EQ(Var(page, "UNIT_NAME_JSON"), "UNIT_NAME_JSON337");
  EXPECT_EQ(Var(page, "LESSON_NO"), "12");
  // 2.5 + 3.4 is 5.9 seconds, cut to 5 rather than rounded to 6.
  EXPECT_EQ(Var(page, "RECORD_TIME"), "5");
  // The name is handed on still in Base64, whereas the title below has its percent escapes
  // decoded.
  EXPECT_EQ(Var(page, "UNIT_CONTENT"), "bmFtZQ");
  EXPECT_EQ(Var(page, "TITLE"), "a b");
  EXPECT_EQ(Var(page, "UNIT_NAME"), "");
  EXPECT_EQ(Var(page, "UNIT_WORD_TYPE"), "");
  EXPECT_EQ(Var(page, "OBJ_UNIT_SENDWAV"), "N");
  EXPECT_EQ(Var(page, "RESULT_SCORE"), "0");
  const std::string items = Data("LIST_XMLDATA471");
  EXPECT_EQ(items, kReadingItems);
  EXPECT_EQ(page_templates::PythonCompact(items), items);
  EXPECT_EQ(Data("UNIT_NAME_JSON337"), R"({"unitName":"Unit 1 你好"})");

  // Two clauses give three rows, as the closing entry has one too. CLAUSE_ID is the position in
  // the list, not the service's id 39 or 40.
  const auto& rows = Rows(page, "CLAUSE_INFO");
  ASSERT_EQ(rows.Size(), 3u);
  const char* ids[] = {"0", "1", "2"};
  for (rapidjson::SizeType i = 0; i < 3; ++i) {
    EXPECT_EQ(Var(rows[i], "CLAUSE_ID"), ids[i]);
    EXPECT_EQ(Var(rows[i], "CLAUSE_BREAK"), "<br/>");
  }
  // The full-width mark of the page data is ASCII again in the formatted clause.
  EXPECT_NE(Var(rows[0], "CLAUSE_CONTENT").find(">you</span>?"), std::string::npos) << Var(rows[0], "CLAUSE_CONTENT");
  EXPECT_EQ(Var(rows[0], "CLAUSE_CONTENT").find("？"), std::string::npos);
  EXPECT_EQ(Var(rows[0], "CLAUSE_ANNOTATE"), "你好吗");

  // The closing entry is stored with the rest for the clause page and the evaluation.
  const std::vector<LessonUnitText> stored = runner::UnitContentList(300, 1);
  ASSERT_EQ(stored.size(), 3u);
  // The evaluation text does not appear in the page data; the runner's list is where it is kept.
  EXPECT_EQ(stored[0].evalContent, "how are you");
  EXPECT_EQ(stored[2].id, 41);
}

TEST_F(ClauseUnit, RecitePageDiffersByItsTable) {
  Texts(R"({"id":1,"lessonId":3,"unitName":"W","content":"apple","datIndex":0,"annotate":"苹果"},)"
        R"({"id":2,"lessonId":3,"content":"pear","datIndex":1})");
  const auto page = Exercise("clause_unit.tpl", "recite_ifm.tpl", "unitId=8&unitType=0&name=x&readUsetype=1&evalState=2");
  EXPECT_EQ(Var(page, "UNIT_WORD_TYPE"), "1");
  // Each entry adds its content and a space, and the closing entry has no content, so the text
  // ends in two spaces: "apple " + "pear " + " ".
  EXPECT_EQ(Var(page, "UNIT_WORD_CONTENT"), "apple pear  ");
  EXPECT_EQ(Var(page, "UNIT_NAME"), "{}");
  EXPECT_EQ(Var(page, "UNIT_NAME_JSON"), "UNIT_NAME_JSON340");
  EXPECT_EQ(Var(page, "LIST_XMLDATA"), "LIST_XMLDATA470");
  EXPECT_EQ(Var(page, "UNIT_CONTENT"), "");
  EXPECT_EQ(Var(page, "EVAL_STATE"), "2");  // the free-use mode leaves it to the parameter
  EXPECT_EQ(Var(page, "OBJ_ID"), "0");
  const std::string items = Data("LIST_XMLDATA470");
  // The reading page writes this key even when it is empty; the recite page leaves it out
  // altogether.
  EXPECT_EQ(items.find("customizedPron"), std::string::npos) << items;
  EXPECT_EQ(page_templates::PythonCompact(items), items);

  // A unit of another type has no word content; the read-aloud page zeroes EVAL_STATE in free use.
  const auto other = Exercise("clause_unit.tpl", "recite_ifm.tpl", "unitId=8&unitType=1");
  EXPECT_EQ(Var(other, "UNIT_WORD_TYPE"), "0");
  EXPECT_EQ(Var(other, "UNIT_WORD_CONTENT"), "");
  const auto reading = Exercise("clause_unit.tpl", "reading_ifm.tpl", "unitId=8&unitType=1&readUsetype=1&evalState=2");
  EXPECT_EQ(Var(reading, "EVAL_STATE"), "0");
}

TEST_F(ClauseUnit, RecordTimeIsTheDurationsCutAt190) {
  // The limit applies to the sum, not to one clause: 100.5 + 95.7 is 196.2 and becomes 190, while
  // 2.5 + 3.4 stays under it and only loses its fraction.
  struct Case {
    const char* a;
    const char* b;
    const char* expected;
  } cases[] = {{"100.5", "95.7", "190"}, {"2.5", "3.4", "5"}, {"0", "0", "0"}};
  for (const Case& c : cases) {
    // The durations are held as text because they are spliced into the JSON as bare numbers.
    Texts(std::string(R"({"id":1,"content":"a","duration":)") + c.a + R"(},{"id":2,"content":"b","duration":)" + c.b +
          "}");
    EXPECT_EQ(Var(Exercise("clause_unit.tpl", "reading_ifm.tpl", "unitId=4&unitType=1"), "RECORD_TIME"), c.expected)
        << c.a << " + " << c.b;
  }
}

TEST_F(ClauseUnit, AFailedRequestEmptiesTheUnitsList) {
  Texts(kTwoClauses);
  Exercise("clause_unit.tpl", "reading_ifm.tpl", "unitId=300&unitType=1");
  // The list must be filled first, or the empty list checked below would prove nothing about
  // clearing.
  ASSERT_EQ(runner::UnitContentList(300, 1).size(), 3u);
  // The refused reply carries a usable text list on purpose: the non-zero code alone must make the
  // page drop it. The malformed one breaks off after its first member.
  struct Case {
    const char* name;
    std::string body;
  } cases[] = {{"refused", R"({"code":1,"data":{"textList":[{"id":1,"content":"x"}]}})"}, {"malformed", "{\"code\":0,"}};
  for (const Case& c : cases) {
    service_.SetReplyBody(kTexts, c.body);
    const auto page = Exercise("clause_unit.tpl", "reading_ifm.tpl", "unitId=300&unitType=1");
    // The page data is written even after a failure, as valid JSON with an empty item array and
    // without a unit id.
    EXPECT_EQ(Data("LIST_XMLDATA471"), R"({"xml":{"items":[]}})") << c.name;
    EXPECT_EQ(Var(page, "LESSON_NO"), "") << c.name;
    EXPECT_EQ(Var(page, "UNIT_NAME_JSON"), "{}") << c.name;
    EXPECT_EQ(Rows(page, "CLAUSE_INFO").Size(), 0u) << c.name;
    EXPECT_TRUE(runner::UnitContentList(300, 1).empty()) << c.name;
  }
  // Unit id 0 is not stored.
  Texts(kTwoClauses);
  Exercise("clause_unit.tpl", "reading_ifm.tpl", "unitId=0&unitType=1");
  // The reply is a good one here, so the empty list is due to the id alone.
  EXPECT_TRUE(runner::UnitContentList(0, 1).empty());
}

// A reply that comes after the request's 20 seconds is a failed request.
TEST_F(ClauseUnit, AReplyPastTheTimeOutEmptiesTheUnitsList) {
  Texts(kTwoClauses);
  Exercise("clause_unit.tpl", "recite_ifm.tpl", "unitId=300&unitType=1");
  ASSERT_EQ(runner::UnitContentList(300, 1).size(), 3u);
  // One second over the limit of 20 seconds; the reply body is still the good one set above, so
  // only the delay can make the request fail.
  service_.SetSlowMs(21000);
  service_.SetFailure(kTexts, school_service::Failure::kSlow);
  const auto page = Exercise("clause_unit.tpl", "recite_ifm.tpl", "unitId=300&unitType=1");
  service_.SetFailure(kTexts, school_service::Failure::kNone);
  EXPECT_EQ(Rows(page, "CLAUSE_INFO").Size(), 0u);
  EXPECT_EQ(Var(page, "LESSON_NO"), "");
  EXPECT_TRUE(runner::UnitContentList(300, 1).empty());
}

TEST_F(ClauseUnit, ATaskPageReadsItsUploadFlagAndStoredResult) {
  // The two results of unit 300 differ in their action type, 1 for the reading page and 2 for the
  // recite page. The third belongs to unit 301 and must not be picked up.
  Sql(TaskRow(12, "Y") + ResultRow("u-read", 12, 300, 1, 1, 81.5) + ResultRow("u-recite", 12, 300, 1, 2, 64) +
      ResultRow("other-unit", 12, 301, 1, 1, 10));
  // Unit 300 stands between 7 and 9, so it has a neighbour on both sides; the task cases must hide
  // the link all the same.
  runner::SetLessonPartListJson(
      R"({"data":[{"unitId":7,"unitType":1},{"unitId":300,"unitType":1},{"unitId":9,"unitType":1}]})");
  // The task's flag "Y" gives "Y", but free use turns it to "N" unless uploadFile=1 is passed as
  // well. Without objId the upload parameter has no effect and no result is looked up, so the
  // score is 0. Free use with an objId still finds the stored score.
  struct Case {
    const char* page;
    const char* query;
    const char* sendwav, *score, *uuid, *pre;
  } cases[] = {
      {"reading_ifm.tpl", "objId=12&unitId=300&unitType=1", "Y", "81.5", "u-read", "go_hidden"},
      {"recite_ifm.tpl", "objId=12&unitId=300&unitType=1", "Y", "64", "u-recite", "go_hidden"},
      {"reading_ifm.tpl", "objId=12&unitId=300&unitType=1&readUsetype=1", "N", "81.5", "u-read", "go_hidden"},
      {"reading_ifm.tpl", "objId=12&unitId=300&unitType=1&readUsetype=1&uploadFile=1", "Y", "81.5", "u-read",
       "go_hidden"},
      {"reading_ifm.tpl", "unitId=300&unitType=1&uploadFile=1", "N", "0", "", ""},
  };
  for (const Case& c : cases) {
    const auto page = Exercise("clause_unit.tpl", c.page, c.query);
    EXPECT_EQ(Var(page, "OBJ_UNIT_SENDWAV"), c.sendwav) << c.query;
    EXPECT_EQ(Var(page, "RESULT_SCORE"), c.score) << c.query;
    EXPECT_EQ(Var(page, "RESULT_UUID"), c.uuid) << c.query;
    EXPECT_EQ(Var(page, "PRE_GO_HIDDEN"), c.pre) << c.query;
  }
  // The same unit outside a task: now the links lead to the units around it in the part list.
  const auto free = Exercise("clause_unit.tpl", "reading_ifm.tpl", "unitId=300&unitType=1");
  EXPECT_EQ(Var(free, "PRE_GO_UNITID"), "7");
  EXPECT_EQ(Var(free, "NEXT_GO_UNITID"), "9");
  EXPECT_EQ(Var(free, "NEXT_GO_HIDDEN"), "");
}

// The search goes by list order within one type, and 0 means no neighbour. Type 0 has the units 7,
// 8 and 11, so unit 8 gets 7 and 11. A unit that is not found, such as 10, gets the last unit of
// the type as its predecessor and no successor; unit 8 asked for as type 1 likewise gets 9 and 0.
TEST(UnitSteps, NeighboursAreTheUnitsOfTheTypeAroundTheCurrentOne) {
  const std::string parts =
      R"({"data":[{"unitId":7,"unitType":0},{"unitId":9,"unitType":1},{"unitId":8,"unitType":0},)"
      R"({"unitId":11,"unitType":0}]})";
  struct Case {
    std::string json;
    int type, unit, prev, next;
  } cases[] = {
      {parts, 0, 8, 7, 11}, {parts, 0, 10, 11, 0}, {parts, 0, 7, 0, 8},  {parts, 1, 9, 0, 0},
      {parts, 1, 8, 9, 0},  {"not json", 0, 8, 0, 0}, {R"({"data":{}})", 0, 8, 0, 0}, {"[]", 0, 8, 0, 0},
      {R"({"data":[{"unitId":"x"},5,{"unitId":3,"unitType":0}]})", 0, 3, 0, 0},
  };
  for (const Case& c : cases) {
    // Text that is no JSON, or JSON of another shape, gives 0 on both sides. In the last case the
    // element with a text id and the bare number are passed over and do not count as neighbours of
    // unit 3.
    const exercises::Neighbours n = exercises::UnitNeighbours(c.json, c.type, c.unit);
    EXPECT_EQ(n.prev, c.prev) << c.json << " " << c.unit;
    EXPECT_EQ(n.next, c.next) << c.json << " " << c.unit;
  }
}

// Evaluation threads read copies of a unit's list while pages replace it.
TEST_F(ClauseUnit, ReadersKeepTheirCopiesWhileTheListIsReplaced) {
  std::atomic<bool> stop{false};
  // Readers only count mismatches here; the expectation is made once, after they have ended.
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        const std::vector<LessonUnitText> copy = runner::UnitContentList(5, 1);
        // The writer's lists begin with an id of round * 10, which ends in 0, so a first id of 39
        // can only come from a rendered page.
        if (!copy.empty() && copy[0].id == 39) {  // the rendered page's list
          if (copy.size() != 3 || copy[0].evalContent != "how are you") bad++;
          continue;
        }
        // A list from one round shares the quotient id / 10: round 12 has 12 % 7 = 5 entries with
        // the ids 120 to 124. A copy mixed from two rounds would show two quotients, and a
        // half-written entry a text that does not match its id.
        for (const LessonUnitText& e : copy)
          if (e.evalContent != "text " + std::to_string(e.id) || e.id / 10 != copy[0].id / 10) bad++;
      }
    });
  }
  Texts(kTwoClauses);
  for (int round = 0; round < 300; ++round) {
    // Six of the 300 rounds also replace the list through a page render, the way it happens in
    // use.
    if (round % 50 == 0) Exercise("clause_unit.tpl", "reading_ifm.tpl", "unitId=5&unitType=1");
    // Sizes run from 0 to 6, so the readers meet empty lists as well as growing and shrinking
    // ones.
    std::vector<LessonUnitText> list(size_t(round % 7));
    for (size_t i = 0; i < list.size(); ++i) {
      list[i].id = round * 10 + int(i);
      list[i].evalContent = "text " + std::to_string(list[i].id);
    }
    runner::SetUnitContentList(5, 1, std::move(list));
  }
  // The threads use locals of this test by reference, so they must be joined before it returns,
  // and the count is final only then.
  stop = true;
  for (std::thread& r : readers) r.join();
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
}  // namespace exercise_test
