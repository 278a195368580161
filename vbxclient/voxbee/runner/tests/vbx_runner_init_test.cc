// Start and end of the runner in both roles, on a temporary application folder.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vbxclient/voxbee/runner/tests/runner_fixture.h"

namespace {

namespace fs = std::filesystem;
using runner_test::RunnerTest;

void Touch(const fs::path& file) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "x";
}

// A unit folder with the download marker and the given files.
void Unit(const fs::path& app, const std::string& type, const std::string& id,
          std::vector<std::string> files = {"__vbx__"}) {
  for (const std::string& f : files) Touch(app / "unit_zip_dl" / type / id / f);
  // With an empty file list the loop makes nothing; this still creates the unit's folder, then
  // without a marker.
  fs::create_directories(app / "unit_zip_dl" / type / id);
}

// What the service double was asked: the stamp of the last call and the number of calls.
struct ServiceCall {
  std::string since;
  int count = 0;
};

class RunnerInitTest : public RunnerTest {
 protected:
  // A service double for the changed-unit list.
  VbxRunner::StartupServices Services(std::vector<int> changed, std::string new_stamp, bool ok = true) {
    VbxRunner::StartupServices s;
    // The list, stamp and result are captured by value because the runner calls this long after
    // Services has returned. The counters are reached through this, so the fixture has to outlive
    // the runner's use of the hooks.
    s.modified_units = [this, changed, new_stamp, ok](const std::string& since, std::vector<int>& ids,
                                                       std::string& stamp) {
      call_.since = since;
      ++call_.count;
      // The outputs are filled even when the reply is a failure, so a test can show that the
      // runner ignores them then.
      ids = changed;
      stamp = new_stamp;
      return ok;
    };
    s.prepare_cot_eval_dir = [this] { ++cot_eval_prepared_; };
    s.clean_ffmpeg_folder = [this] { ++ffmpeg_cleaned_; };
    s.release_local_engine = [this] { ++engine_released_; };
    s.logout_iflytek = [this] { ++iflytek_logged_out_; };
    return s;
  }

  ServiceCall call_;
  int cot_eval_prepared_ = 0;
  int ffmpeg_cleaned_ = 0;
  int engine_released_ = 0;
  int iflytek_logged_out_ = 0;
};

TEST_F(RunnerInitTest, NewProcessValues) {
  EXPECT_EQ(VbxRunner::Get(), &runner_);
  EXPECT_FALSE(runner_.IsDebugMode());
  EXPECT_FALSE(runner_.IsOnline());
  EXPECT_EQ(runner_.GetCurUserGradeId(), 0);
  EXPECT_EQ(runner_.GetCurUserOrderType(), -1);
  EXPECT_EQ(runner_.GetUserId(), -1);
  EXPECT_TRUE(runner_.IsFirstResultSync());
  EXPECT_FALSE(runner_.IsUploadTestScore());
  runner_.WithSharedCaches([](VbxRunner::SharedCaches& c) {
    EXPECT_EQ(c.dubDifficulty, "-1");
    EXPECT_EQ(c.dubVoiceType, "0");
    EXPECT_EQ(c.dubFilmType, "1");
  });
  {
    // The runner constructed last becomes the one Get returns. Its destructor clears the pointer
    // and does not bring back the fixture's runner, which still exists.
    VbxRunner second;
    EXPECT_EQ(VbxRunner::Get(), &second);
  }
  EXPECT_EQ(VbxRunner::Get(), nullptr);
}

TEST_F(RunnerInitTest, BrowserStartEmptiesTempAndDeletesChangedUnits) {
  Touch(dir_ / "temp" / "old.wav");
  Touch(dir_ / "temp" / "sub" / "old.data");
  Unit(dir_, "3", "77");
  Unit(dir_, "5", "77");   // a later type folder keeps its unit 77
  Unit(dir_, "2", "12");
  Unit(dir_, "4", "9");    // not reported
  Unit(dir_, "0", "0");    // an id of 0 is never a unit
  runner_.SetZipLogTimeStamp("20240101000000");
  // Only 77 and 12 name folders that may go. 0 has a folder that must stay, and -4 and 555 have
  // none, so ids without a match must do no harm.
  runner_.SetStartupServices(Services({77, 12, 0, -4, 555}, "20240202000000"));
  // Ageing has to come before new.wav is made: the clean-up tells an earlier run's files from this
  // run's by their age.
  runner_test::AgeTree(dir_ / "temp");  // an earlier run's
  Touch(dir_ / "temp" / "new.wav");     // a recording of this run, made before the login
  runner_.Init("tok");
  EXPECT_EQ(call_.count, 0) << "the service is asked once the window asked for its page";
  runner_.RefreshUnitsAtStart();

  // "temp" keeps what an earlier run left until the login's repair no longer needs it.
  EXPECT_TRUE(fs::exists(dir_ / "temp" / "old.wav"));
  runner_.SetCurUserId(7);
  // Emptying "temp" waits for this call, which needs a user. Until then old recordings stay for
  // the upload repair.
  runner_.RepairUploadFilesOnce();
  EXPECT_TRUE(fs::is_directory(dir_ / "temp"));
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir_ / "temp")) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"new.wav"});
  EXPECT_EQ(call_.count, 1);
  // The stored stamp is what the service is asked with; its reply then replaces it, so the next
  // start asks only from there on.
  EXPECT_EQ(call_.since, "20240101000000");
  EXPECT_FALSE(fs::exists(dir_ / "unit_zip_dl" / "3" / "77"));
  EXPECT_TRUE(fs::exists(dir_ / "unit_zip_dl" / "5" / "77"));
  EXPECT_FALSE(fs::exists(dir_ / "unit_zip_dl" / "2" / "12"));
  EXPECT_TRUE(fs::exists(dir_ / "unit_zip_dl" / "4" / "9"));
  EXPECT_TRUE(fs::exists(dir_ / "unit_zip_dl" / "0" / "0"));
  EXPECT_EQ(runner_.GetZipLogTimeStamp(), "20240202000000");
  EXPECT_EQ(runner_.GetArgToken(), "tok");
  EXPECT_EQ(cot_eval_prepared_, 1);
  EXPECT_EQ(ffmpeg_cleaned_, 1);
  // The map is rebuilt from what is left.
  EXPECT_FALSE(runner_.IsUnitZipFileReady(3, 77));
  EXPECT_TRUE(runner_.IsUnitZipFileReady(5, 77));
  EXPECT_TRUE(runner_.IsUnitZipFileReady(4, 9));
  // The upload handle exists from Init until Shutdown.
  EXPECT_NE(runner_.GetUploadCurlHandle(), nullptr);
  runner_.Shutdown();
  EXPECT_EQ(runner_.GetUploadCurlHandle(), nullptr);
}

TEST_F(RunnerInitTest, AFailedServiceReplyDeletesNothingAndKeepsTheStamp) {
  Unit(dir_, "3", "77");
  runner_.SetZipLogTimeStamp("20240101000000");
  // The double reports unit 77 and a new stamp but returns false. Keeping the old stamp matters:
  // with the new one stored, the next start would no longer ask about this change.
  runner_.SetStartupServices(Services({77}, "20240202000000", false));
  runner_.Init("");
  runner_.RefreshUnitsAtStart();
  EXPECT_TRUE(fs::exists(dir_ / "unit_zip_dl" / "3" / "77"));
  EXPECT_EQ(runner_.GetZipLogTimeStamp(), "20240101000000");
  EXPECT_TRUE(runner_.IsUnitZipFileReady(3, 77));
  runner_.Shutdown();
}

TEST_F(RunnerInitTest, AnEmptyNewStampIsNotStored) {
  Unit(dir_, "3", "77");
  runner_.SetZipLogTimeStamp("20240101000000");
  // The reply itself succeeds, so unit 77 is deleted; only the stamp is left alone, since an empty
  // one would lose the point from which to ask next time.
  runner_.SetStartupServices(Services({77}, ""));
  runner_.Init("");
  runner_.RefreshUnitsAtStart();
  EXPECT_FALSE(fs::exists(dir_ / "unit_zip_dl" / "3" / "77"));
  EXPECT_EQ(runner_.GetZipLogTimeStamp(), "20240101000000");
  runner_.Shutdown();
}

// With no unit folder there is nothing that could be out of date, so a request would be wasted.
TEST_F(RunnerInitTest, WithoutUnitFolderItIsCreatedAndTheServiceIsNotAsked) {
  runner_.SetStartupServices(Services({1}, "x"));
  runner_.Init("");
  runner_.RefreshUnitsAtStart();
  EXPECT_TRUE(fs::is_directory(dir_ / "unit_zip_dl"));
  EXPECT_EQ(call_.count, 0);
  runner_.Shutdown();
}

// A page's process runs beside the browser's, so it must not empty folders or delete units that
// the other one is using. Each stray file here would be gone if it did the browser's start-up
// work.
TEST_F(RunnerInitTest, RendererLeavesTheWorkingFoldersAndDatabasesAlone) {
  Touch(dir_ / "temp" / "recording.wav");
  Touch(dir_ / "coteval" / "stray.txt");
  Touch(dir_ / "ffmpeg" / "stray.txt");
  Unit(dir_, "3", "77");
  runner_.SetStartupServices(Services({77}, "x"));
  runner_.InitRenderer();
  EXPECT_TRUE(runner_.IsRenderer());
  EXPECT_TRUE(fs::exists(dir_ / "temp" / "recording.wav"));
  EXPECT_TRUE(fs::exists(dir_ / "coteval" / "stray.txt"));
  EXPECT_TRUE(fs::exists(dir_ / "ffmpeg" / "stray.txt"));
  EXPECT_TRUE(fs::exists(dir_ / "unit_zip_dl" / "3" / "77"));
  EXPECT_EQ(call_.count, 0);
  EXPECT_EQ(cot_eval_prepared_, 0);
  EXPECT_EQ(ffmpeg_cleaned_, 1) << "both start-ups clean the ffmpeg folder";
  EXPECT_FALSE(fs::exists(dir_ / "setting.db")) << "a page's process makes no settings file";
  EXPECT_TRUE(runner_.IsUnitZipFileReady(3, 77));
  EXPECT_FALSE(runner_.GetSysDatabase()->isOpen());
  EXPECT_NE(runner_.GetCurlHandle(), nullptr);  // its own main curl pool
  runner_.ShutdownRenderer();
  EXPECT_FALSE(fs::exists(dir_ / "sys.db"));
  // Added together, a single call of either hook would fail the check.
  EXPECT_EQ(engine_released_ + iflytek_logged_out_, 0);
}

// The service's answer held back until the test lets it go (at the latest after 10 s).
class HeldService {
 public:
  VbxRunner::StartupServices Services(std::vector<int> changed) {
    VbxRunner::StartupServices s;
    s.modified_units = [this, changed](const std::string&, std::vector<int>& ids, std::string& stamp) {
      std::unique_lock<std::mutex> lock(mutex_);
      asked_ = true;
      changed_.notify_all();
      // Waiting gives up the mutex, so Asked and Release can get in meanwhile. The time limit
      // turns a forgotten Release into a failed test instead of a hang.
      changed_.wait_for(lock, std::chrono::seconds(10), [this] { return released_; });
      ids = changed;
      stamp = "20240202000000";
      return true;
    };
    s.clean_ffmpeg_folder = [] {};
    return s;
  }
  // False after 10 s without a request.
  bool WaitAsked() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return asked_; });
  }
  bool Asked() {
    std::lock_guard<std::mutex> lock(mutex_);
    return asked_;
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool asked_ = false;
  bool released_ = false;
};

// The start's refresh runs after the window asked for its page; a page that reads the unit map
// meanwhile, or even before the refresh began, gets its answer only once the changed unit is gone.
TEST_F(RunnerInitTest, AUnitChangedAtTheServiceIsGoneBeforeAnyUnitMapRead) {
  for (const bool read_first : {false, true}) {
    SCOPED_TRACE(read_first ? "the page reads first" : "the start refreshes first");
    // Each round starts with both units in place, as the round before has deleted unit 77.
    fs::remove_all(dir_ / "unit_zip_dl");
    Unit(dir_, "3", "77");
    Unit(dir_, "4", "9");
    // Declared before the runner and so destroyed after it: the runner's hooks hold a pointer to
    // this object.
    HeldService service;
    VbxRunner runner;
    runner.SetAppFolder(path::FsPath::FromSystem(dir_.string()));
    runner.SetStartupServices(service.Services({77}));
    runner.Init("");
    EXPECT_FALSE(service.Asked()) << "Init waits for the service";

    std::thread start;
    if (!read_first) {
      start = std::thread([&] { runner.RefreshUnitsAtStart(); });
      // The refresh is now inside the service call, so the page's read below is sure to meet one
      // that is under way.
      ASSERT_TRUE(service.WaitAsked());
    }
    std::atomic<bool> answered{false};
    // Each value starts as the opposite of what is expected, so a thread that never stored its
    // answer fails the checks.
    bool changed_ready = true, kept_ready = false, gone_when_answered = false;
    std::thread page([&] {
      changed_ready = runner.IsUnitZipFileReady(3, 77);
      // Looked up right after the answer, in the same thread: the folder must be gone by then, not
      // just missing from the map.
      gone_when_answered = !fs::exists(dir_ / "unit_zip_dl" / "3" / "77");
      kept_ready = runner.IsUnitZipFileReady(4, 9);
      answered = true;
    });
    if (read_first) {
      // No refresh has been started in this round, so it is the page's own read that asks the
      // service. The start's refresh then joins in while the answer is still held back.
      ASSERT_TRUE(service.WaitAsked());
      start = std::thread([&] { runner.RefreshUnitsAtStart(); });
    }
    // Gives a read that does not wait the time to answer wrongly and be caught below.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(answered) << "the read was answered while the service's answer was outstanding";
    service.Release();
    // The plain bools may be read only after this join, which orders the page's writes before the
    // checks.
    page.join();
    start.join();
    EXPECT_FALSE(changed_ready);
    EXPECT_TRUE(gone_when_answered);
    EXPECT_TRUE(kept_ready);
    EXPECT_EQ(runner.GetZipLogTimeStamp(), "20240202000000");
    runner.Shutdown();
  }
}

// An application folder the system names with characters GBK lacks, and beside it the folder
// its GBK text would name ("J?rg ?bungen/学校?"): the runner of each keeps its databases and
// microphone settings, finds its unit folders, deletes its changed units, empties its ffmpeg
// folder and writes its hand-off files in the folder it was given, never in the other.
TEST_F(RunnerInitTest, AFolderOutsideGbkAndItsLookalikeKeepTheirOwnFiles) {
  const auto folders = runner_test::FolderOutsideGbkAndItsLookalike(dir_);
  // Unit 70 goes to the first folder and 71 to the second, so a runner that looks in the wrong one
  // finds the other's unit. Type 1 holds unit 80 in both, the one reported as changed.
  for (int i = 0; i < 2; ++i) Unit(folders[i], "3", std::to_string(70 + i));
  for (int i = 0; i < 2; ++i) Unit(folders[i], "1", "80");
  for (int i = 0; i < 2; ++i) Touch(folders[i] / "ffmpeg" / "notes.txt");
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(folders[i].string());
    VbxRunner runner;
    // The folder is given with a trailing slash, and AppFolder returns it without.
    runner.SetAppFolder(path::FsPath::FromSystem(folders[i].string() + "/"));
    EXPECT_EQ(runner.AppFolder(), folders[i].string());
    VbxRunner::StartupServices services = Services({80}, "");
    // With this hook empty the runner cleans the folder itself, which shows which of the two
    // folders it works on.
    services.clean_ffmpeg_folder = nullptr;  // the runner's own clean-up
    runner.SetStartupServices(services);
    runner.Init("");
    runner.RefreshUnitsAtStart();
    EXPECT_FALSE(fs::exists(folders[i] / "unit_zip_dl" / "1" / "80"));
    EXPECT_FALSE(fs::exists(folders[i] / "ffmpeg" / "notes.txt"));
    EXPECT_TRUE(runner.IsUnitZipFileReady(3, 70 + i));
    EXPECT_FALSE(runner.IsUnitZipFileReady(3, 71 - i));
    ASSERT_TRUE(runner.GetSysDatabase()->isOpen());
    // The user's database is named after the id, so the first folder must end up with 10.db and
    // the second with 11.db.
    runner.SetCurUserId(10 + i);
    ASSERT_TRUE(runner.GetUserDatabase()->isOpen());
    // The returned id, 36 characters long, is the file's name without ".data", and
    // ReadTempDataFile finds the text by it.
    const std::string uuid = runner.WriteTempDataFile(L"page text");
    ASSERT_EQ(uuid.size(), 36u);
    EXPECT_TRUE(fs::exists(folders[i] / "temp" / (uuid + ".data")));
    EXPECT_EQ(runner.ReadTempDataFile(uuid), L"page text");
    runner.SetCurUserId(-1);
    runner.Shutdown();
  }
  // Checked after both runners have finished, so a file that the second one put into the first
  // folder is noticed as well.
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(folders[i].string());
    EXPECT_TRUE(fs::exists(folders[i] / "sys.db"));
    EXPECT_TRUE(fs::exists(folders[i] / "setting.db"));
    EXPECT_TRUE(fs::exists(folders[i] / (std::to_string(10 + i) + ".db")));
    EXPECT_FALSE(fs::exists(folders[i] / (std::to_string(11 - i) + ".db")));
  }
}

// A page's process builds its map at its first use, from the folders the browser's refresh left.
TEST_F(RunnerInitTest, ARendererBuildsItsUnitMapFromWhatTheRefreshLeft) {
  Unit(dir_, "3", "77");
  Unit(dir_, "4", "9");
  runner_.SetStartupServices(Services({}, ""));
  runner_.InitRenderer();
  // Deleted after InitRenderer: a map built during the start would still list unit 77.
  fs::remove_all(dir_ / "unit_zip_dl" / "3" / "77");  // the browser's refresh, meanwhile
  EXPECT_FALSE(runner_.IsUnitZipFileReady(3, 77));
  EXPECT_TRUE(runner_.IsUnitZipFileReady(4, 9));
  runner_.ShutdownRenderer();
}

TEST_F(RunnerInitTest, ShutdownReleasesOnlyTheEnginesThatAreUp) {
  runner_.SetStartupServices(Services({}, ""));
  runner_.Init("");
  // Shutdown goes by this flag: only the local engine is marked as up, so only its hook is called.
  runner_.SetLocalEngineReady(true);
  runner_.Shutdown();
  EXPECT_EQ(engine_released_, 1);
  EXPECT_EQ(iflytek_logged_out_, 0);

  VbxRunner other;
  other.SetAppFolder(path::FsPath::FromSystem(dir_.string()));
  other.SetStartupServices(Services({}, ""));
  other.SetIflytekLoggedIn(true);
  // The login is ended even though Init never ran. The counters belong to the fixture and are
  // shared by both runners, so engine_released_ still shows the first one's single call.
  other.Shutdown();  // never started: the pools are skipped
  EXPECT_EQ(iflytek_logged_out_, 1);
  EXPECT_EQ(engine_released_, 1);
}

TEST_F(RunnerInitTest, ChangingTheUserDropsModuleMasksAndScoreRules) {
  runner_.SetUserModuleMasks({"M_03@1"});
  runner_.SetWordScoreFormula("apple", ScoreFormula{1, 2, 3, "x"});
  runner_.SetTypeScoreFormula(5, ScoreFormula{1, 2, 3, "y"});
  // Masks and score rules belong to a user. The change from no user to 42 must clear them, or the
  // new user would be scored by the rules of the one before.
  runner_.SetCurUserId(42);
  EXPECT_EQ(runner_.GetUserModuleMaskByMId("M_03"), 0);
  EXPECT_TRUE(IsDefaultScoreFormula(runner_.GetWordScoreFormula("apple")));
  EXPECT_TRUE(IsDefaultScoreFormula(runner_.GetTypeScoreFormula(5)));
}

}  // namespace
