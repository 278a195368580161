#include <gtest/gtest.h>

#include <string>

#include "vbxclient/voxbee/pages/catalogs/tests/catalog_fixture.h"

namespace {

using catalog_test::CatalogTest;
using page_templates::Rows;
using page_templates::Var;

class RightPlaylist : public CatalogTest {
 protected:
  // "id:name" of each row, joined by ","; then whether the loop was set.
  std::string Lists(const std::string& query = "") {
    const rapidjson::Document page = Page("right_playlist.tpl", "right_playlist.tpl", query);
    std::string out;
    for (const rapidjson::Value& r : Rows(page, "PLAYLIST_INFO").GetArray())
      out += Var(r, "PLAYLIST_ID") + ":" + Var(r, "PLAYLIST_NAME") + ",";
    return out + Var(page, "PLAYLIST_INFO_SET");
  }
};

TEST_F(RightPlaylist, EveryListInTableOrder) {
  EXPECT_EQ(Lists(), "<absent>");  // an empty table: no loop
  Sql("INSERT INTO vbx_playlist (playListId, playListName) VALUES ('p9', 'Zoo'), ('p2', ''), ('p5', 'A & B');");
  ASSERT_EQ(Select("SELECT playListId FROM vbx_playlist;"), "p9\np2\np5\n");
  const std::string all = "p9:Zoo,p2:,p5:A & B,1";
  EXPECT_EQ(Lists(), all);
  EXPECT_EQ(Lists("caller=x&unitId=4"), all);  // the query changes nothing
}

// A column the table lacks reads as empty (the database layer raises nothing); no table: no loop.
TEST_F(RightPlaylist, ATableLackingAColumnOrNoTable) {
  Sql("DROP TABLE vbx_playlist; CREATE TABLE vbx_playlist (_id INTEGER PRIMARY KEY, playListId TEXT);"
      "INSERT INTO vbx_playlist (playListId) VALUES ('p1');");
  const std::string html = Html("right_playlist.tpl", "right_playlist.tpl");
  EXPECT_NE(html.find("</body>"), std::string::npos);
  EXPECT_EQ(Lists(), "p1:,1");
  Sql("DROP TABLE vbx_playlist;");
  EXPECT_EQ(Lists(), "<absent>");
}

}  // namespace
