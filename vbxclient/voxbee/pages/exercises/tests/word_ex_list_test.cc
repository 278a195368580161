/*
 * Checks which start page the word exercise list opens for a book, lesson and unit. The catalog is
 * seeded into the system database by the sqlite3 command line tool, and marker files named __vbx__
 * stand for unpacked packages. INDEX_URL must lead to index.html in the package's folder when the
 * marker is there, and to about:blank otherwise.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/path/path.h"
#include "vbxclient/voxbee/pages/exercises/tests/exercise_fixture.h"
#include "vbxclient/voxbee/runner/databases.h"

namespace exercise_test {
namespace {

using WordExList = ExerciseTest;

TEST_F(WordExList, TheStartPageOfAPreparedUnitOrBlank) {
  ASSERT_TRUE(runner::SysDatabase()->isOpen());
  // Unit 1 appears twice in the first lesson and lesson 1 appears twice in the book, so the lookup
  // has to settle on the first of each. The spellings .zip, .ZIP and .Zip test which suffixes are
  // cut from the folder name: the mixed one stays.
  const std::string lessons =
      R"([{"lessonNo":1,"unitList":[{"unitNo":1,"zipFile":"a/b.zip"},{"unitNo":2,"zipFile":"A.ZIP"},)"
      R"({"unitNo":3,"zipFile":"x/a.Zip"},{"unitNo":4,"zipFile":"abcd"},{"unitNo":5,"zipFile":"n/ready.zip"},)"
      R"({"unitNo":6,"zipFile":"../outside.zip"},{"unitNo":7,"zipFile":"/tmp/abs.zip"},{"unitNo":8,"zipFile":9},)"
      R"({"unitNo":1,"zipFile":"second/one.zip"}]},{"lessonNo":1,"unitList":[{"unitNo":1,"zipFile":"c/d.zip"}]}])";
  const std::string statements =
      "INSERT INTO vbx_wordExBookCatalog(bookId,bookName,lessonList) VALUES(3,'B','" + lessons + "');"
      "INSERT INTO vbx_wordExBookCatalog(bookId,bookName,lessonList) VALUES(4,'C','not json');";
  const std::string file = app_ / "sys_seed.sql";
  // The temporary stream is closed at the end of this statement, so the text is on disk before
  // sqlite3 reads it.
  std::ofstream(file) << statements;
  // The output is exactly "0" and a newline only when sqlite3 printed nothing, errors included,
  // and its exit status was 0.
  ASSERT_EQ(page_templates::RunCommand("sqlite3 " + std::string(app_ / "sys.db") + " < " + file + " 2>&1; echo $?"), "0\n");
  // Some markers lie where a wrong lookup would end: the later duplicates, the folder outside
  // unit_zip_dl and a folder named after the number 9. A wrong choice then shows up as a wrong
  // address. Unit 5 gets no marker.
  for (const char* marker : {"unit_zip_dl/a/b/__vbx__", "unit_zip_dl/A/__vbx__", "unit_zip_dl/x/a.Zip/__vbx__",
                             "unit_zip_dl/abcd/__vbx__", "unit_zip_dl/second/one/__vbx__", "unit_zip_dl/c/d/__vbx__",
                             "outside/__vbx__", "unit_zip_dl/9/__vbx__"})
    Write(marker, "");
  struct Case {
    const char* query;
    const char* url;
  } cases[] = {
      {"bookId=3&lessonId=1&unitId=1", "../unit_zip_dl/a/b/index.html"},  // the first of equal units and lessons
      {"bookId=3&lessonId=1&unitId=2", "../unit_zip_dl/A/index.html"},
      {"bookId=3&lessonId=1&unitId=3", "../unit_zip_dl/x/a.Zip/index.html"},
      {"bookId=3&lessonId=1&unitId=4", "../unit_zip_dl/abcd/index.html"},
      {"bookId=3&lessonId=1&unitId=5", "about:blank"},  // not prepared
      {"bookId=3&lessonId=1&unitId=6", "about:blank"},  // leaves the package folder
      {"bookId=3&lessonId=1&unitId=7", "about:blank"},
      {"bookId=3&lessonId=1&unitId=8", "about:blank"},  // not a text
      {"bookId=3&lessonId=2&unitId=1", "about:blank"},
      {"bookId=4&lessonId=1&unitId=1", "about:blank"},
      {"bookId=5&lessonId=1&unitId=1", "about:blank"},
      {"", "about:blank"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Var(Exercise("wordexlist.tpl", "wordexlist.tpl", c.query), "INDEX_URL"), c.url) << c.query;
}

// An application folder the system names with characters GBK lacks, and beside it the folder its
// GBK text would name: a unit counts as prepared only by the marker in the runner's own folder.
TEST_F(WordExList, APreparedUnitIsLookedForInTheRunnersOwnFolder) {
  ASSERT_TRUE(runner::SysDatabase()->isOpen());
  const std::string file = app_ / "sys_seed.sql";
  std::ofstream(file) << "INSERT INTO vbx_wordExBookCatalog(bookId,bookName,lessonList) VALUES(3,'B',"
                         "'[{\"lessonNo\":1,\"unitList\":[{\"unitNo\":1,\"zipFile\":\"a/b.zip\"}]}]');";
  ASSERT_EQ(page_templates::RunCommand("sqlite3 " + std::string(app_ / "sys.db") + " < " + file + " 2>&1; echo $?"),
            "0\n");
  // The literal is split before "bungen" because b is a hex digit and would be read as part of the
  // escape before it.
  const std::filesystem::path folders[] = {std::filesystem::path(app_ / "J\xC3\xB6rg \xC3\x9C"
                                                                        "bungen") /
                                               "\xE5\xAD\xA6\xE6\xA0\xA1\xE4\xB6\xAE",
                                           std::filesystem::path(app_ / "J?rg ?bungen") / "\xE5\xAD\xA6\xE6\xA0\xA1?"};
  // The marker goes into the first folder alone; the second exists but stays empty.
  std::filesystem::create_directories(folders[0] / "unit_zip_dl/a/b");
  std::ofstream(folders[0] / "unit_zip_dl/a/b/__vbx__") << "";
  std::filesystem::create_directories(folders[1]);
  const char* const urls[] = {"../unit_zip_dl/a/b/index.html", "about:blank"};
  // Returning to folder 0 shows that the answer follows the folder set last and is not kept from
  // an earlier call.
  for (int i : {0, 1, 0}) {
    SetAppFolder(path::FsPath::FromSystem(folders[i].string()));
    EXPECT_EQ(Var(Exercise("wordexlist.tpl", "wordexlist.tpl", "bookId=3&lessonId=1&unitId=1"), "INDEX_URL"), urls[i])
        << folders[i];
  }
}

}  // namespace
}  // namespace exercise_test
