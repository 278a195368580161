// A page's runner asks the browser's runner of the same application folder: the book choice, the
// clearing with its flags and unit map, and the upload queue are the browser runner's alone.
#include <atomic>
#include <string>
#include <vector>

#include "vbxclient/voxbee/runner/tests/page_ops_fixture.h"

namespace runner_test {
namespace {

using Ask = VbxRunner::BrowserAsk;

class AskTest : public PageOpsTest {
 protected:
  void SetUp() override {
    PageOpsTest::SetUp();
    Login(5);
    page_.SetAppFolder(path::FsPath::FromSystem(dir_.string()));
    page_.InitRenderer();
  }
  void TearDown() override {
    runner_.StopAnsweringPages();
    page_.ShutdownRenderer();
    PageOpsTest::TearDown();
  }
  RuntimeFolder run_;
  VbxRunner page_;
};

TEST_F(AskTest, NothingAnswersWithoutTheBrowserRunner) {
  EXPECT_EQ(page_.AskBrowser(Ask::kGetUserCurBook), std::nullopt);
  ASSERT_TRUE(runner_.StartAnsweringPages());
  EXPECT_EQ(page_.AskBrowser(Ask::kGetUserCurBook), "0");
  runner_.StopAnsweringPages();
  EXPECT_EQ(page_.AskBrowser(Ask::kGetUserCurBook), std::nullopt);
  // Another folder's client is another browser process.
  ASSERT_TRUE(runner_.StartAnsweringPages());
  VbxRunner other;
  other.SetAppFolder(path::FsPath::FromSystem((dir_ / "elsewhere").string()));
  EXPECT_EQ(other.AskBrowser(Ask::kGetUserCurBook), std::nullopt);
}

// A folder the system names with characters GBK lacks and, beside it, the folder its GBK text
// would name are two clients: a page asks the browser runner of its own folder only.
TEST_F(AskTest, AFolderOutsideGbkAndItsLookalikeAskTheirOwnBrowser) {
  const auto folders = FolderOutsideGbkAndItsLookalike(dir_);
  VbxRunner browsers[2], pages[2];
  for (int i = 0; i < 2; ++i) {
    fs::create_directories(folders[i]);
    browsers[i].SetAppFolder(path::FsPath::FromSystem(folders[i].string()));
    pages[i].SetAppFolder(path::FsPath::FromSystem(folders[i].string()));
  }
  ASSERT_TRUE(browsers[0].StartAnsweringPages());
  EXPECT_EQ(pages[0].AskBrowser(Ask::kAwaitUnitRefresh), "1");
  EXPECT_EQ(pages[1].AskBrowser(Ask::kAwaitUnitRefresh), std::nullopt);
  ASSERT_TRUE(browsers[1].StartAnsweringPages());
  EXPECT_EQ(pages[1].AskBrowser(Ask::kAwaitUnitRefresh), "1");
  browsers[0].StopAnsweringPages();
  EXPECT_EQ(pages[0].AskBrowser(Ask::kAwaitUnitRefresh), std::nullopt);
  EXPECT_EQ(pages[1].AskBrowser(Ask::kAwaitUnitRefresh), "1");
  browsers[1].StopAnsweringPages();
}

TEST_F(AskTest, BookChoiceIsTheBrowserRunnersRow) {
  ASSERT_TRUE(runner_.StartAnsweringPages());
  const struct {
    Ask ask;
    std::vector<std::string> args;
    std::optional<std::string> answer;
  } cases[] = {
      {Ask::kSetUserCurBook, {"3"}, "1"},
      {Ask::kGetUserCurBook, {}, "3"},
      {Ask::kSetUserCurBookPhonics, {"31"}, "1"},
      {Ask::kGetUserCurBookPhonics, {}, "31"},
      {Ask::kSetUserCurBookExercise, {"41"}, "1"},
      {Ask::kGetUserCurBookExercise, {}, "41"},
      {Ask::kSetUserCurBookExt, {"21"}, "1"},
      // Arguments that do not fit are no answer.
      {Ask::kSetUserCurBook, {}, std::nullopt},
      {Ask::kSetUserCurBook, {"3x"}, std::nullopt},
      {Ask::kGetUserCurBook, {"1"}, std::nullopt},
      {static_cast<Ask>(999), {}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(page_.AskBrowser(c.ask, c.args), c.answer) << static_cast<int>(c.ask);
  EXPECT_EQ(SysRows("SELECT curBookId FROM vbx_user WHERE userId = 5"), (std::vector<std::vector<std::string>>{{"3"}}));
  EXPECT_EQ(SysRows("SELECT curBookExtId, curBookPhonicsId, curBookExerciseId FROM vbx_user_ext WHERE userId = 5"),
            (std::vector<std::vector<std::string>>{{"21", "31", "41"}}));
  // The page's runner itself never opens the system file.
  EXPECT_FALSE(page_.GetSysDatabase()->isOpen());
  EXPECT_EQ(page_.GetUserCurBook(), 0);
}

TEST_F(AskTest, ClearingResetsTheBrowserRunnersFlagsAndUnitMap) {
  WriteFile("unit_zip_dl/4/20/__vbx__", "x");
  Sys("INSERT INTO vbx_wordExBookCatalog (bookId, bookName) VALUES (1, 'w')");
  runner_.SetBookListSynced(true);
  runner_.SetListenLibChecked(true);
  runner_.AddUnitZipFile(4, 20);
  ASSERT_TRUE(runner_.StartAnsweringPages());
  EXPECT_EQ(page_.AskBrowser(Ask::kClearResourceAndRecord), "1");
  EXPECT_FALSE(runner_.IsBookListSynced());
  EXPECT_FALSE(runner_.IsListenLibChecked());
  EXPECT_FALSE(runner_.IsUnitZipFileReady(4, 20));
  EXPECT_EQ(SysValue("SELECT count(*) FROM vbx_wordExBookCatalog"), "0");
  EXPECT_TRUE(fs::is_empty(dir_ / "unit_zip_dl"));
}

// A page's process that starts before the browser's start has refreshed the downloaded units
// builds its unit map only once the browser deleted the units the service reports changed.
TEST_F(AskTest, APagesUnitMapWaitsForTheBrowsersRefresh) {
  WriteFile("unit_zip_dl/3/77/__vbx__", "x");
  WriteFile("unit_zip_dl/4/9/__vbx__", "x");
  std::atomic<int> asked{0};
  VbxRunner::StartupServices services;
  services.modified_units = [&asked](const std::string&, std::vector<int>& ids, std::string&) {
    ++asked;
    ids = {77};
    return true;
  };
  services.clean_ffmpeg_folder = [] {};
  runner_.SetStartupServices(services);
  runner_.Init("");
  VbxRunner page;
  page.SetAppFolder(path::FsPath::FromSystem(dir_.string()));
  page.InitRenderer();
  EXPECT_EQ(asked, 0);
  EXPECT_FALSE(page.IsUnitZipFileReady(3, 77));
  EXPECT_TRUE(page.IsUnitZipFileReady(4, 9));
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(fs::exists(dir_ / "unit_zip_dl" / "3" / "77"));
  page.ShutdownRenderer();
  runner_.Shutdown();
}

TEST_F(AskTest, HandOverReadsTheBrowserRunnersQueue) {
  User("INSERT INTO vbx_resultlist (resultUuid, objId, unitId, type, actionType, fraction, taskTime, isLocalOnly, "
       "isReady, state, fileNo, isUploaded, sendData) VALUES ('r1', 5, 1, 1, 0, 90, '20260101000000', 0, 1, 0, 0, 0, "
       "'a@s1@1@0@0;b@s2@1@0@0')");
  ASSERT_TRUE(runner_.LoadUploadJobs());
  ASSERT_TRUE(runner_.StartAnsweringPages());
  EXPECT_EQ(page_.AskBrowser(Ask::kNextUploadResultWav, {""}), "r1@5@a@s1@1@0@0");
  EXPECT_EQ(page_.AskBrowser(Ask::kNextUploadResultWav, {"r1@5@a@s1@1@0@0"}), "r1@5@b@s2@1@0@0");
  const std::optional<std::string> json = page_.AskBrowser(Ask::kNextUploadResultWavJson, {"0", ""});
  ASSERT_TRUE(json);
  EXPECT_NE(json->find("\"nextresultwav\":\"r1@5@b@s2@1@0@0\""), std::string::npos) << *json;
  EXPECT_EQ(UserValue("SELECT sendData FROM vbx_resultlist"), "b@s2@1@0@0");
}

// The browser runner owns the user switch: a page's logout logs it out; its user stays.
TEST_F(AskTest, LogoutIsTheBrowserRunners) {
  runner_.SetLoggedIn(true);
  runner_.SetArgToken("start-token");
  page_.SetLoggedIn(true);
  ASSERT_TRUE(runner_.StartAnsweringPages());
  EXPECT_EQ(page_.AskBrowser(Ask::kUserLogout), "1");
  EXPECT_FALSE(runner_.IsLoggedIn());
  EXPECT_EQ(runner_.GetArgToken(), "");
  EXPECT_EQ(runner_.GetUserId(), 5);
  EXPECT_TRUE(page_.IsLoggedIn());
  EXPECT_EQ(page_.AskBrowser(Ask::kUserLogout, {"5"}), std::nullopt);
}

}  // namespace
}  // namespace runner_test
