/*
 * Checks how a play list row becomes the JSON entry the page hands to its player. The tests fill
 * the book catalog and the play list tables, load the unit map from that catalog and render the
 * page. They then read the page variables with Var and the stored JSON with Data, since
 * PLAYLIST_DATAS holds just the key of that JSON. The map must be loaded after the catalog is
 * filled and before the page is rendered, because the titles come from it.
 */
#include <gtest/gtest.h>

#include "vbxclient/voxbee/pages/exercises/tests/exercise_fixture.h"
#include "vbxclient/voxbee/runner/play_lists.h"
#include "vbxclient/voxbee/runner/unit_maps.h"

namespace exercise_test {
namespace {

class PlayList : public ExerciseTest {
 protected:
  rapidjson::Document List(const std::string& query) { return Exercise("playlist.tpl", "pop_playlist.tpl", query); }
};

TEST_F(PlayList, TheEntriesOfKnownUnitsWithTheirAudio) {
  // Rows 17, 20 and 21 survive. Units 999 and 104 are absent from the catalog, missing.mp3 has no
  // file, and row 23 belongs to another list.
  Sql("INSERT INTO vbx_bookcatalog(bookId,bookName,isDel,lessonList) VALUES(1,'b',0,'[{\"unitList\":["
      "{\"unitId\":101,\"unitType\":0,\"unitName\":\"Unit 1\",\"content\":\"Hello\"},"
      "{\"unitId\":102,\"unitType\":1,\"unitName\":\"Text\",\"content\":\"Story\"},"
      "{\"unitId\":103,\"unitType\":2,\"unitName\":\"Other\",\"content\":\"\\\"x\\\"\"}]}]');"
      "INSERT INTO vbx_playlist(playListId,playListName) VALUES('p1','Mine'),('it''s','Quoted'),('p3','Empty');"
      "INSERT INTO vbx_playwavlist(_ID,playListId,unitId,type,wavUrl) VALUES"
      "(17,'p1',101,0,'w1.mp3'),(18,'p1',999,0,'w1.mp3'),(19,'p1',101,0,'missing.mp3'),"
      "(20,'p1',102,1,'t/t1.mp3'),(21,'p1',103,2,''),(22,'p1',104,2,'w1.mp3'),(23,'it''s',101,0,'w1.mp3');");
  ASSERT_TRUE(runner::LoadUnitTypeContentMap());
  Write("unit_zip_dl/0/101/w1.mp3", "a");
  Write("unit_zip_dl/1/102/t/t1.mp3", "a");
  Write("unit_zip_dl/2/103/x.mp3", "a");  // the folder of unit 103 exists
  const auto page = List("caller=c&playListId=p1");
  EXPECT_EQ(Var(page, "_CALLER_"), "c");
  EXPECT_EQ(Var(page, "PLAYLIST_ID"), "p1");
  EXPECT_EQ(Var(page, "PLAYLIST_NAME"), "Mine");
  EXPECT_EQ(Var(page, "PLAYLIST_DATAS"), "PLAYLIST_DATAS149");
  const std::string data = Data("PLAYLIST_DATAS149");
  // Type 0 and type 1 titles get a prefix, type 2 none. Row 21 has no sound name, so its address
  // ends at the unit's folder.
  EXPECT_EQ(data, R"([{"title":"[单词]Unit 1-Hello","artist":"","wav":"../unit_zip_dl/0/101/w1.mp3","keyId":"17"},)"
                  R"({"title":"[课文]Text-Story","artist":"","wav":"../unit_zip_dl/1/102/t/t1.mp3","keyId":"20"},)"
                  R"({"title":"Other-\"x\"","artist":"","wav":"../unit_zip_dl/2/103/","keyId":"21"}])");
  EXPECT_EQ(page_templates::PythonCompact(data), data);

  // A quote in the id is matched literally.
  EXPECT_EQ(Var(List("playListId=it's"), "PLAYLIST_NAME"), "Quoted");
  EXPECT_EQ(Data("PLAYLIST_DATAS149"),
            R"([{"title":"[单词]Unit 1-Hello","artist":"","wav":"../unit_zip_dl/0/101/w1.mp3","keyId":"23"}])");
  // An id that is part of a stored one must not match. Pasted raw between SQL quotes, the second
  // would match any list with a non-empty id.
  for (const char* q : {"playListId=it", "playListId=x' OR playListId<>'"})
    EXPECT_EQ(Var(List(q), "PLAYLIST_ID"), "") << q;
  // No entries: the empty array.
  const auto empty = List("playListId=p3");
  EXPECT_EQ(Var(empty, "PLAYLIST_DATAS"), "PLAYLIST_DATAS149");
  EXPECT_EQ(Data("PLAYLIST_DATAS149"), "[]");
  // No id, no list, no user: the caller only.
  for (const char* q : {"caller=k", "caller=k&playListId=zz"}) {
    // An unknown list differs from an empty one: PLAYLIST_DATAS reads empty here instead of naming
    // a key.
    const auto p = List(q);
    EXPECT_EQ(Var(p, "_CALLER_"), "k");
    EXPECT_EQ(Var(p, "PLAYLIST_NAME"), "");
    EXPECT_EQ(Var(p, "PLAYLIST_DATAS"), "");
  }
  // List p1 still exists, so the empty id comes from the missing user alone.
  SetCurUserId(-1);
  EXPECT_EQ(Var(List("caller=k&playListId=p1"), "PLAYLIST_ID"), "");
}

// A sound named in Chinese: kept in the program's GBK form, the page gets its address in UTF-8.
TEST_F(PlayList, AudioNamedInChinese) {
  Sql("INSERT INTO vbx_bookcatalog(bookId,bookName,isDel,lessonList) VALUES(1,'b',0,'[{\"unitList\":["
      "{\"unitId\":101,\"unitType\":0,\"unitName\":\"第一单元\",\"content\":\"你好\"}]}]');"
      "INSERT INTO vbx_playlist(playListId,playListName) VALUES('p1','我的');");
  ASSERT_TRUE(runner::LoadUnitTypeContentMap());
  // The file on disk has the UTF-8 name while the table row gets the GBK one, so finding the sound
  // takes a conversion.
  Write("unit_zip_dl/0/101/声音.mp3", "a");
  ASSERT_TRUE(runner::AddWavToPlayList("p1", 101, 0, codepage::Utf8ToAnsi("声音.mp3")));
  List("playListId=p1");
  // Takes one character, which is the whole id as long as the id has a single digit.
  const std::string id = Select("SELECT _ID FROM vbx_playwavlist;").substr(0, 1);
  EXPECT_EQ(Data("PLAYLIST_DATAS149"), R"([{"title":"[单词]第一单元-你好","artist":"","wav":"../unit_zip_dl/0/101/声音.mp3",)"
                                       R"("keyId":")" + id + R"("}])");
}

}  // namespace
}  // namespace exercise_test
