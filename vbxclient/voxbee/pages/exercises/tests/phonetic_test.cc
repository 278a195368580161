/*
 * Tests the phonetic practice pages, which draw on two separate sources. Catalogue rows in the
 * user's database give a unit its neighbours, and a list.xml in the unit's folder, named by type
 * and then unit, gives the words. The navigation test therefore writes no word file, and the word
 * tests seed no catalogue. Stored page data sits under one fixed key for every unit, so a test has
 * to read it before it renders the next unit.
 */
#include <gtest/gtest.h>

#include "vbxclient/voxbee/pages/exercises/tests/exercise_fixture.h"
#include "vbxclient/voxbee/runner/databases.h"

namespace exercise_test {
namespace {

// Unit() renders the page of a whole unit and Word() that of a single word. Both use the same
// fixture template, and the name it is copied to selects the handler.
class Phonetic : public ExerciseTest {
 protected:
  rapidjson::Document Unit(const std::string& query) { return Exercise("words.tpl", "pop_phonetic_ifm.tpl", query); }
  rapidjson::Document Word(const std::string& query) {
    return Exercise("words.tpl", "pop_phonetic_level2_ifm.tpl", query);
  }
  // Book 3: lesson 40 with the units (10,0) (11,1) (12,0) (13,0), lesson 41 with (20,0) (21,0).
  void Catalog() {
    // The lesson list is JSON text inside one column. Book 4 has a usable list but is marked as
    // deleted, so only the mark can hide its links; book 5 holds an object where the list should
    // be an array.
    Sql("INSERT INTO vbx_phoneticcatalog(bookId,bookName,lessonList,isDel) VALUES(3,'P','[{\"lessonId\":40,"
        "\"unitList\":[{\"unitId\":10,\"unitType\":0},{\"unitId\":11,\"unitType\":1},{\"unitId\":12,\"unitType\":0},"
        "{\"unitId\":13,\"unitType\":0}]},{\"lessonId\":41,\"unitList\":[{\"unitId\":20,\"unitType\":0},"
        "{\"unitId\":21,\"unitType\":0}]}]',0);"
        "INSERT INTO vbx_phoneticcatalog(bookId,bookName,lessonList,isDel) VALUES(4,'D','[{\"lessonId\":40,"
        "\"unitList\":[{\"unitId\":10,\"unitType\":0},{\"unitId\":12,\"unitType\":0}]}]',1);"
        "INSERT INTO vbx_phoneticcatalog(bookId,bookName,lessonList,isDel) VALUES(5,'B','{\"lessonId\":40}',0);");
  }
};

// Three words; the second without a phonogram.
constexpr char kWords[] =
    "<xml><lessonNo>L2</lessonNo><lessonName>音标</lessonName><unitName>Unit &amp; 1</unitName>"
    "<data>d \"q\"</data><items>"
    "<item><itemId>5</itemId><content>aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa</content><phonogram>/ˌæb/</phonogram>"
    "<annotate>甲</annotate><playUrl>a.mp3</playUrl></item>"
    "<item><itemId>6</itemId><content>aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa</content><phonogram>null</phonogram>"
    "<annotate>乙</annotate><playUrl>b/b.mp3</playUrl></item>"
    "<item><itemId>7</itemId><content>c</content><phonogram>无</phonogram><playUrl>c.mp3</playUrl></item>"
    "</items></xml>";

TEST_F(Phonetic, FreePracticeOffersTheNeighbouringPhoneticUnitsOfTheLesson) {
  Catalog();
  // Lesson 40 has the phonetic units 10, 12 and 13, as unit 11 is of type 1 and is skipped. Unit
  // 12 thus gets 10 and 13. Unit 99 is never met, so the last unit seen, 13, becomes its
  // predecessor and nothing follows. A missing lesson id falls back to the first lesson, but an
  // unknown one, 42, gives no links. No neighbour means the id 0 and a hidden link.
  struct Case {
    const char* query;
    const char* pre_hidden;
    const char* pre;
    const char* next_hidden;
    const char* next;
  } cases[] = {
      {"bookId=3&lessonId=40&unitId=12", "", "10", "", "13"},
      {"bookId=3&lessonId=40&unitId=10", "go_hidden", "0", "", "12"},
      {"bookId=3&lessonId=40&unitId=13", "", "12", "go_hidden", "0"},
      {"bookId=3&lessonId=40&unitId=99", "", "13", "go_hidden", "0"},  // not in the list
      {"bookId=3&lessonId=40&unitId=11", "", "13", "go_hidden", "0"},  // not a phonetic unit
      {"bookId=3&unitId=12", "", "10", "", "13"},                      // lesson 0: the first lesson
      {"bookId=3&lessonId=41&unitId=20", "go_hidden", "0", "", "21"},
      {"bookId=3&lessonId=42&unitId=12", "go_hidden", "0", "go_hidden", "0"},
      {"bookId=4&lessonId=40&unitId=12", "go_hidden", "0", "go_hidden", "0"},  // deleted book
      {"bookId=5&lessonId=40&unitId=12", "go_hidden", "0", "go_hidden", "0"},  // not an array
      {"bookId=0&lessonId=40&unitId=12", "go_hidden", "0", "go_hidden", "0"},
      {"objId=7&bookId=3&lessonId=40&unitId=12", "go_hidden", "0", "go_hidden", "0"},  // a task
  };
  for (const Case& c : cases) {
    const auto page = Unit(c.query);
    EXPECT_EQ(Var(page, "PRE_GO_HIDDEN"), c.pre_hidden) << c.query;
    EXPECT_EQ(Var(page, "PRE_GO_UNITID"), c.pre) << c.query;
    EXPECT_EQ(Var(page, "NEXT_GO_HIDDEN"), c.next_hidden) << c.query;
    EXPECT_EQ(Var(page, "NEXT_GO_UNITID"), c.next) << c.query;
    EXPECT_EQ(Var(page, "OBJ_UNIT_SENDWAV"), "N") << c.query;
  }
  // A database error while the catalog is read gives a blank page; elsewhere it is ignored.
  Sql("DROP TABLE vbx_phoneticcatalog; DROP TABLE vbx_tasklist;");
  // With the tables gone and throwing switched on, a read of either table raises an error.
  runner::UserDatabase()->setThrowing(true);
  // Renders directly instead of through Unit(), because the expected result is an empty string and
  // not a page that could be parsed. The template is still in place from the loop above.
  EXPECT_EQ(RenderPageHandler(path::FsPath::FromSystem(app_ / "web/pop_phonetic_ifm.tpl"), "bookId=3&unitId=12"), "");
  // With an objId the catalogue is not read; the failed read of the task table only leaves the
  // upload flag at "N".
  EXPECT_EQ(Var(Unit("objId=7&bookId=3&unitId=12"), "OBJ_UNIT_SENDWAV"), "N");
  runner::UserDatabase()->setThrowing(false);
}

TEST_F(Phonetic, ATaskShowsItsUploadFlagAndStoredScore) {
  // The flag counts only as a capital "Y", so task 8 with "y" must give "N". Of the two results
  // for task 7 the one with action type 1 is wanted, 87.5, and not the 60 stored under type 2.
  Sql(TaskRow(7, "Y") + TaskRow(8, "y") + ResultRow("u1", 7, 12, 3, 1, 87.5) + ResultRow("u2", 7, 12, 3, 2, 60));
  auto page = Unit("objId=7&unitId=12&unitType=3&evalState=0");
  EXPECT_EQ(Var(page, "OBJ_UNIT_SENDWAV"), "Y");
  EXPECT_EQ(Var(page, "RESULT_SCORE"), "87.5");
  EXPECT_EQ(Var(page, "RESULT_UUID"), "u1");
  EXPECT_EQ(Var(page, "EVAL_STATE"), "0");
  EXPECT_EQ(Var(page, "SHOW_ANIMAL"), "0");
  page = Unit("objId=8&unitId=12&unitType=3");
  EXPECT_EQ(Var(page, "OBJ_UNIT_SENDWAV"), "N");
  EXPECT_EQ(Var(page, "RESULT_SCORE"), "0");
  // Without the parameter the state is 1; the 0 passed for the first page was kept as it stood.
  EXPECT_EQ(Var(page, "EVAL_STATE"), "1");
  // Free practice reads neither table.
  page = Unit("unitId=12&unitType=3");
  EXPECT_EQ(Var(page, "RESULT_SCORE"), "0");
  EXPECT_EQ(Var(page, "RESULT_UUID"), "");
  EXPECT_EQ(Var(page, "LIST_XMLDATA"), "{}");  // no unit folder
  EXPECT_EQ(Var(page, "DISP_TITLE"), "");
  EXPECT_EQ(Rows(page, "WORD_INFO").Size(), 0u);
}

TEST_F(Phonetic, TheUnitsWordsAsRowsAndPageData) {
  // This grade name turns SHOW_ANIMAL on; the task test, which sets no grade, gets "0".
  SetCurUserGradeName("三年级");
  Write("unit_zip_dl/5/12/list.xml", kWords);
  const auto page = Unit("unitId=12&unitType=5&objId=&bookId=1&lessonId=2");
  EXPECT_EQ(Var(page, "SHOW_ANIMAL"), "1");
  // Put together as number, hyphen, lesson name and the unit name in brackets, with the XML entity
  // already turned back into a plain ampersand.
  EXPECT_EQ(Var(page, "DISP_TITLE"), "L2-音标 [Unit & 1]");
  EXPECT_EQ(Var(page, "LIST_XMLDATA"), "LIST_XMLDATA353");
  EXPECT_EQ(Var(page, "LESSON_ID"), "2");
  const std::string data = Data("LIST_XMLDATA353");
  // Each play address is the file's own path behind the unit's folder, so "b/b.mp3" keeps its
  // subfolder. The quotes in the data text are escaped again for JSON.
  EXPECT_EQ(data,
            R"({"xml":{"unitId":12,"data":"d \"q\"","items":[)"
            R"({"itemId":5,"playUrl":"../unit_zip_dl/5/12/a.mp3","itemWavUrl":"","itemScore":0.0},)"
            R"({"itemId":6,"playUrl":"../unit_zip_dl/5/12/b/b.mp3","itemWavUrl":"","itemScore":0.0},)"
            R"({"itemId":7,"playUrl":"../unit_zip_dl/5/12/c.mp3","itemWavUrl":"","itemScore":0.0}]}})");
  EXPECT_EQ(page_templates::PythonCompact(data), data);
  const auto& rows = Rows(page, "WORD_INFO");
  ASSERT_EQ(rows.Size(), 3u);
  // content of 34 and 35 bytes; a phonogram of 14 bytes ("/ˌæb/" is 7), "null" and "无" cleared.
  const char* expected[][6] = {
      {"5", "/ˌæb/", "甲", "lh_style1", "b_style1", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
      {"6", "", "乙", "lh_style2", "b_style1", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
      {"7", "", "", "lh_style1", "b_style1", "c"},
  };
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(Var(rows[i], "WORD_ID"), expected[i][0]);
    EXPECT_EQ(Var(rows[i], "WORD_PHONOGRAM"), expected[i][1]);
    EXPECT_EQ(Var(rows[i], "WORD_ANNOTATE"), expected[i][2]);
    // The line style changes between 34 and 35 bytes of content: the first word still has
    // lh_style1, the second, one letter longer, has lh_style2.
    EXPECT_EQ(Var(rows[i], "LINE_STYLE"), expected[i][3]);
    EXPECT_EQ(Var(rows[i], "WORD_STYLE"), expected[i][4]);
    EXPECT_EQ(Var(rows[i], "WORD_CONTENT"), expected[i][5]);
  }
  Write("unit_zip_dl/5/13/list.xml", "<xml><items><item><phonogram>/abcdefghijkl/</phonogram></item></items></xml>");
  // Twelve letters and two slashes make 14 bytes and give the second style, whereas the 7 bytes in
  // the first unit gave b_style1.
  EXPECT_EQ(Var(Rows(Unit("unitId=13&unitType=5"), "WORD_INFO")[0], "WORD_STYLE"), "b_style2");
  // No title parts and no items: the data is stored all the same.
  Write("unit_zip_dl/5/14/list.xml", "<xml/>");
  const auto bare = Unit("unitId=14&unitType=5");
  // The fixed characters of the title remain when its parts are empty. This differs from a unit
  // without a folder, where the title is empty and the page data is "{}".
  EXPECT_EQ(Var(bare, "DISP_TITLE"), "- []");
  EXPECT_EQ(Var(bare, "LIST_XMLDATA"), "LIST_XMLDATA353");
  // The file holds no id, so the 14 comes from the query.
  EXPECT_EQ(Data("LIST_XMLDATA353"), R"({"xml":{"unitId":14,"data":"","items":[]}})");
}

// The same unit in UTF-8, in UTF-16 with a byte-order mark and in GBK with its declaration, each
// made by iconv and checked by xmllint.
TEST_F(Phonetic, TheUnitIsReadInEachEncoding) {
  const std::string source = Write("src.xml", std::string("<?xml version=\"1.0\" encoding=\"ENC\"?>") +
                                                  "<xml><lessonNo>1</lessonNo><lessonName>音标</lessonName>"
                                                  "<unitName>单元</unitName><items><item><itemId>3</itemId>"
                                                  "<content>中</content></item></items></xml>");
  // Each encoding has a unit number of its own, so no case can pass by reading the file of
  // another.
  struct Case {
    int unit;
    const char* declared;
    const char* iconv_to;
  } cases[] = {{1, "UTF-8", "UTF-8"}, {2, "UTF-16", "UTF-16"}, {3, "GBK", "GBK"}};
  for (const Case& c : cases) {
    const std::string dir = app_ / ("unit_zip_dl/0/" + std::to_string(c.unit));
    std::filesystem::create_directories(dir);
    // The declaration is filled in before the conversion, while the text is still UTF-8 and sed
    // can match it. "ok" is printed only if the conversion and xmllint both succeed; a complaint
    // from xmllint lands in the compared output.
    ASSERT_EQ(page_templates::RunCommand("sed 's/ENC/" + std::string(c.declared) + "/' " + source + " | iconv -f UTF-8 -t " +
                                         c.iconv_to + " > " + dir + "/list.xml && xmllint --noout " + dir +
                                         "/list.xml 2>&1 && echo ok"),
              "ok\n")
        << c.declared;
    if (std::string(c.iconv_to) == "UTF-16") {
      // ff fe is the little-endian byte-order mark. The plain target name "UTF-16" leaves mark and
      // byte order to iconv, so the test pins them down before it relies on them.
      ASSERT_EQ(page_templates::RunCommand("head -c 2 " + dir + "/list.xml | od -An -tx1 | tr -d ' \\n'"), "fffe");
    }
    const auto page = Unit("unitType=0&unitId=" + std::to_string(c.unit));
    EXPECT_EQ(Var(page, "DISP_TITLE"), "1-音标 [单元]") << c.declared;
    ASSERT_EQ(Rows(page, "WORD_INFO").Size(), 1u) << c.declared;
    EXPECT_EQ(Var(Rows(page, "WORD_INFO")[0], "WORD_CONTENT"), "中") << c.declared;
  }
}

// The word id is matched as a number, so "06" finds word 6 and is shown as "6". An id that matches
// nothing, "9" or "x", is shown as given, with the last word 7 as its predecessor and no
// successor. No neighbour is -1 here, not the 0 of the unit links.
TEST_F(Phonetic, TheSingleWordWithItsNeighbours) {
  Write("unit_zip_dl/0/12/list.xml", kWords);
  struct Case {
    const char* wid;
    const char* word_id;
    const char* pre_hidden;
    const char* pre;
    const char* next_hidden;
    const char* next;
    const char* phonogram;
  } cases[] = {
      {"6", "6", "", "5", "", "7", ""},
      {"06", "6", "", "5", "", "7", ""},
      {"5", "5", "go_hidden", "-1", "", "6", "/ˌæb/"},
      {"7", "7", "", "6", "go_hidden", "-1", ""},
      {"9", "9", "", "7", "go_hidden", "-1", ""},
      {"x", "x", "", "7", "go_hidden", "-1", ""},
  };
  for (const Case& c : cases) {
    const auto page = Word(std::string("unitId=12&unitType=0&wId=") + c.wid);
    EXPECT_EQ(Var(page, "WORD_ID"), c.word_id) << c.wid;
    EXPECT_EQ(Var(page, "PRE_GO_HIDDEN"), c.pre_hidden) << c.wid;
    EXPECT_EQ(Var(page, "PRE_GO_WORDID"), c.pre) << c.wid;
    EXPECT_EQ(Var(page, "NEXT_GO_HIDDEN"), c.next_hidden) << c.wid;
    EXPECT_EQ(Var(page, "NEXT_GO_WORDID"), c.next) << c.wid;
    // Word 6 has "null" and word 7 "无" as phonogram, and both come out empty; for "9" and "x"
    // there is no word to take one from.
    EXPECT_EQ(Var(page, "WORD_PHONOGRAM"), c.phonogram) << c.wid;
  }
  const auto page = Word("unitId=12&unitType=0&wId=6");
  EXPECT_EQ(Var(page, "WORD_PLAYURL"), "../unit_zip_dl/0/12/b/b.mp3");
  EXPECT_EQ(Var(page, "WORD_ANNOTATE"), "乙");
  // The unit's data text is a plain variable on this page, while the unit page carries it inside
  // the stored page data.
  EXPECT_EQ(Var(page, "XML_DATA"), "d \"q\"");
  // No unit: both links hidden, nothing of the word.
  const auto none = Word("unitId=13&unitType=0&wId=6");
  EXPECT_EQ(Var(none, "PRE_GO_HIDDEN"), "go_hidden");
  EXPECT_EQ(Var(none, "NEXT_GO_WORDID"), "-1");
  EXPECT_EQ(Var(none, "WORD_CONTENT"), "");
}

TEST_F(Phonetic, TheFramePagesHandOnTheirParameters) {
  auto page = Exercise("words.tpl", "pop_phonetic.tpl", "caller=c&unitId=1&unitType=0&objId=2&bookId=3&lessonId=4");
  EXPECT_EQ(Var(page, "EVAL_STATE"), "1");
  EXPECT_EQ(Var(page, "_CALLER_"), "c");
  EXPECT_EQ(Var(page, "LESSON_ID"), "4");
  EXPECT_EQ(Var(page, "OBJ_ID"), "2");
  // Without a query the parameters come out empty, not as 0.
  page = Exercise("words.tpl", "pop_phonetic.tpl");
  for (const char* v : {"_CALLER_", "UNIT_ID", "UNIT_TYPE", "OBJ_ID", "BOOK_ID", "LESSON_ID"}) EXPECT_EQ(Var(page, v), "");
  page = Exercise("words.tpl", "pop_phonetic_level2.tpl", "caller=c&unitId=1&wId=06&evalState=3&bookId=3");
  EXPECT_EQ(Var(page, "EVAL_STATE"), "3");
  // The frame page hands "06" on unchanged; it is the inner page that turns it into "6".
  EXPECT_EQ(Var(page, "WORD_ID"), "06");
  // The query has bookId=3, but the single-word frame does not take it over.
  EXPECT_EQ(Var(page, "BOOK_ID"), "");
}

}  // namespace
}  // namespace exercise_test
