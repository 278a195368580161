/*
 * Checks how a runner stores and reads a user's current textbook, word-exercise, phonics and
 * exercise books. The fixture logs user 5 in, and the tests then drive the runner's setters and
 * getters while writing or reading the rows of vbx_user and vbx_user_ext directly. Two catalogs
 * steer the results: vbx_wordExBookCatalog in the system database and vbx_bookcatalog in the user
 * database. The textbook and the word-exercise book can fill in for each other, so a set or a get
 * of one may depend on the stored value of the other.
 */
#include <string>

#include "vbxclient/voxbee/runner/tests/page_ops_fixture.h"

namespace runner_test {
namespace {

class BooksTest : public PageOpsTest {
 protected:
  void SetUp() override {
    PageOpsTest::SetUp();
    Login(5);
  }
  void ListWordExBook(int id) {
    Sys("INSERT INTO vbx_wordExBookCatalog (bookId, bookName) VALUES (" + std::to_string(id) + ", 'w')");
  }
  void ListTextbook(int id, int is_del) {
    User("INSERT INTO vbx_bookcatalog (bookId, bookName, isDel) VALUES (" + std::to_string(id) + ", 'b', " +
         std::to_string(is_del) + ")");
  }
  // Reads the stored column past the runner's getters. SQL NULL comes back as the text NULL, which
  // keeps it apart from an empty string.
  std::string UserCol(const std::string& column) {
    return SysValue("SELECT ifnull(" + column + ", 'NULL') FROM vbx_user WHERE userId = 5");
  }
  std::string ExtCol(const std::string& column) {
    return SysValue("SELECT ifnull(" + column + ", 'NULL') FROM vbx_user_ext WHERE userId = 5");
  }
};

TEST_F(BooksTest, LoginRowsGiveNoBooksAndKeepTheCallersTexts) {
  EXPECT_EQ(runner_.GetUserCurBook(), 0);
  EXPECT_EQ(runner_.GetUserCurBookExt(), 0);
  EXPECT_EQ(runner_.GetUserCurBookPhonics(), 0);
  EXPECT_EQ(runner_.GetUserCurBookExercise(), 0);
  EXPECT_EQ(runner_.GetUserCurBookName(), "");
  // The texts are in-out parameters: with no book stored the getters return 0 and must not write
  // to them, so a caller's default survives.
  std::string name = "keep", pic = "keep too";
  EXPECT_EQ(runner_.GetUserCurBookNameExt(name), 0);
  EXPECT_EQ(runner_.GetUserCurBookPhonicsInfo(name, pic), 0);
  EXPECT_EQ(runner_.GetUserCurBookExerciseName(name), 0);
  EXPECT_EQ(name, "keep");
  EXPECT_EQ(pic, "keep too");
}

TEST_F(BooksTest, SimpleSelectionsStoreIdsAndTexts) {
  // The apostrophe would end an SQL literal early if the name were pasted into the statement
  // unescaped, and the GBK bytes must come back unchanged.
  std::string quoted = Gbk(L"新概念'英语");
  EXPECT_TRUE(runner_.SetUserCurBookPhonics(31, quoted, "http://p/1.png"));
  EXPECT_TRUE(runner_.SetUserCurBookExercise(41, "ex"));
  std::string name, pic;
  EXPECT_EQ(runner_.GetUserCurBookPhonicsInfo(name, pic), 31);
  EXPECT_EQ(name, quoted);
  EXPECT_EQ(pic, "http://p/1.png");
  EXPECT_EQ(runner_.GetUserCurBookExerciseName(name), 41);
  EXPECT_EQ(name, "ex");

  // The id-only sets leave the texts alone.
  EXPECT_TRUE(runner_.SetUserCurBookPhonicsId(32));
  EXPECT_TRUE(runner_.SetUserCurBookExerciseId(42));
  EXPECT_EQ(runner_.GetUserCurBookPhonics(), 32);
  EXPECT_EQ(runner_.GetUserCurBookExercise(), 42);
  EXPECT_EQ(ExtCol("curBookPhonicsName"), quoted);
  EXPECT_EQ(ExtCol("curBookExerciseName"), "ex");
}

TEST_F(BooksTest, TextbookListedAsWordExerciseBookBecomesTheWordExerciseBook) {
  ListWordExBook(12);
  // The word-exercise name set here must outlive the next call, which overwrites the word-exercise
  // id alone.
  ASSERT_TRUE(runner_.SetUserCurBookExt(3, "old ext"));
  EXPECT_TRUE(runner_.SetUserCurBook(12, "book 12"));
  EXPECT_EQ(UserCol("curBookId"), "12");
  EXPECT_EQ(runner_.GetUserCurBookName(), "book 12");
  EXPECT_EQ(ExtCol("curBookExtId"), "12");
  EXPECT_EQ(ExtCol("curBookNameExt"), "old ext");

  // A textbook that the word-exercise catalog lacks leaves the word-exercise book.
  EXPECT_TRUE(runner_.SetUserCurBookId(13));
  EXPECT_EQ(runner_.GetUserCurBook(), 13);
  EXPECT_EQ(runner_.GetUserCurBookName(), "book 12");
  EXPECT_EQ(ExtCol("curBookExtId"), "12");
}

TEST_F(BooksTest, WordExerciseBookStandsInForAMissingTextbook) {
  struct Case {
    const char* stored_textbook;
    const char* textbook_after;
    const char* name_after;
  };
  // A stored textbook that is 0, NULL or negative counts as missing and takes over the id and name
  // of the word-exercise book. A positive one such as 8 stays, and so does its NULL name.
  const Case cases[] = {
      {"0", "21", "ext 21"},
      {"NULL", "21", "ext 21"},
      {"-4", "21", "ext 21"},
      {"8", "8", "NULL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored_textbook);
    Sys(std::string("UPDATE vbx_user SET curBookId = ") + c.stored_textbook + ", curBookName = NULL");
    EXPECT_TRUE(runner_.SetUserCurBookExt(21, "ext 21"));
    EXPECT_EQ(UserCol("curBookId"), c.textbook_after);
    EXPECT_EQ(UserCol("curBookName"), c.name_after);
    EXPECT_EQ(ExtCol("curBookExtId"), "21");
  }
  Sys("UPDATE vbx_user SET curBookId = 0, curBookName = 'n'");
  // The id-only set fills in the missing textbook id as well, but has no name to give, so 'n'
  // stays beside book 22.
  EXPECT_TRUE(runner_.SetUserCurBookExtId(22));
  EXPECT_EQ(UserCol("curBookId"), "22");
  EXPECT_EQ(UserCol("curBookName"), "n");
}

TEST_F(BooksTest, WordExerciseBookCountsWhileTheTextbookCatalogListsIt) {
  struct Case {
    const char* label;
    int stored_ext;
    int textbook;
    bool listed;
    int is_del;
    bool textbook_is_word_ex;
    int expected;
  };
  // The stored word-exercise book wins if vbx_bookcatalog lists it with isDel 0. Otherwise the
  // textbook is returned if vbx_wordExBookCatalog lists it, and failing that 0. For example,
  // stored 21 marked deleted with textbook 12 listed as a word-exercise book gives 12.
  const Case cases[] = {
      {"listed", 21, 0, true, 0, false, 21},
      {"deleted", 21, 0, true, 1, false, 0},
      {"not listed", 21, 0, false, 0, false, 0},
      {"not listed, textbook stands in", 21, 12, false, 0, true, 12},
      {"deleted, textbook stands in", 21, 12, true, 1, true, 12},
      {"textbook not a word-exercise book", 21, 12, false, 0, false, 0},
      {"nothing stored, textbook stands in", 0, 12, false, 0, true, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    User("DELETE FROM vbx_bookcatalog");
    Sys("DELETE FROM vbx_wordExBookCatalog");
    Sys("UPDATE vbx_user SET curBookId = " + std::to_string(c.textbook));
    Sys("UPDATE vbx_user_ext SET curBookExtId = " + std::to_string(c.stored_ext));
    if (c.listed) ListTextbook(c.stored_ext, c.is_del);
    if (c.textbook_is_word_ex) ListWordExBook(c.textbook);
    EXPECT_EQ(runner_.GetUserCurBookExt(), c.expected);
    std::string name;
    // This getter returns the stored id without the catalog check, so it still says 21 where
    // GetUserCurBookExt says 0 or 12.
    EXPECT_EQ(runner_.GetUserCurBookNameExt(name), c.stored_ext);
  }
}

TEST_F(BooksTest, LowThirtyTwoBitsOfAStoredIdAreUsed) {
  Sys("UPDATE vbx_user SET curBookId = 4294967298");  // 2^32 + 2
  EXPECT_EQ(runner_.GetUserCurBook(), 2);
}

TEST_F(BooksTest, UserWithoutRowsGetsDefaultsAndFalse) {
  // User 9 has no row in either table. A set changes an existing row and never inserts one, so
  // each reports false and the row counts below stay at user 5's single rows.
  runner_.SetCurUserId(9);
  EXPECT_FALSE(runner_.SetUserCurBook(1, "a"));
  EXPECT_FALSE(runner_.SetUserCurBookId(1));
  EXPECT_FALSE(runner_.SetUserCurBookExt(1, "a"));
  EXPECT_FALSE(runner_.SetUserCurBookExtId(1));
  EXPECT_FALSE(runner_.SetUserCurBookPhonics(1, "a", "b"));
  EXPECT_FALSE(runner_.SetUserCurBookPhonicsId(1));
  EXPECT_FALSE(runner_.SetUserCurBookExercise(1, "a"));
  EXPECT_FALSE(runner_.SetUserCurBookExerciseId(1));
  EXPECT_EQ(runner_.GetUserCurBook(), 0);
  EXPECT_EQ(runner_.GetUserCurBookExt(), 0);
  EXPECT_EQ(SysValue("SELECT count(*) FROM vbx_user"), "1");
  EXPECT_EQ(SysValue("SELECT count(*) FROM vbx_user_ext"), "1");
}

TEST_F(BooksTest, RendererRunnerNeverOpensADatabase) {
  VbxRunner renderer;
  renderer.InitRenderer();
  renderer.SetAppDir(dir_.string() + "/renderer");
  renderer.SetCurUserId(5);
  EXPECT_FALSE(renderer.SetUserCurBook(1, "a"));
  EXPECT_EQ(renderer.GetUserCurBook(), 0);
  // Opening a database under this folder would have had to create it, so its absence shows that
  // neither the set nor the get reached the disk.
  EXPECT_FALSE(fs::exists(dir_ / "renderer"));
}

}  // namespace
}  // namespace runner_test
