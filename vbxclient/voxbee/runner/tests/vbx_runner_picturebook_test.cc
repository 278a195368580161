/*
 * Saves picture book page scores through the runner and checks both the database row and the
 * recording folders under task_wav_up. A page of a book has one row, and that row names its
 * recording folder. A save that names a new folder therefore deletes the files of the one stored
 * before, and most tests check which files may go and which must stay.
 */
#include <string>

#include "vbxclient/voxbee/runner/tests/page_ops_fixture.h"

namespace runner_test {
namespace {

class PictureBookTest : public PageOpsTest {
 protected:
  void SetUp() override {
    PageOpsTest::SetUp();
    Login(5);
  }
  // The user, time and four part scores are fixed, so tests vary only what they are about. The
  // parts 80, 70, 60, 50 land in pronunciation, fluency, integrity and rhythm.
  bool Save(int page, int book, double score, const std::string& folder, int level) {
    return runner_.SaveTupaScore(page, book, 5, score, folder, "20240102030405", 80, 70, 60, 50, level);
  }
  std::string Rec(const std::string& column, int page = 3, int book = 55) {
    return UserValue("SELECT " + column + " FROM vbx_pictureBookLocalRecord WHERE pageId = " +
                     std::to_string(page) + " AND bookId = " + std::to_string(book));
  }
  fs::path Recording(const std::string& folder) { return dir_ / "task_wav_up" / folder; }
  void MakeRecording(const std::string& folder) {
    WriteFile("task_wav_up/" + folder + "/1.wav", "RIFF");
    WriteFile("task_wav_up/" + folder + "/2.mp3", "ID3");
  }
};

TEST_F(PictureBookTest, UploadNameCarriesKindAndTruncatedScore) {
  struct Case {
    int level;
    double score;
    const char* name;
  };
  // The score is stored times ten and cut, not rounded: 87.56 gives 875 and 0.09 gives 0. Level 3
  // and level 7 have their own kind text, while 0 and 1 share the plain one.
  const Case cases[] = {
      {1, 87.56, "5_pictureBook_55_0_0_3_20240102030405_875_3_0_0"},
      {3, 87.56, "5_pictureBook(followreading)_55_0_0_3_20240102030405_875_3_0_0"},
      {7, 0.09, "5_pictureBook(composition)_55_0_0_3_20240102030405_0_3_0_0"},
      {0, 100, "5_pictureBook_55_0_0_3_20240102030405_1000_3_0_0"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(Save(3, 55, c.score, "r1", c.level));
    EXPECT_EQ(Rec("recordUploadFile"), c.name) << c.level;
  }
}

TEST_F(PictureBookTest, OneRowServesAPageAtEveryLevel) {
  Save(3, 55, 60, "r1", 1);
  Save(3, 55, 87.5, "r2", 7);
  Save(4, 55, 10, "r3", 1);
  // Three saves leave two rows, since the level is not part of the key: level 7 overwrote level 1
  // on page 3.
  EXPECT_EQ(UserValue("SELECT count(*) FROM vbx_pictureBookLocalRecord"), "2");
  EXPECT_EQ(UserRows("SELECT pageId, bookId, userId, level, score, recordFile, createTime, pronunciation, fluency, "
                     "integrity, rhythm, isSummit FROM vbx_pictureBookLocalRecord WHERE pageId = 3"),
            (std::vector<std::vector<std::string>>{{"3", "55", "5", "7", "87.5", "r2", "20240102030405", "80", "70",
                                                     "60", "50", "0"}}));
}

TEST_F(PictureBookTest, ANewRecordingFolderReplacesTheOldOne) {
  MakeRecording("r1");
  Save(3, 55, 60, "r1", 1);
  EXPECT_TRUE(fs::exists(Recording("r1")));  // the first save has nothing to replace
  // Marked as handed in, so that the next save has to set the mark back to 0 for the new
  // recording.
  User("UPDATE vbx_pictureBookLocalRecord SET isSummit = 1");
  MakeRecording("r2");
  Save(3, 55, 70, "r2", 1);
  EXPECT_FALSE(fs::exists(Recording("r1")));
  EXPECT_TRUE(fs::exists(Recording("r2") / "1.wav"));
  EXPECT_EQ(Rec("isSummit"), "0");

  // Saving again with the same folder keeps it.
  Save(3, 55, 75, "r2", 1);
  EXPECT_TRUE(fs::exists(Recording("r2") / "1.wav"));
}

// A hand-in of level 5 deletes the recordings of the rows it marks, but only once the marks are
// committed: with a reader holding the file past the busy time-out the rows and the files stay.
TEST_F(PictureBookTest, HandInDeletesRecordingsOnlyAfterItsCommit) {
  MakeRecording("r1");
  Save(3, 55, 60, "r1", 5);
  {
    // The handle's lock is held only for this block, so it is free again before the runner uses
    // the connection. The short time-out keeps the blocked commit from waiting long.
    auto lock = runner_.GetUserDatabase()->getHandle()->lock();
    sqlite3_busy_timeout(runner_.GetUserDatabase()->getHandle()->raw(), 100);
  }
  sqlite3* reader = nullptr;
  ASSERT_EQ(sqlite3_open(UserDbPath(5).c_str(), &reader), SQLITE_OK);
  // The open transaction keeps its read lock after the SELECT ends, and that is what stops the
  // runner's commit. Closing the reader ends it, so the same hand-in then succeeds.
  ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM vbx_pictureBookLocalRecord", nullptr, nullptr, nullptr),
            SQLITE_OK);
  EXPECT_FALSE(runner_.SubmitTupaScoreRecord(55, 5));
  sqlite3_close(reader);
  EXPECT_TRUE(fs::exists(Recording("r1") / "1.wav"));
  EXPECT_EQ(Rec("isSummit"), "0");
  EXPECT_TRUE(runner_.SubmitTupaScoreRecord(55, 5));
  EXPECT_FALSE(fs::exists(Recording("r1")));
  EXPECT_EQ(Rec("isSummit"), "1");
}

// Only files directly in the old folder are deleted. The sub folder is not entered, so the old
// folder itself remains too.
TEST_F(PictureBookTest, OldFolderWithASubFolderLosesItsFilesOnly) {
  MakeRecording("r1");
  WriteFile("task_wav_up/r1/sub/keep.wav", "x");
  Save(3, 55, 60, "r1", 1);
  Save(3, 55, 60, "r2", 1);
  EXPECT_FALSE(fs::exists(Recording("r1") / "1.wav"));
  EXPECT_TRUE(fs::exists(Recording("r1") / "sub" / "keep.wav"));
}

// An empty name joined to task_wav_up gives that folder itself, so deleting by it would reach
// beyond one recording.
TEST_F(PictureBookTest, StoredEmptyFolderDeletesNothing) {
  MakeRecording("r9");
  Save(3, 55, 60, "", 1);
  Save(3, 55, 60, "r9", 1);
  EXPECT_TRUE(fs::exists(Recording("r9") / "1.wav"));
  EXPECT_EQ(Rec("recordFile"), "r9");
}

TEST_F(PictureBookTest, FolderNamesLeavingTheRecordingFolderAreRefused) {
  MakeRecording("r1");
  WriteFile("victim/a.wav", "x");
  WriteFile("task_wav_up/top.wav", "x");
  Save(3, 55, 60, "r1", 1);
  // A refused name must leave the whole row alone, so the level stays 1 although 7 was passed, and
  // the recording already stored is kept.
  for (const char* name : {"../victim", "..\\victim", "a/b", "a\\b", "..", "."}) {
    EXPECT_FALSE(Save(3, 55, 99, name, 7));
    EXPECT_EQ(Rec("recordFile"), "r1") << name;
    EXPECT_EQ(Rec("level"), "1") << name;
  }
  EXPECT_TRUE(fs::exists(Recording("r1") / "1.wav"));

  // A name stored by another writer is not followed out of the folder either.
  User("UPDATE vbx_pictureBookLocalRecord SET recordFile = '../victim'");
  // The save itself still succeeds and stores r2; only the deletion of the old folder is skipped.
  Save(3, 55, 60, "r2", 1);
  EXPECT_TRUE(fs::exists(dir_ / "victim" / "a.wav"));
  EXPECT_TRUE(fs::exists(dir_ / "task_wav_up" / "top.wav"));
  EXPECT_EQ(Rec("recordFile"), "r2");
}

TEST_F(PictureBookTest, MissingTableOrUserStoresNothing) {
  User("DROP TABLE vbx_pictureBookLocalRecord");
  EXPECT_FALSE(Save(3, 55, 60, "r1", 1));
  // A failed save does not create the missing table.
  EXPECT_EQ(UserValue("SELECT count(*) FROM sqlite_master WHERE name = 'vbx_pictureBookLocalRecord'"), "0");
  runner_.SetCurUserId(-1);
  EXPECT_FALSE(Save(3, 55, 60, "r1", 1));
}

TEST_F(PictureBookTest, NonAsciiApplicationFolderAndRecordingNames) {
  // "学生乗" (the last trail byte 0x5C) and "录音" in GBK, as the program holds them, and in UTF-8, as on disk.
  const std::string gbk_app = "\xD1\xA7\xC9\xFA\x81\x5C", utf8_app = "\xE5\xAD\xA6\xE7\x94\x9F\xE4\xB9\x97";
  const std::string gbk_rec = "\xC2\xBC\xD2\xF4", utf8_rec = "\xE5\xBD\x95\xE9\x9F\xB3";
  WriteFile(utf8_app + "/task_wav_up/" + utf8_rec + "1/1.wav", "RIFF");
  WriteFile(utf8_app + "/task_wav_up/" + utf8_rec + "2/1.wav", "RIFF");
  runner_.SetAppDir(dir_.string() + "\\" + gbk_app);
  Save(3, 55, 60, gbk_rec + "1", 1);
  Save(3, 55, 70, gbk_rec + "2", 1);
  // The row keeps the name in GBK as passed in, while the folders on disk are found by their UTF-8
  // names.
  EXPECT_EQ(Rec("recordFile"), gbk_rec + "2");
  EXPECT_FALSE(fs::exists(dir_ / utf8_app / "task_wav_up" / (utf8_rec + "1")));
  EXPECT_TRUE(fs::exists(dir_ / utf8_app / "task_wav_up" / (utf8_rec + "2") / "1.wav"));
}

}  // namespace
}  // namespace runner_test
