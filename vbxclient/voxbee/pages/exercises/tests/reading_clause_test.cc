/*
 * Checks the page for a single clause of a stored unit: its text, its recording time and the links
 * to the clauses around it. Store puts a made-up list into the runner under unit 9, type 1, and
 * the page is then asked for a clause by cId, which is compared with datIndex. The list must be
 * stored before the page is rendered, as these tests give the page no other source of clauses.
 */
#include <gtest/gtest.h>

#include "vbxclient/voxbee/pages/exercises/tests/exercise_fixture.h"
#include "vbxclient/voxbee/runner/stores.h"

namespace exercise_test {
namespace {

class ReadingClause : public ExerciseTest {
 protected:
  // Clauses at the positions of their datIndex from `first`, and the closing entry.
  void Store(int first, std::vector<std::string> clauses) {
    std::vector<LessonUnitText> list;
    // Runs one step past the clauses. Three clauses stored from 0 give indexes 0 to 3, where 3 is
    // the closing entry with its text, sound and duration left unset.
    for (size_t i = 0; i <= clauses.size(); ++i) {
      LessonUnitText t;
      t.id = 100 + int(i);
      t.datIndex = first + int(i);
      t.lessonId = 4;
      t.unitName = "Unit \"4\"";
      if (i < clauses.size()) {
        t.content = clauses[i];
        t.evalContent = ToLower(clauses[i]);
        t.audio = "a" + std::to_string(i) + ".mp3";
        // The fraction shows that RECORD_TIME is cut and not rounded: 4.9 is expected as 4.
        t.duration = 4.9;
      }
      list.push_back(t);
    }
    runner::SetUnitContentList(9, 1, list);
  }
  static std::string ToLower(std::string s) {
    // std::tolower is undefined for negative values, so the char goes through unsigned char first.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }
};

TEST_F(ReadingClause, ClausesOfferTheirNeighboursButNeverTheClosingEntry) {
  Store(0, {"Good morning.", "How are you?", "Fine, thanks."});
  struct Case {
    const char* cid;
    const char* id, *pre_hidden, *pre, *next_hidden, *next, *time, *url;
  } cases[] = {
      {"0", "0", "go_hidden", "-1", "", "1", "4", "a0.mp3"},
      {"1", "1", "", "0", "", "2", "4", "a1.mp3"},
      {"2", "2", "", "1", "go_hidden", "-1", "4", "a2.mp3"},
      {"3", "3", "", "2", "go_hidden", "-1", "0", ""},
      {"7", "7", "", "3", "go_hidden", "-1", "3", ""},  // no such clause
  };
  // Clause 2 hides its next link because index 3 is the closing entry. Asked for directly, entry 3
  // is found and has time 0. An unknown id such as 7 gets time 3 and the last index, 3, as its
  // previous one.
  for (const Case& c : cases) {
    const auto page = Exercise("clause.tpl", "reading_level2_ifm.tpl", std::string("unitId=9&unitType=1&cId=") + c.cid);
    EXPECT_EQ(Var(page, "CLAUSE_ID"), c.id) << c.cid;
    EXPECT_EQ(Var(page, "PRE_GO_HIDDEN"), c.pre_hidden) << c.cid;
    EXPECT_EQ(Var(page, "PRE_GO_CLAUSEID"), c.pre) << c.cid;
    EXPECT_EQ(Var(page, "NEXT_GO_HIDDEN"), c.next_hidden) << c.cid;
    EXPECT_EQ(Var(page, "NEXT_GO_CLAUSEID"), c.next) << c.cid;
    EXPECT_EQ(Var(page, "RECORD_TIME"), c.time) << c.cid;
    EXPECT_EQ(Var(page, "CLAUSE_PLAYURL"), c.url) << c.cid;
    EXPECT_EQ(Var(page, "LESSON_NO"), "4") << c.cid;
    EXPECT_EQ(Var(page, "UNIT_NAME_JSON"), "UNIT_NAME_JSON113") << c.cid;
  }
  EXPECT_EQ(Data("UNIT_NAME_JSON113"), R"({"unitName":"Unit \"4\""})");
  const auto question = Exercise("clause.tpl", "reading_level2_ifm.tpl", "unitId=9&unitType=1&cId=1");
  EXPECT_NE(Var(question, "CLAUSE_CONTENT").find("you"), std::string::npos);
}

TEST_F(ReadingClause, AClauseTakesItsOwnReferenceWhateverItsPosition) {
  // Keeps the clause text expected when index and list position agree, to compare with the shifted
  // list below.
  Store(0, {"Good morning.", "How are you?"});
  const std::string at_position = Var(Exercise("clause.tpl", "reading_level2_ifm.tpl", "unitId=9&unitType=1&cId=1"),
                                      "CLAUSE_CONTENT");
  // The same clauses numbered from 5: cId 6 lies past the list's end as a position.
  Store(5, {"Good morning.", "How are you?"});
  // The second list has indexes 5, 6 and 7. Entry 6 sits at position 1, its previous clause is 5,
  // and 7 is the closing entry, so no next one is offered.
  const auto page = Exercise("clause.tpl", "reading_level2_ifm.tpl", "unitId=9&unitType=1&cId=6");
  EXPECT_EQ(Var(page, "CLAUSE_CONTENT"), at_position);
  EXPECT_EQ(Var(page, "PRE_GO_CLAUSEID"), "5");
  EXPECT_EQ(Var(page, "NEXT_GO_HIDDEN"), "go_hidden");
}

TEST_F(ReadingClause, NothingStoredShowsTheQuerysClauseAndHidesBoth) {
  // Unit 77 has no list, so the id, score and state can come from the query alone.
  const auto page = Exercise("clause.tpl", "reading_level2_ifm.tpl", "unitId=77&unitType=1&cId=2&score=9&evalState=4");
  EXPECT_EQ(Var(page, "CLAUSE_ID"), "2");
  EXPECT_EQ(Var(page, "RECORD_TIME"), "3");
  EXPECT_EQ(Var(page, "PRE_GO_CLAUSEID"), "-1");
  EXPECT_EQ(Var(page, "NEXT_GO_CLAUSEID"), "-1");
  EXPECT_EQ(Var(page, "UNIT_NAME_JSON"), "");
  EXPECT_EQ(Var(page, "CLAUSE_CONTENT"), "");
  EXPECT_EQ(Var(page, "STAGESCORE"), "9");
  EXPECT_EQ(Var(page, "EVAL_STATE"), "4");
}

}  // namespace
}  // namespace exercise_test
