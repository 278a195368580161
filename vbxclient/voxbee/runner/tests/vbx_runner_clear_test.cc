/*
 * Checks what ClearResourceAndRecord deletes, what it leaves, and where it stops when a step
 * fails. The fixture fills the user database, the system database, the download folders and the
 * runner's in-memory flags, so that a test can tell from the remains how far a run got. The order
 * visible in the tests is user tables, system tables, unit_zip_dl, then activity_img_dl and
 * film_wav_dl, with the flags reset only by a complete run. Nothing is rolled back: what was
 * cleared before a failure stays cleared.
 */
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>

#include "vbxclient/voxbee/runner/tests/page_ops_fixture.h"

namespace runner_test {
namespace {

// Runs fn with the calling thread's effective capabilities cleared (they stay permitted and come
// back afterwards), so that file permissions bind root as well.
template <typename Fn>
auto WithoutFileCapabilities(Fn fn) {
  // Version 3 of the capability interface spreads the 64 bits over two 32-bit structures, hence
  // the arrays of two. The pid 0 means the calling thread, so fn has to do its file work on this
  // thread.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved[2] = {}, cleared[2] = {};
  EXPECT_EQ(syscall(SYS_capget, &header, saved), 0);
  for (int i = 0; i < 2; ++i) {
    cleared[i] = saved[i];
    // Clearing the permitted set too would make the drop final, and the last capset could not
    // raise the capabilities again.
    cleared[i].effective = 0;
  }
  EXPECT_EQ(syscall(SYS_capset, &header, cleared), 0);
  // The result is held until the capabilities are back, since returning fn() directly would skip
  // the restore.
  auto result = fn();
  EXPECT_EQ(syscall(SYS_capset, &header, saved), 0);
  return result;
}

// Starts each test from data in which every kind of thing to be cleared sits beside something that
// must survive.
class ClearTest : public PageOpsTest {
 protected:
  void SetUp() override {
    PageOpsTest::SetUp();
    Login(5);
    // A second user whose rows must come through the clearing of user 5 unchanged.
    AddLoginRows(6);
    // Without a WHERE clause this gives users 5 and 6 the same values, so any later difference
    // between their rows is the work of the clearing.
    Sys("UPDATE vbx_user SET curBookId = 12, curBookName = 'book', gradeName = 'g', bookCatalogTimeStamp = 's1', "
        "partAbcCatalogTimeStamp = 's2', testCatalogTimeStamp = 's3', taskListTimeStamp = 's4', "
        "taskRemarkTimeStamp = 's5', resultListTimeStamp = 's6', evaluationTimeStamp = 's7', "
        "testHistoryTimeStamp = 's8'");
    Sys("UPDATE vbx_user_ext SET curBookExtId = 21, curBookNameExt = 'ext', curBookPhonicsId = 31, "
        "curBookPhonicsName = 'ph', curBookPhonicsPicUrl = 'pic', curBookExerciseId = 41, curBookExerciseName = 'ex', "
        "filmTrackCatalogTimeStamp = 'f1', filmSharedTrackTimeStamp = 'f2', bookExerciseTimeStamp = 'b1'");
    // The vbx_system row has to stay, as it holds the last login; the rows of the other tables
    // here have to go.
    Sys("INSERT INTO vbx_system (lastLoginUserId, zipLogTimeStamp) VALUES (5, 'z');"
        "INSERT INTO vbx_system_ext (wordExVerMd5) VALUES ('md5');"
        "INSERT INTO vbx_wordExBookCatalog (bookId, bookName) VALUES (1, 'w');"
        "INSERT INTO vbx_listenLibCatalog (libId, schemeId) VALUES (1, 1);"
        "INSERT INTO vbx_lexiconLibItem (libId, bookId, itemId) VALUES (1, 1, 'i');"
        "INSERT INTO vbx_grammarLibItem (libId, bookId, itemId) VALUES (1, 1, 'i')");
    User("INSERT INTO vbx_bookcatalog (bookId, bookName) VALUES (1, 'b')");
    // Rows whose text is 'kept' belong to tables that the clearing passes over.
    User("INSERT INTO vbx_initializeInfo (initItem, initValue) VALUES ('menuString', 'm');"
         "INSERT INTO vbx_taskremark (taskId, content) VALUES (1, 'kept');"
         "INSERT INTO vbx_partabccatalog (unitId, unitName, unitType) VALUES (1, 'u', 4);"
         "INSERT INTO vbx_testcatalog (testId, testName) VALUES (1, 'kept');"
         "INSERT INTO vbx_tasklist (taskId, ftime, etime, isSubmit, taskType) VALUES (1, 'f', 'e', 0, 1)");
    WriteFile("unit_zip_dl/4/20/list.xml", "<xml/>");
    WriteFile("activity_img_dl/a.png", "png");
    // Candidates for the clean-up of unfinished downloads. The empty .mp4 and the .part file go;
    // the .mp4 with data, the empty .wav and the empty file with an upper-case extension stay, so
    // the extension is matched case-sensitively.
    WriteFile("film_wav_dl/empty.mp4", "");
    WriteFile("film_wav_dl/clip.mp4.part", "");
    WriteFile("film_wav_dl/full.mp4", "data");
    WriteFile("film_wav_dl/empty.wav", "");
    WriteFile("film_wav_dl/EMPTY.MP4", "");
    WriteFile("task_wav_up/r1/1.wav", "RIFF");
    runner_.SetBookListSynced(true);
    runner_.SetListenLibChecked(true);
    runner_.SetLexiconLibChecked(true);
    runner_.SetGrammarLibChecked(true);
    runner_.AddUnitZipFile(4, 20);
  }
  std::string UserCount(const std::string& table) { return UserValue("SELECT count(*) FROM " + table); }
  std::string SysCount(const std::string& table) { return SysValue("SELECT count(*) FROM " + table); }
  // FlagsReset and FlagsKept are not opposites: each demands one state of all four flags and the
  // unit map, so a half-done reset fails both.
  bool FlagsReset() {
    return !runner_.IsBookListSynced() && !runner_.IsListenLibChecked() && !runner_.IsLexiconLibChecked() &&
           !runner_.IsGrammarLibChecked() && !runner_.IsUnitZipFileReady(4, 20);
  }
  bool FlagsKept() {
    return runner_.IsBookListSynced() && runner_.IsListenLibChecked() && runner_.IsLexiconLibChecked() &&
           runner_.IsGrammarLibChecked() && runner_.IsUnitZipFileReady(4, 20);
  }
};

TEST_F(ClearTest, CompleteRunEmptiesRecordsCatalogsAndPackages) {
  ASSERT_TRUE(runner_.ClearResourceAndRecord());
  for (const char* table : {"vbx_bookcatalog", "vbx_initializeInfo", "vbx_partabccatalog", "vbx_tasklist"}) {
    EXPECT_EQ(UserCount(table), "0") << table;
  }
  EXPECT_EQ(UserCount("vbx_taskremark"), "1");
  EXPECT_EQ(UserCount("vbx_testcatalog"), "1");
  for (const char* table : {"vbx_system_ext", "vbx_wordExBookCatalog", "vbx_listenLibCatalog", "vbx_lexiconLibItem",
                            "vbx_grammarLibItem"}) {
    EXPECT_EQ(SysCount(table), "0") << table;
  }
  EXPECT_EQ(SysRows("SELECT lastLoginUserId, zipLogTimeStamp FROM vbx_system"),
            (std::vector<std::vector<std::string>>{{"5", "z"}}));
  // For user 5 the book id becomes 0 and the timestamps become empty, but login data, grade and
  // the book's name remain. User 6 serves as the unchanged comparison.
  EXPECT_EQ(SysRows("SELECT userId, pwd, isRememberMe, gradeName, curBookId, curBookName, bookCatalogTimeStamp, "
                    "partAbcCatalogTimeStamp, testCatalogTimeStamp, taskListTimeStamp, taskRemarkTimeStamp, "
                    "resultListTimeStamp, evaluationTimeStamp, testHistoryTimeStamp FROM vbx_user ORDER BY userId"),
            (std::vector<std::vector<std::string>>{
                {"5", "secret", "1", "g", "0", "book", "", "", "", "", "", "", "", ""},
                {"6", "secret", "1", "g", "12", "book", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "s8"}}));
  // Likewise the three ids and two film timestamps are reset, whereas the names, the picture
  // address and bookExerciseTimeStamp b1 are left.
  EXPECT_EQ(SysRows("SELECT userId, curBookExtId, curBookNameExt, curBookPhonicsId, curBookPhonicsName, "
                    "curBookPhonicsPicUrl, curBookExerciseId, curBookExerciseName, filmTrackCatalogTimeStamp, "
                    "filmSharedTrackTimeStamp, bookExerciseTimeStamp FROM vbx_user_ext ORDER BY userId"),
            (std::vector<std::vector<std::string>>{
                {"5", "0", "ext", "0", "ph", "pic", "0", "ex", "", "", "b1"},
                {"6", "21", "ext", "31", "ph", "pic", "41", "ex", "f1", "f2", "b1"}}));

  // The folders themselves must exist afterwards, empty and ready for new downloads.
  EXPECT_TRUE(fs::is_directory(dir_ / "unit_zip_dl"));
  EXPECT_TRUE(fs::is_empty(dir_ / "unit_zip_dl"));
  EXPECT_TRUE(fs::is_directory(dir_ / "activity_img_dl"));
  EXPECT_TRUE(fs::is_empty(dir_ / "activity_img_dl"));
  EXPECT_FALSE(fs::exists(dir_ / "film_wav_dl" / "empty.mp4"));
  EXPECT_FALSE(fs::exists(dir_ / "film_wav_dl" / "clip.mp4.part"));
  for (const char* kept : {"full.mp4", "empty.wav", "EMPTY.MP4"}) {
    EXPECT_TRUE(fs::exists(dir_ / "film_wav_dl" / kept)) << kept;
  }
  // Recordings waiting in task_wav_up are the user's work, not a downloaded resource, and must
  // outlive the clearing.
  EXPECT_TRUE(fs::exists(dir_ / "task_wav_up" / "r1" / "1.wav"));
  EXPECT_TRUE(FlagsReset());

  // Cleared data clears again; the books read 0 while their names stay.
  EXPECT_TRUE(runner_.ClearResourceAndRecord());
  EXPECT_EQ(runner_.GetUserCurBook(), 0);
  EXPECT_EQ(runner_.GetUserCurBookName(), "book");
  EXPECT_TRUE(runner_.IsShowListentestTips());
}

TEST_F(ClearTest, MissingFoldersCountAsDeletedAndAreMadeAgain) {
  fs::remove_all(dir_ / "unit_zip_dl");
  fs::remove_all(dir_ / "activity_img_dl");
  fs::remove_all(dir_ / "film_wav_dl");
  EXPECT_TRUE(runner_.ClearResourceAndRecord());
  EXPECT_TRUE(fs::is_directory(dir_ / "unit_zip_dl"));
  EXPECT_TRUE(fs::is_directory(dir_ / "activity_img_dl"));
  EXPECT_TRUE(FlagsReset());
}

TEST_F(ClearTest, UserWithoutExtRowIsClearedToo) {
  // The reset of vbx_user_ext then matches no row, which must not count as a failure.
  Sys("DELETE FROM vbx_user_ext WHERE userId = 5");
  EXPECT_TRUE(runner_.ClearResourceAndRecord());
  EXPECT_EQ(SysCount("vbx_listenLibCatalog"), "0");
  EXPECT_EQ(SysValue("SELECT curBookId FROM vbx_user WHERE userId = 5"), "0");
}

TEST_F(ClearTest, WithoutUserDatabaseNothingIsTouched) {
  runner_.SetCurUserId(-1);
  // The missing user database is noticed before anything is deleted, so system rows, files and
  // flags are all as SetUp left them.
  EXPECT_FALSE(runner_.ClearResourceAndRecord());
  EXPECT_EQ(SysCount("vbx_system_ext"), "1");
  EXPECT_TRUE(fs::exists(dir_ / "unit_zip_dl" / "4" / "20" / "list.xml"));
  EXPECT_TRUE(FlagsKept());
}

TEST_F(ClearTest, FirstFailingTableEndsTheClearing) {
  // A missing table makes its delete fail. vbx_bookcatalog and vbx_partabccatalog come before it
  // and are already empty; vbx_tasklist comes later and keeps its row, as do the system tables and
  // folders.
  User("DROP TABLE vbx_noticelist");  // the 25th of the user tables
  EXPECT_FALSE(runner_.ClearResourceAndRecord());
  EXPECT_EQ(UserCount("vbx_bookcatalog"), "0");
  EXPECT_EQ(UserCount("vbx_partabccatalog"), "0");
  EXPECT_EQ(UserCount("vbx_tasklist"), "1");
  EXPECT_EQ(SysCount("vbx_system_ext"), "1");
  EXPECT_EQ(SysValue("SELECT curBookId FROM vbx_user WHERE userId = 5"), "12");
  EXPECT_TRUE(fs::exists(dir_ / "unit_zip_dl" / "4" / "20" / "list.xml"));
  EXPECT_TRUE(fs::exists(dir_ / "film_wav_dl" / "empty.mp4"));
  EXPECT_TRUE(FlagsKept());
}

TEST_F(ClearTest, FailingSystemTableStopsBeforeTheFolders) {
  // Splits the system tables: vbx_listenLibCatalog is cleared before this one fails,
  // vbx_grammarLibItem would come after it and keeps its row.
  Sys("DROP TABLE vbx_lexiconLibCatalog");
  EXPECT_FALSE(runner_.ClearResourceAndRecord());
  EXPECT_EQ(SysCount("vbx_listenLibCatalog"), "0");
  EXPECT_EQ(SysCount("vbx_grammarLibItem"), "1");
  EXPECT_TRUE(fs::exists(dir_ / "unit_zip_dl" / "4" / "20" / "list.xml"));
  EXPECT_TRUE(FlagsKept());
}

TEST_F(ClearTest, FolderThatCannotBeDeletedEndsTheClearing) {
  // Without write permission on the folder its list.xml cannot be unlinked, though it can still be
  // listed. Root would ignore this, hence the call through WithoutFileCapabilities.
  fs::permissions(dir_ / "unit_zip_dl" / "4" / "20", fs::perms::owner_read | fs::perms::owner_exec);
  bool cleared = WithoutFileCapabilities([this] { return runner_.ClearResourceAndRecord(); });
  // Permissions are restored before the checks, so the folder can be deleted again however they
  // turn out.
  fs::permissions(dir_ / "unit_zip_dl" / "4" / "20", fs::perms::owner_all);
  EXPECT_FALSE(cleared);
  EXPECT_TRUE(fs::exists(dir_ / "activity_img_dl" / "a.png"));
  EXPECT_TRUE(fs::exists(dir_ / "film_wav_dl" / "empty.mp4"));
  EXPECT_TRUE(FlagsKept());
}

TEST_F(ClearTest, NonAsciiApplicationFolderAndFileNames) {
  // "学生乗" (the last trail byte 0x5C) and "录音" in GBK, as the program holds them, and in UTF-8, as on disk.
  const std::string gbk_app = "\xD1\xA7\xC9\xFA\x81\x5C", utf8_app = "\xE5\xAD\xA6\xE7\x94\x9F\xE4\xB9\x97";
  const std::string gbk_rec = "\xC2\xBC\xD2\xF4", utf8_rec = "\xE5\xBD\x95\xE9\x9F\xB3";
  WriteFile(utf8_app + "/unit_zip_dl/4/20/list.xml", "<xml/>");
  WriteFile(utf8_app + "/film_wav_dl/" + utf8_rec + ".mp4", "");
  WriteFile(utf8_app + "/film_wav_dl/" + utf8_rec + "2.mp4", "data");
  // The program's form of the path: GBK text joined with a backslash. It must lead to the folder
  // created above under its UTF-8 name.
  runner_.SetAppDir(dir_.string() + "\\" + gbk_app);
  EXPECT_TRUE(runner_.ClearResourceAndRecord());
  const fs::path app = dir_ / utf8_app;
  EXPECT_TRUE(fs::is_empty(app / "unit_zip_dl"));
  EXPECT_TRUE(fs::is_directory(app / "activity_img_dl"));
  EXPECT_FALSE(fs::exists(app / "film_wav_dl" / (utf8_rec + ".mp4")));
  EXPECT_TRUE(fs::exists(app / "film_wav_dl" / (utf8_rec + "2.mp4")));
  // The ASCII folder is not touched.
  EXPECT_TRUE(fs::exists(dir_ / "unit_zip_dl" / "4" / "20" / "list.xml"));
}

// An application folder the system names with characters GBK lacks, and beside it the folder its
// GBK text would name: each runner clears its own packages and unfinished downloads, never the other's.
TEST_F(RunnerTest, ClearingAFolderOutsideGbkAndItsLookalikeStaysInItsFolder) {
  const auto folders = FolderOutsideGbkAndItsLookalike(dir_);
  VbxRunner runners[2];
  for (int i = 0; i < 2; ++i) {
    const std::pair<const char*, const char*> files[] = {
        {"unit_zip_dl/4/20/list.xml", "<xml/>"}, {"activity_img_dl/a.png", "png"}, {"film_wav_dl/empty.mp4", ""}};
    for (const auto& [file, content] : files) {
      fs::create_directories((folders[i] / file).parent_path());
      std::ofstream(folders[i] / file, std::ios::binary) << content;
    }
    // The folder is set before the user, so that each runner opens the user database in its own
    // folder. Clearing needs that database, which is why the next step is asserted.
    runners[i].SetAppFolder(path::FsPath::FromSystem(folders[i].string()));
    runners[i].SetCurUserId(7);
    ASSERT_TRUE(runners[i].GetUserDatabase()->isOpen());
  }
  // The look-alike is cleared first, while folder 0 still holds all its files; a runner that
  // strayed into the wrong folder would be seen by the checks under i == 1.
  for (int i : {1, 0}) {
    SCOPED_TRACE(folders[i].string());
    EXPECT_TRUE(runners[i].ClearResourceAndRecord());
    EXPECT_TRUE(fs::is_empty(folders[i] / "unit_zip_dl"));
    EXPECT_TRUE(fs::is_empty(folders[i] / "activity_img_dl"));
    EXPECT_FALSE(fs::exists(folders[i] / "film_wav_dl" / "empty.mp4"));
    if (i == 1) {
      EXPECT_TRUE(fs::exists(folders[0] / "unit_zip_dl" / "4" / "20" / "list.xml"));
      EXPECT_TRUE(fs::exists(folders[0] / "activity_img_dl" / "a.png"));
      EXPECT_TRUE(fs::exists(folders[0] / "film_wav_dl" / "empty.mp4"));
    }
  }
  for (VbxRunner& runner : runners) runner.SetCurUserId(-1);
}

}  // namespace
}  // namespace runner_test
