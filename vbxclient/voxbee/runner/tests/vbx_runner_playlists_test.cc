// Play lists in the user's database, read back with SQLite itself, and the joins of unit WAVs.
#include <fstream>

#include "vbxclient/voxbee/runner/tests/runner_fixture.h"

namespace runner_test {
namespace {

class PlayListTest : public RunnerTest {
 protected:
  // Gives each test an open database for user 7 and three one-byte files for type 3, unit 42. The
  // user is set first because the database belongs to the current user; if it does not open, the
  // failed assertion keeps the test body from running.
  void SetUp() override {
    RunnerTest::SetUp();
    runner_.SetCurUserId(7);
    ASSERT_TRUE(runner_.GetUserDatabase()->isOpen());
    for (const char* file : {"a.mp3", "b.mp3", "c.mp3"}) Touch(3, 42, file);
  }
  // Takes the type before the unit, the reverse of AddWavToPlayList: Touch(3, 42, "a.mp3") makes
  // unit_zip_dl/3/42/a.mp3. An existing file of that name is overwritten.
  void Touch(int type, int unit, const std::string& name) {
    const fs::path folder = dir_ / "unit_zip_dl" / std::to_string(type) / std::to_string(unit);
    fs::create_directories(folder);
    std::ofstream(folder / name) << "x";
  }
  // Puts the list id into the SQL as it stands, so a caller must double any quote in it. Sorting
  // by _ID makes the row order predictable for the comparisons.
  std::vector<std::vector<std::string>> Entries(const std::string& list) {
    return Rows(UserDbPath(7), "SELECT unitId, type, wavUrl FROM vbx_playwavlist WHERE playListId = '" + list +
                                   "' ORDER BY _ID");
  }
  using Table = std::vector<std::vector<std::string>>;
};

TEST_F(PlayListTest, EntriesAreFileNamesOnePerUnitAndType) {
  ASSERT_TRUE(runner_.NewPlayList("L1", "first", ""));
  // Only the part after the last slash or backslash is stored, so this URL becomes a.mp3 and the
  // Windows path below becomes b.mp3.
  EXPECT_TRUE(runner_.AddWavToPlayList("L1", 42, 3, "http://host/x/a.mp3"));
  EXPECT_TRUE(runner_.AddWavToPlayList("L1", 42, 3, "C:\\units\\b.mp3")) << "replaces a.mp3";
  // Refused in turn: a file not in the unit's folder, unit 0, a negative type, an empty list id,
  // and a path whose last part is "..", which names a folder and not a file.
  EXPECT_FALSE(runner_.AddWavToPlayList("L1", 42, 3, "missing.mp3"));
  EXPECT_FALSE(runner_.AddWavToPlayList("L1", 0, 3, "a.mp3"));
  EXPECT_FALSE(runner_.AddWavToPlayList("L1", 42, -1, "a.mp3"));
  EXPECT_FALSE(runner_.AddWavToPlayList("", 42, 3, "a.mp3"));
  EXPECT_FALSE(runner_.AddWavToPlayList("L1", 42, 3, "x/.."));
  // Unit 43 needs its own copy, since the c.mp3 from SetUp lies under unit 42 and an add is
  // refused when the file is absent.
  Touch(3, 43, "c.mp3");
  EXPECT_TRUE(runner_.AddWavToPlayList("L1", 43, 3, "c.mp3"));
  EXPECT_EQ(Entries("L1"), (Table{{"42", "3", "b.mp3"}, {"43", "3", "c.mp3"}}));
}

TEST_F(PlayListTest, NewCopiesTheSourceRenameClearAndDelete) {
  ASSERT_TRUE(runner_.NewPlayList("L1", "first", ""));
  ASSERT_TRUE(runner_.AddWavToPlayList("L1", 42, 3, "a.mp3"));
  ASSERT_TRUE(runner_.NewPlayList("L2", "copy", "L1"));
  // An unknown source list is no error: the new list is made and stays empty.
  ASSERT_TRUE(runner_.NewPlayList("L3", "empty", "nothing"));
  EXPECT_EQ(Entries("L2"), (Table{{"42", "3", "a.mp3"}}));
  EXPECT_TRUE(Entries("L3").empty());
  EXPECT_FALSE(runner_.NewPlayList("", "x", ""));
  EXPECT_FALSE(runner_.NewPlayList("L4", "", ""));

  EXPECT_TRUE(runner_.RenamePlayList("L2", "renamed"));
  // True does not mean that a list was renamed: an id that matches no row succeeds as well, while
  // an empty name is refused.
  EXPECT_TRUE(runner_.RenamePlayList("nope", "x"));
  EXPECT_FALSE(runner_.RenamePlayList("L2", ""));
  EXPECT_EQ(Rows(UserDbPath(7), "SELECT playListId, playListName FROM vbx_playlist ORDER BY _ID"),
            (Table{{"L1", "first"}, {"L2", "renamed"}, {"L3", "empty"}}));

  // DelWavFromPlayList takes the entry's row key, so the key is read from the table first.
  const std::string key = Rows(UserDbPath(7), "SELECT _ID FROM vbx_playwavlist WHERE playListId = 'L2'")[0][0];
  // Keys below 1 are refused; 99999 is a valid key without a row, and deleting it succeeds.
  EXPECT_FALSE(runner_.DelWavFromPlayList(0));
  EXPECT_FALSE(runner_.DelWavFromPlayList(-3));
  EXPECT_TRUE(runner_.DelWavFromPlayList(99999));
  EXPECT_TRUE(runner_.DelWavFromPlayList(std::stoi(key)));
  EXPECT_TRUE(Entries("L2").empty());

  EXPECT_TRUE(runner_.ClearPlayList("L1"));
  EXPECT_TRUE(Entries("L1").empty());
  // Clearing left no entries, so one is put back to show that deleting the list removes its
  // entries along with its own row.
  ASSERT_TRUE(runner_.AddWavToPlayList("L1", 42, 3, "a.mp3"));
  EXPECT_TRUE(runner_.DelPlayList("L1"));
  EXPECT_TRUE(Entries("L1").empty());
  EXPECT_EQ(Rows(UserDbPath(7), "SELECT count(*) FROM vbx_playlist WHERE playListId = 'L1'")[0][0], "0");
}

TEST_F(PlayListTest, AQuoteInAnIdIsMatchedExactly) {
  ASSERT_TRUE(runner_.NewPlayList("it's", "quoted", ""));
  ASSERT_TRUE(runner_.NewPlayList("other", "kept", ""));
  ASSERT_TRUE(runner_.AddWavToPlayList("it's", 42, 3, "a.mp3"));
  ASSERT_TRUE(runner_.AddWavToPlayList("other", 42, 3, "b.mp3"));
  // Pasted between quotes in a WHERE clause, this id would match every row and rename both lists.
  // Taken as a plain value it matches none, so the call succeeds and both names stay.
  EXPECT_TRUE(runner_.RenamePlayList("x' OR '1'='1", "hacked"));
  EXPECT_TRUE(runner_.DelPlayList("' OR 1=1 --"));
  EXPECT_EQ(Rows(UserDbPath(7), "SELECT playListName FROM vbx_playlist ORDER BY _ID"),
            (Table{{"quoted"}, {"kept"}}));
  EXPECT_TRUE(runner_.ClearPlayList("it's"));
  // The quote is doubled here because Entries builds its SQL from the text; the runner's own calls
  // get the id with a single quote.
  EXPECT_TRUE(Entries("it''s").empty());
  EXPECT_EQ(Entries("other"), (Table{{"42", "3", "b.mp3"}}));
}

TEST_F(PlayListTest, WithoutADatabaseEveryCallFails) {
  runner_.SetCurUserId(-1);
  EXPECT_FALSE(runner_.NewPlayList("L1", "x", ""));
  EXPECT_FALSE(runner_.AddWavToPlayList("L1", 42, 3, "a.mp3"));
  // Key 1 would pass the range check, so this failure comes from the absent database.
  EXPECT_FALSE(runner_.DelWavFromPlayList(1));
  EXPECT_FALSE(runner_.RenamePlayList("L1", "y"));
  EXPECT_FALSE(runner_.ClearPlayList("L1"));
  EXPECT_FALSE(runner_.DelPlayList("L1"));
}

TEST_F(PlayListTest, JoinWavFilesWorksInTheUnitFolderWithPlainOutputNames) {
  EXPECT_FALSE(runner_.JoinWavFiles(42, 3, {"a.mp3"}, "../escape.wav"));
  EXPECT_FALSE(runner_.JoinWavFiles(42, 3, {"a.mp3"}, ""));
  EXPECT_FALSE(runner_.JoinWavFiles(42, 3, {"missing.wav"}, "out.wav"));
  // A join that fails on a missing input must leave no output file behind.
  EXPECT_FALSE(fs::exists(dir_ / "unit_zip_dl/3/42/out.wav"));
  // The output name already exists here. Both files hold a single byte, so the true result below
  // says nothing about joined audio.
  Touch(3, 42, "kept.wav");
  EXPECT_TRUE(runner_.JoinWavFiles(42, 3, {"a.mp3"}, "kept.wav"));
  EXPECT_FALSE(runner_.JoinWavFiles(41, 3, {"a.mp3"}, "out.wav")) << "no unit folder";
}

}  // namespace
}  // namespace runner_test
