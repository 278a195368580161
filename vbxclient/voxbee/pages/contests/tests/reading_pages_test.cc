/*
 * Checks the outer reading pages, which pass the query on to what they embed and, in the plain
 * variants, list the user's play lists. One template serves four page names, and the name decides
 * whether fileId and cId are handed on or the play lists are filled.
 */
#include <gtest/gtest.h>

#include <string>

#include "vbxclient/voxbee/pages/contests/tests/contest_fixture.h"

namespace {

using contest_test::ContestTest;
using contest_test::Rows;
using contest_test::Var;

class ReadingPages : public ContestTest {
 protected:
  static std::string Context(const rapidjson::Value& page) {
    std::string out;
    for (const char* n : {"_CALLER_", "FILE_ID", "CLAUSE_ID", "STAGE_ID", "ACTIVITY_ID", "RESGROUP_ID", "RES_ID",
                          "UPLOAD_AUDIO", "SHOW_SCORE"})
      out += Var(page, n) + "|";
    return out;
  }
  static std::string Lists(const rapidjson::Value& page) {
    std::string out;
    for (const rapidjson::Value& r : Rows(page, "PLAYLIST_INFO").GetArray())
      out += (out.empty() ? "" : ",") + Var(r, "PLAYLIST_ID") + ":" + Var(r, "PLAYLIST_NAME");
    return out + "/" + Var(page, "PLAYLIST_INFO_SET");
  }
};

TEST_F(ReadingPages, ContextHandedOnAndThePlayLists) {
  // Of a repeated parameter the first counts, and it stays percent-encoded. Ids are kept as text,
  // so "05" keeps its zero, while the two switches become numbers: "1x" gives 1 and "yes" gives 0.
  const std::string query = "caller=a%20b&caller=x&fileId=8812&cId=05&stageId=3&activityId=12&resGroupId=2&resId=40"
                            "&uploadAudio=1x&showScore=yes";
  struct Case {
    const char* page;
    const char* context;
    const char* lists;
  } cases[] = {
      {"pop_kydsreading.tpl", "a%20b|||3|12|2|40|1|0|", "p9:Zoo,p2:/1"},
      {"kydsreading.tpl", "a%20b|||3|12|2|40|1|0|", "p9:Zoo,p2:/1"},
      {"pop_kydsreading_level2.tpl", "a%20b|8812|05|3|12|2|40|1|0|", "/<absent>"},
      {"kydsreading_level2.tpl", "a%20b|8812|05|3|12|2|40|1|0|", "/<absent>"},
  };
  // The lists are expected in the order of insertion, p9 before p2, and one with an empty name is
  // still shown.
  Sql("INSERT INTO vbx_playlist (playListId, playListName) VALUES ('p9', 'Zoo'), ('p2', '');");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    const rapidjson::Document page = Page("reading.tpl", c.page, query);
    EXPECT_EQ(Context(page), c.context);
    EXPECT_EQ(Lists(page), c.lists);
  }
  // No parameters; no play list leaves the loop unset.
  Sql("DELETE FROM vbx_playlist;");
  const rapidjson::Document page = Page("reading.tpl", "pop_kydsreading.tpl", "");
  // Seven text fields stay empty and only the two switches fall back to 0.
  EXPECT_EQ(Context(page), "|||||||0|0|");
  EXPECT_EQ(Lists(page), "/<absent>");
  SetCurUserId(-1);
  EXPECT_EQ(Lists(Page("reading.tpl", "pop_kydsreading.tpl", "")), "/<absent>");
}

}  // namespace
