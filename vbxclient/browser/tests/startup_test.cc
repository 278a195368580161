/*
 * Checks the order in which the process starts and ends, and the cleaning of its cache folder.
 * RunMain gets a recorder in place of the real steps; the recorder notes each call and hands back
 * results chosen by the test, so no browser is started. The cache tests work on real files in a
 * temporary folder and look at both the returned number and what is left on disk.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "vbxclient/browser/startup.h"
#include "testing/fixtures/files.h"
#include "vbxclient/voxbee/runner/tests/folder_outside_gbk.h"

namespace {

namespace fs = std::filesystem;

// Records every step; the role, lock and loop results are set by each test.
class RecordedSteps : public ProcessSteps {
 public:
  // Holds the calls in the order made. Tests compare it whole, so a missing, extra or moved step
  // fails.
  std::vector<std::string> steps;
  int role = 0;
  // With the defaults RunMain goes on past ExecuteSubProcess as the browser process; the
  // sub-process test sets 7 and gets 7 back as the exit code.
  int sub_process_result = -1;
  bool other_instance = false;
  int loop_result = 0;

// #name turns the method's name into the recorded text, so the two cannot differ, and override
// makes the compiler reject a name that ProcessSteps does not declare.
#define STEP(name) \
  void name() override { steps.push_back(#name); }
  STEP(InstallCrashReporting)
  STEP(RemoveCrashReporting)
  STEP(CreateCommandLine)
  STEP(CreateTokenHolder)
  STEP(ForwardTokenToFirstInstance)
  STEP(CreateRunner)
  STEP(CreateMainContext)
  STEP(InitAutoUpdate)
  STEP(PopulateSettings)
  STEP(CreateMessageLoop)
  STEP(InitializeBrowser)
  STEP(RegisterSchemeHandlers)
  STEP(CreateMainWindow)
  STEP(StartCompanion)
  STEP(ShutdownMainContext)
  STEP(ShutdownRunner)
  STEP(DeleteMessageLoop)
  STEP(DeleteMainContext)
  STEP(CleanupAutoUpdate)
  STEP(DeleteRunner)
  STEP(CloseSingleInstanceLock)
  STEP(DestroyTokenHolder)
  STEP(ReleaseApplication)
#undef STEP
  int CreateApplication() override {
    steps.push_back("CreateApplication");
    return role;
  }
  int ExecuteSubProcess() override {
    steps.push_back("ExecuteSubProcess");
    return sub_process_result;
  }
  // True means that another instance is already running, not that the lock was obtained.
  bool CreateSingleInstanceLock() override {
    steps.push_back("CreateSingleInstanceLock");
    return other_instance;
  }
  // A fixed folder that is easy to find again: the first-instance test expects it back in
  // "CleanCache /app/".
  path::FsPath ConfigureRunner() override {
    steps.push_back("ConfigureRunner");
    return path::FsPath::FromSystem("/app/");
  }
  int RunMessageLoop() override {
    steps.push_back("RunMessageLoop");
    return loop_result;
  }
  // Records the argument too, which proves that the folder from ConfigureRunner is the one
  // cleaned.
  void CleanCache(const path::FsPath& app_folder) override { steps.push_back("CleanCache " + app_folder.str()); }
};

TEST(StartupTest, FirstInstanceStartsAndEndsInOrder) {
  RecordedSteps s;
  s.loop_result = 0;
  EXPECT_EQ(RunMain(s), 0);
  // The cache is cleaned after the browser has shut down and before the lock is closed, so a
  // second instance cannot start in between. The token holder, made before the lock, goes after
  // it.
  EXPECT_EQ(s.steps, (std::vector<std::string>{
                         "InstallCrashReporting", "CreateCommandLine", "CreateApplication", "ExecuteSubProcess",
                         "CreateTokenHolder", "CreateSingleInstanceLock", "CreateRunner", "CreateMainContext",
                         "ConfigureRunner", "InitAutoUpdate", "PopulateSettings", "CreateMessageLoop",
                         "InitializeBrowser", "RegisterSchemeHandlers", "CreateMainWindow", "StartCompanion",
                         "RunMessageLoop", "ShutdownMainContext", "ShutdownRunner", "DeleteMessageLoop",
                         "DeleteMainContext", "CleanupAutoUpdate", "RemoveCrashReporting", "CleanCache /app/",
                         "DeleteRunner", "CloseSingleInstanceLock", "DestroyTokenHolder", "ReleaseApplication"}));
}

TEST(StartupTest, SecondInstanceForwardsAndEndsWithMinusOneKeepingCrashReporting) {
  RecordedSteps s;
  s.other_instance = true;
  EXPECT_EQ(RunMain(s), -1);
  // The token is forwarded before the lock is closed, and no runner, context or cache step runs.
  // RemoveCrashReporting is absent, unlike in the other two runs.
  EXPECT_EQ(s.steps, (std::vector<std::string>{"InstallCrashReporting", "CreateCommandLine", "CreateApplication",
                                               "ExecuteSubProcess", "CreateTokenHolder", "CreateSingleInstanceLock",
                                               "ForwardTokenToFirstInstance", "CloseSingleInstanceLock",
                                               "DestroyTokenHolder", "ReleaseApplication"}));
}

TEST(StartupTest, SubProcessEndsAfterItsRoleWithoutLockOrCache) {
  RecordedSteps s;
  s.role = 1;
  s.sub_process_result = 7;
  EXPECT_EQ(RunMain(s), 7);
  // No token holder was created and no lock taken, so the end has neither to undo.
  EXPECT_EQ(s.steps, (std::vector<std::string>{"InstallCrashReporting", "CreateCommandLine", "CreateApplication",
                                               "ExecuteSubProcess", "RemoveCrashReporting", "ReleaseApplication"}));
}

// Gives each test a fresh folder holding sub/kept, a file one level down that the cleaning must
// leave alone.
class CacheTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = temp_.path();
    fs::create_directories(dir_ / "sub");
    std::ofstream(dir_ / "sub" / "kept");
  }
  void Make(std::initializer_list<const char*> names) {
    for (const char* n : names) std::ofstream(dir_ / n) << "x";
  }
  vbx_fixtures::TempDir temp_{"vbx_cache"};
  fs::path dir_;
};

TEST_F(CacheTest, AllStepsEmptyThePlainFilesAndKeepSubFolders) {
  Make({"index", "Cookies", "Visited Links", "data_0", "f.bin"});
  // The result counts steps, not files: five files are deleted and 4 comes back.
  EXPECT_EQ(CleanCacheFolder(path::FsPath::FromSystem(dir_.string())), 4);
  // The one entry left is "sub".
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
  EXPECT_TRUE(fs::exists(dir_ / "sub" / "kept"));
}

TEST_F(CacheTest, WithoutIndexNothingIsDeleted) {
  Make({"Cookies", "Visited Links", "data_0"});
  // "index" is the first step, so without it the result is 0 and the other files stay.
  EXPECT_EQ(CleanCacheFolder(path::FsPath::FromSystem(dir_.string())), 0);
  EXPECT_TRUE(fs::exists(dir_ / "Cookies"));
  EXPECT_TRUE(fs::exists(dir_ / "data_0"));
}

TEST_F(CacheTest, StopsAtTheFirstMissingStep) {
  Make({"index", "Visited Links", "data_0"});
  // "index" is deleted and counted, then the missing "Cookies" ends the run at 1, although files
  // of later steps are there.
  EXPECT_EQ(CleanCacheFolder(path::FsPath::FromSystem(dir_.string())), 1);
  EXPECT_FALSE(fs::exists(dir_ / "index"));
  EXPECT_TRUE(fs::exists(dir_ / "Visited Links"));
  EXPECT_TRUE(fs::exists(dir_ / "data_0"));
}

TEST_F(CacheTest, TheCacheOfAFolderOutsideGbkIsCleanedAndItsLookalikeKept) {
  const auto folders = runner_test::FolderOutsideGbkAndItsLookalike(dir_);
  // Both folders get the same four files, so cleaning the wrong one would show in the counts
  // below.
  for (const fs::path& folder : folders) {
    fs::create_directories(folder / "cache");
    for (const char* name : {"index", "Cookies", "Visited Links", "data_0"})
      std::ofstream(folder / "cache" / name) << "x";
  }
  EXPECT_EQ(CleanCacheFolder(path::Join(path::FsPath::FromSystem(folders[0].string()), "cache")), 4);
  EXPECT_TRUE(fs::is_empty(folders[0] / "cache"));
  // Counts the entries instead of testing for existence, so the loss of even one file in the
  // lookalike fails.
  EXPECT_EQ(std::distance(fs::directory_iterator(folders[1] / "cache"), fs::directory_iterator()), 4);
}

}  // namespace
