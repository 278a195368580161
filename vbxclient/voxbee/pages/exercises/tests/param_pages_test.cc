/*
 * Checks how the exercise frame pages turn their query into template variables, and which of them
 * list the user's play lists. One fixture template is copied under each page's name, so
 * differences between the results come from the page's handler and not from the template. The
 * first test runs a table of pages over one long query with a few parameters added; the second
 * seeds play lists in the user's database and counts the rows.
 */
#include <gtest/gtest.h>

#include "vbxclient/voxbee/pages/exercises/tests/exercise_fixture.h"
#include "vbxclient/voxbee/runner/flags.h"

namespace exercise_test {
namespace {

using ParamPages = ExerciseTest;

// "Unit 1" in Base64.
constexpr char kQuery[] =
    "caller=c&unitId=31&unitType=1&objId=5&bookType=2&bookId=6&lessonId=7&integralType=3x&cId=4&title=a%20b"
    "&actionType=1&uploadFile=1&resUrl=r&serviceUrl=s&score=90&stageId=st&activityId=ac&resGroupId=rg"
    "&name=VW5pdCAx";

// Free use, readUsetype=1, sets the task id and integral type to 0 on pop_reading and recite,
// while reading_level2 and pop_listenandsay keep 5 and 3. With evalState=2 pop_reading still
// reports 0, but recite reports 2. The parameter integralType=3x arrives as 3.
TEST_F(ParamPages, EachPageSetsItsRowsAndFreeUseZeroesTheContext) {
  struct Case {
    const char* page;
    std::string query;
    std::vector<std::pair<const char*, const char*>> vars;
  } cases[] = {
      {"reading.tpl", kQuery,
       {{"EVAL_STATE", "1"}, {"_CALLER_", "c"}, {"UNIT_ID", "31"}, {"OBJ_ID", "5"}, {"BOOK_TYPE", "2"},
        {"INTEGRAL_TYPE", "3"}, {"TITLE", "a b"}, {"UPLOAD_FILE", "1"}, {"SERVICEURL", "s"}, {"STAGESCORE", "90"},
        {"RESGROUP_ID", "rg"}, {"UNIT_NAME", "Unit 1"}, {"UNIT_CONTENT", "VW5pdCAx"}, {"CLAUSE_ID", ""}}},
      {"pop_reading.tpl", std::string(kQuery) + "&readUsetype=1&evalState=2",
       {{"EVAL_STATE", "0"}, {"OBJ_ID", "0"}, {"BOOK_TYPE", "0"}, {"BOOK_ID", "0"}, {"LESSON_ID", "0"},
        {"INTEGRAL_TYPE", "0"}, {"UNIT_ID", "31"}}},
      {"recite.tpl", std::string(kQuery) + "&readUsetype=1&evalState=2",
       {{"EVAL_STATE", "2"}, {"OBJ_ID", "0"}, {"INTEGRAL_TYPE", "0"}, {"UNIT_NAME", "Unit 1"}, {"STAGE_ID", "st"}}},
      {"pop_kydsdictationEx.tpl", std::string(kQuery) + "&evalState=2",
       {{"EVAL_STATE", "2"}, {"OBJ_ID", "5"}, {"ACTION_TYPE", "1"}, {"CLAUSE_ID", ""}}},
      {"reading_level2.tpl", std::string(kQuery) + "&readUsetype=1",
       {{"EVAL_STATE", "1"}, {"OBJ_ID", "5"}, {"INTEGRAL_TYPE", "3"}, {"CLAUSE_ID", "4"}, {"UNIT_NAME", "Unit 1"},
        {"STAGESCORE", "90"}, {"ACTION_TYPE", ""}, {"STAGE_ID", ""}, {"UNIT_CONTENT", ""}}},
      {"pop_listenandsay.tpl", std::string(kQuery) + "&readUsetype=1&evalState=0",
       {{"EVAL_STATE", "0"}, {"_CALLER_", "c"}, {"OBJ_ID", "5"}, {"INTEGRAL_TYPE", "3"}, {"STAGE_ID", "st"},
        {"UNIT_NAME", "Unit 1"}, {"UNIT_CONTENT", "VW5pdCAx"}, {"TITLE", ""}, {"WORD_ID", ""}}},
      {"listenandsay_level2.tpl", std::string(kQuery) + "&wId=06",
       {{"EVAL_STATE", "1"}, {"WORD_ID", "06"}, {"BOOK_ID", "6"}, {"UNIT_NAME", "Unit 1"}, {"STAGESCORE", "90"},
        {"STAGE_ID", ""}, {"UNIT_CONTENT", ""}}},
  };
  for (const Case& c : cases) {
    const auto page = Exercise("params.tpl", c.page, c.query);
    // An empty expected value is a check of its own: the query has cId=4, yet the reading page
    // must leave CLAUSE_ID empty.
    for (const auto& [name, value] : c.vars) EXPECT_EQ(Var(page, name), value) << c.page << " " << name;
  }
  // The real-time evaluation mode without "evalState".
  SetCurUserOrderType(1);
  // Makes sure that the order type has really switched the mode, since the next expectation rests
  // on it.
  ASSERT_TRUE(runner::IsRealTimeEvalMode());
  // Outside this mode a missing evalState gives 1, as the first case of the table shows.
  EXPECT_EQ(Var(Exercise("params.tpl", "dictation.tpl", "unitId=1"), "EVAL_STATE"), "0");
}

TEST_F(ParamPages, TheReadingPageListsThePlayListsOnlyWhenThereAreSome) {
  // Rendered before any insert, so the rows found later can only come from the two seeded lists.
  EXPECT_EQ(Rows(Exercise("params.tpl", "reading.tpl", "unitId=1"), "PLAYLIST_INFO").Size(), 0u);
  Sql("INSERT INTO vbx_playlist(playListId,playListName) VALUES('17','[单词]Unit 1-Hello');"
      "INSERT INTO vbx_playlist(playListId,playListName) VALUES('18','Two');");
  const auto page = Exercise("params.tpl", "reading.tpl", "unitId=1");
  const auto& rows = Rows(page, "PLAYLIST_INFO");
  // Stops the test here if a row is missing, because the lines below index both.
  ASSERT_EQ(rows.Size(), 2u);
  EXPECT_EQ(Var(rows[0], "PLAYLIST_ID"), "17");
  EXPECT_EQ(Var(rows[0], "PLAYLIST_NAME"), "[单词]Unit 1-Hello");
  EXPECT_EQ(Var(rows[1], "PLAYLIST_ID"), "18");
  EXPECT_EQ(Rows(Exercise("params.tpl", "listenandsay.tpl", "unitId=1"), "PLAYLIST_INFO").Size(), 2u);
  // The dictation page has no play lists.
  EXPECT_EQ(Rows(Exercise("params.tpl", "dictation.tpl", "unitId=1"), "PLAYLIST_INFO").Size(), 0u);
}

}  // namespace
}  // namespace exercise_test
