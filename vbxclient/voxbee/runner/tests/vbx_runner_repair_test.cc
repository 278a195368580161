#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/system/system.h"
#include "platform/whole_file/whole_file.h"
#include "testing/fixtures/crash_steps.h"
#include "testing/fixtures/files.h"
#include "vbxclient/voxbee/runner/tests/runner_fixture.h"

namespace runner_test {
namespace {

using Table = std::vector<std::vector<std::string>>;

// What a kill left beside the user's rows, put right by the first load of the queue.
class RepairTest : public UserDbTest {
 protected:
  // A restart's runner answers the pages through a window and ends without closing it: its
  // endpoint stays in this test's folder.
  runner_test::RuntimeFolder runtime_;
  void SetUp() override {
    UserDbTest::SetUp();
    fs::create_directories(dir_ / "temp");
    fs::create_directories(dir_ / "film_wav_dl");
  }
  void AddResult(const std::string& uuid, const std::string& send_data, int uploaded_wav = 1) {
    Exec(db_,
         "insert into vbx_resultlist (resultUuid, objId, unitId, type, actionType, fraction, taskTime, isLocalOnly, "
         "isReady, state, fileNo, isUploaded, sendData, isUploadedWav) values ('" +
             uuid + "', 5, 1, 1, 0, 1, '20200101000000', 0, 1, 0, 0, 0, '" + send_data + "', " +
             std::to_string(uploaded_wav) + ")");
  }
  fs::path File(const std::string& key, const std::string& name, const std::string& content = "mp3") {
    fs::create_directories(dir_ / "task_wav_up" / key);
    vbx_fixtures::WriteFile((dir_ / "task_wav_up" / key / name).string(), content);
    return dir_ / "task_wav_up" / key / name;
  }
};

TEST_F(RepairTest, MissingFilesAreMadeAgainOrTheirItemsTakenOff) {
  WriteWav(dir_ / "temp" / "s1.wav");
  // r1: one item whose file a kill kept from being made, one still there, one with no recording.
  AddResult("r1", "a@s1@1@0@0;b@s2@1@0@0;c@gone@1@0@0");
  File("r1", "r1@7@b@s2@1@0@0.mp3");
  // r2: its only item lost: the row says all is uploaded, the queue has nothing of it.
  AddResult("r2", "d@gone@1@0@0", 2);
  // A published track whose staged file went, kept in film_wav_dl; another with no copy at all.
  Exec(db_,
       "insert into vbx_filmsharedtrack (unitId, userId, publicName, publicType, fraction, taskTime, isPublished, "
       "isReady, sendData, unitType, resultUuid, isNewFlow, mp3File) values "
       "(1, 7, 'n', 1, 1, '20200101000000', 1, 1, 'x@t1@1@0@0', 1, '', 0, 't1@7@x@t1@1@0@0.mp3'), "
       "(2, 7, 'n', 1, 1, '20200101000000', 1, 1, 'y@t2@1@0@0', 1, '', 0, 't2@7@y@t2@1@0@0.mp3')");
  vbx_fixtures::WriteFile((dir_ / "film_wav_dl" / "t1@7@x@t1@1@0@0.mp3").string(), "kept");

  EXPECT_TRUE(runner_.RepairUploadFiles());
  EXPECT_GT(fs::file_size(dir_ / "task_wav_up" / "r1" / "r1@7@a@s1@1@0@0.mp3"), 100u);
  EXPECT_EQ(Rows(db_, "select resultUuid, sendData, isUploadedWav from vbx_resultlist order by _ID"),
            (Table{{"r1", "a@s1@1@0@0;b@s2@1@0@0", "1"}, {"r2", "", "3"}}));
  EXPECT_EQ(vbx_fixtures::ReadFile((dir_ / "task_wav_up" / "t1" / "t1@7@x@t1@1@0@0.mp3").string()), "kept");
  EXPECT_EQ(Rows(db_, "select sendData from vbx_filmsharedtrack order by _ID"), (Table{{"x@t1@1@0@0"}, {""}}));

  // The queue steps through all that is left, none of it stuck.
  std::vector<std::string> handed;
  std::string name = runner_.GetNextUploadResultWav("");
  for (name = runner_.GetNextUploadResultWav(""); !name.empty() && handed.size() < 10;
       name = runner_.GetNextUploadResultWav(name))
    handed.push_back(name);
  EXPECT_EQ(handed, (std::vector<std::string>{"r1@7@a@s1@1@0@0", "r1@7@b@s2@1@0@0", "t1@7@x@t1@1@0@0"}));
}

TEST_F(RepairTest, ScratchAndUnlistedFilesGoListedAndOthersFilesStay) {
  AddResult("r1", "a@s1@1@0@0");
  const fs::path listed = File("r1", "r1@7@a@s1@1@0@0.mp3");
  const fs::path resaved = File("r1", "r1@7@a@old@1@0@0.mp3");     // the earlier save's, unlisted
  const fs::path orphan = File("q9", "q9@7@a@s1@1@0@0.mp3");        // a row whose commit was killed
  const fs::path other = File("q9", "q9@8@a@s1@1@0@0.mp3");         // another user's
  const fs::path odd = File("q9", "notes.txt");                     // not an upload name
  const fs::path dead = File("r1", "r1@7@a@s1@1@0@0.mp3.999999999-0.part");
  const fs::path kept_scratch = dir_ / "film_wav_dl" / "k.mp4.999999998-3.part";
  vbx_fixtures::WriteFile(kept_scratch.string(), "cut");
  // A live download of a unit beside its target, and a scratch file a save is writing.
  const fs::path download = dir_ / "film_wav_dl" / "u.mp4.0b7e3c1a-5d2f-4a8e-9c61-2f4b8d0e7a13.part";
  vbx_fixtures::WriteFile(download.string(), "half");
  // An item with an open upload record is still the queue's.
  Exec(db_,
       "insert into vbx_uploadrecord (resultUuid, wavItem, uploadTotal, uploadNow, uploadSpeed, uploadStatus, isDel, "
       "type) values ('u1', 'z@s1@1@0@0', 3, 0, 0, 0, 0, 1)");
  const fs::path recorded = File("u1", "u1@7@z@s1@1@0@0.mp3");
  AgeTree(dir_);  // all of it an earlier run's
  const whole_file::Scratch writing((dir_ / "task_wav_up" / "r1" / "r1@7@a@s1@1@0@0.mp3").string());
  ASSERT_TRUE(writing.ok());
  const fs::path live = writing.path();
  // Written after this process began: another process's save may still be writing its row.
  const fs::path newer = File("q9", "q9@7@b@s1@1@0@0.mp3");

  EXPECT_TRUE(runner_.RepairUploadFiles());
  for (const fs::path& stays : {listed, other, odd, live, recorded, download, newer})
    EXPECT_TRUE(fs::exists(stays)) << stays.string();
  for (const fs::path& goes : {resaved, orphan, dead, kept_scratch}) EXPECT_FALSE(fs::exists(goes)) << goes.string();

  // With the rows unreadable nothing is taken for unlisted.
  const fs::path later = File("q8", "q8@7@a@s1@1@0@0.mp3");
  AgeTree(dir_ / "task_wav_up" / "q8");
  Exec(db_, "drop table vbx_uploadrecord; create table vbx_uploadrecord (x)");
  EXPECT_FALSE(runner_.RepairUploadFiles());
  EXPECT_TRUE(fs::exists(later));
}

// The client's real start in a process of its own: Init, the login's repair, the queue loaded.
// Its exit status: 0 when the repair answered success, 1 when it answered failure.
int Restart(const fs::path& app, const std::function<void()>& before = nullptr) {
  return crash_steps::InChild(0, false, [&] {
    if (before) before();
    VbxRunner runner;
    runner.SetAppFolder(path::FsPath::FromSystem(app.string()));
    runner.Init("");
    runner.SetCurUserId(7);
    const bool repaired = runner.RepairUploadFiles();
    runner.LoadUploadJobs();
    runner.SetCurUserId(-1);
    _exit(repaired ? 0 : 1);
  });
}

// A result folder that cannot be reached or searched tells nothing about its files: the repair
// answers failure and leaves every row and file as it is; with the folder back, nothing is lost.
// The denials hold also for root: a link to a disk that is not mounted, a link to a file, a link
// to itself; mode 000 denies an ordinary account (root reads on, and finds the files).
TEST_F(RepairTest, AnUnreachableOrUnsearchableResultFolderLosesNothing) {
  enum class Denial { kNotMounted, kLinkToFile, kLinkLoop, kMode000 };
  const char* const kNames[] = {"r1@7@a@s1@1@0@0.mp3", "r1@7@b@s2@1@0@0.mp3", "r1@7@x@r1@1@0@0.mp3"};
  for (Denial denial : {Denial::kNotMounted, Denial::kLinkToFile, Denial::kLinkLoop, Denial::kMode000}) {
    SCOPED_TRACE(static_cast<int>(denial));
    vbx_fixtures::TempDir place{"vbx_disk"};
    const fs::path disk = fs::path(place.path()) / "task_wav_up";
    fs::create_directories(disk / "r1");
    for (const char* name : kNames) vbx_fixtures::WriteFile((disk / "r1" / name).string(), std::string(500, 'm'));
    vbx_fixtures::WriteFile((dir_ / "blank.mp3").string(), "blank");
    Exec(db_, "delete from vbx_resultlist; delete from vbx_filmsharedtrack");
    AddResult("r1", "a@s1@1@0@0;b@s2@1@0@0");
    // A published track staged in the same folder (keyed by its item's second field).
    Exec(db_,
         "insert into vbx_filmsharedtrack (unitId, userId, publicName, publicType, fraction, taskTime, isPublished, "
         "isReady, sendData, unitType, resultUuid, isNewFlow, mp3File) values "
         "(1, 7, 'n', 1, 1, '20200101000000', 1, 1, 'x@r1@1@0@0', 1, '', 0, 'r1@7@x@r1@1@0@0.mp3')");
    AgeTree(disk);
    const fs::path up = dir_ / "task_wav_up";
    fs::remove_all(up);
    bool denies = true;
    switch (denial) {
      case Denial::kNotMounted:
        fs::create_directory_symlink(fs::path(place.path()) / "not_mounted" / "task_wav_up", up);
        break;
      case Denial::kLinkToFile:
        fs::create_directories(up);
        fs::create_symlink(dir_ / "blank.mp3", up / "r1");
        break;
      case Denial::kLinkLoop:
        fs::create_directories(up);
        fs::create_directory_symlink(up / "r1", up / "r1");
        break;
      case Denial::kMode000:
        fs::create_directory_symlink(disk, up);
        fs::permissions(disk / "r1", fs::perms::none);
        denies = access((disk / "r1").c_str(), R_OK | X_OK) != 0;
        break;
    }
    EXPECT_EQ(Restart(dir_), denies ? 1 : 0);
    EXPECT_EQ(Rows(db_, "select sendData, isUploadedWav from vbx_resultlist"),
              (Table{{"a@s1@1@0@0;b@s2@1@0@0", "1"}}));
    EXPECT_EQ(Rows(db_, "select sendData from vbx_filmsharedtrack"), (Table{{"x@r1@1@0@0"}}));
    // The folder is back.
    fs::permissions(disk / "r1", fs::perms::owner_all);
    fs::remove_all(up);
    fs::create_directory_symlink(disk, up);
    EXPECT_EQ(Restart(dir_), 0);
    EXPECT_EQ(Rows(db_, "select sendData, isUploadedWav from vbx_resultlist"),
              (Table{{"a@s1@1@0@0;b@s2@1@0@0", "1"}}));
    EXPECT_EQ(Rows(db_, "select sendData from vbx_filmsharedtrack"), (Table{{"x@r1@1@0@0"}}));
    for (const char* name : kNames) EXPECT_EQ(vbx_fixtures::ReadFile(disk / "r1" / name), std::string(500, 'm')) << name;
    fs::remove(up);
  }
}

// A missing file is made again only from the item's own recording, never from the placeholder;
// a re-make that fails (the disk nearly full) keeps the item and the repair answers failure, so a
// later start makes it.
TEST_F(RepairTest, AMissingFileIsMadeAgainOnlyFromItsRecording) {
  const long long room = static_cast<long long>(fs::file_size(db_)) + 32 * 1024;
  WriteWav(dir_ / "temp" / "long.wav", static_cast<int>(room * 5));  // its MP3 does not fit the room
  WriteWav(dir_ / "temp" / "s1.wav");
  vbx_fixtures::WriteFile((dir_ / "blank.mp3").string(), "blank");
  AddResult("r1", "a@long@1@0@0;b@gone@1@0@0;c@s1@1@0@0");
  AgeTree(dir_);
  const fs::path folder = dir_ / "task_wav_up" / "r1";
  // The disk nearly full: the long recording cannot be encoded, nothing is taken off for it.
  EXPECT_EQ(Restart(dir_,
                    [room] {
                      static std::optional<vbx_fixtures::FileSizeLimit> full;
                      full.emplace(room);
                    }),
            1);
  EXPECT_EQ(Rows(db_, "select sendData, isUploadedWav from vbx_resultlist"),
            (Table{{"a@long@1@0@0;c@s1@1@0@0", "1"}}));
  EXPECT_FALSE(fs::exists(folder / "r1@7@a@long@1@0@0.mp3"));
  EXPECT_FALSE(fs::exists(folder / "r1@7@b@gone@1@0@0.mp3"));  // no recording: no blank in its place
  EXPECT_GT(fs::file_size(folder / "r1@7@c@s1@1@0@0.mp3"), 100u);
  EXPECT_TRUE(fs::exists(dir_ / "temp" / "long.wav"));  // kept for the next start
  // With room again the next start makes it.
  EXPECT_EQ(Restart(dir_), 0);
  EXPECT_EQ(Rows(db_, "select sendData from vbx_resultlist"), (Table{{"a@long@1@0@0;c@s1@1@0@0"}}));
  EXPECT_GT(static_cast<long long>(fs::file_size(folder / "r1@7@a@long@1@0@0.mp3")), room);
}

// A save paused between its first file and its row while the queue's load runs the repair beside
// it (one client, two threads): the repair neither takes the save's file for unlisted nor the
// save's row for a list of missing files.
TEST_F(RepairTest, ASavePausedWhileTheRepairRunsLosesNothing) {
  WriteWav(dir_ / "temp" / "s1.wav");
  WriteWav(dir_ / "temp" / "s2.wav");
  AddResult("r1", "", 0);
  static std::mutex mutex;
  static std::condition_variable changed;
  static bool paused = false, released = false;
  static thread_local bool saver = false;
  paused = released = false;
  whole_file::SetFaultHook([](whole_file::Step step, const std::string& path) {
    if (step != whole_file::Step::kRename || !saver || path.find("b@s2") == std::string::npos)
      return true;
    std::unique_lock<std::mutex> lock(mutex);
    paused = true;
    changed.notify_all();
    changed.wait(lock, [] { return released; });
    return true;
  });
  std::promise<bool> saved;
  std::thread save([&] {
    saver = true;
    saved.set_value(runner_.TaskWavSave("r1", 1, "a@s1@1@0@0;b@s2@1@0@0"));
  });
  {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [] { return paused; });
  }
  ASSERT_TRUE(fs::exists(dir_ / "task_wav_up" / "r1" / "r1@7@a@s1@1@0@0.mp3"));
  std::future<bool> repaired = std::async(std::launch::async, [&] { return runner_.RepairUploadFiles(); });
  // The repair is given its chance to run inside the pause; it must wait for the save instead.
  repaired.wait_for(std::chrono::seconds(1));
  {
    std::lock_guard<std::mutex> lock(mutex);
    released = true;
    changed.notify_all();
  }
  save.join();
  whole_file::SetFaultHook(nullptr);
  EXPECT_TRUE(saved.get_future().get());
  EXPECT_TRUE(repaired.get());
  EXPECT_EQ(Rows(db_, "select sendData from vbx_resultlist"), (Table{{"a@s1@1@0@0;b@s2@1@0@0"}}));
  for (const char* name : {"r1@7@a@s1@1@0@0.mp3", "r1@7@b@s2@1@0@0.mp3"})
    EXPECT_GT(fs::file_size(dir_ / "task_wav_up" / "r1" / name), 100u) << name;
}

// A re-save with another recording before the first one was uploaded: the first upload record is
// closed with it, and the upload state finishes; a record left open by an earlier version is
// closed by the repair.
TEST_F(RepairTest, AReSaveBeforeTheFirstUploadLetsTheUploadStateFinish) {
  WriteWav(dir_ / "temp" / "s1.wav");
  WriteWav(dir_ / "temp" / "s2.wav");
  AddResult("r1", "", 0);
  ASSERT_TRUE(runner_.TaskWavSave("r1", 1, "a@s1@1@0@0"));
  runner_.LoadUploadJobs();
  ASSERT_EQ(Rows(db_, "select wavItem, uploadStatus from vbx_uploadrecord"), (Table{{"a@s1@1@0@0", "0"}}));
  ASSERT_TRUE(runner_.TaskWavSave("r1", 1, "a@s2@1@0@0"));
  runner_.LoadUploadJobs();  // the upload page loads the list again
  std::string name = runner_.GetNextUploadResultWav("");
  for (int i = 0; i < 5 && !name.empty(); ++i) name = runner_.GetNextUploadResultWav(name);
  EXPECT_TRUE(runner_.AllUploadRecordsFinished());
  // An open record of an item no row lists, as an earlier version left it.
  Exec(db_,
       "insert into vbx_uploadrecord (resultUuid, wavItem, uploadTotal, uploadNow, uploadSpeed, uploadStatus, isDel, "
       "type) values ('r1', 'a@old@1@0@0', 3, 0, 0, 0, 0, 1)");
  EXPECT_FALSE(runner_.AllUploadRecordsFinished());
  EXPECT_EQ(Restart(dir_), 0);
  EXPECT_TRUE(runner_.AllUploadRecordsFinished());
}

// The login's repair does not wait behind another process reading the user's file: it answers
// failure at once, leaves the rows as they are, and the queue's first load repairs.
TEST_F(RepairTest, TheLoginsRepairLeavesABusyUserFileToTheQueue) {
  AddResult("r1", "a@gone@1@0@0;b@s2@1@0@0");
  File("r1", "r1@7@b@s2@1@0@0.mp3");
  sqlite3* reader = nullptr;
  ASSERT_EQ(sqlite3_open(db_.c_str(), &reader), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM vbx_resultlist", nullptr, nullptr, nullptr), SQLITE_OK);
  runner_.RepairUploadFilesOnce(false);
  sqlite3_close(reader);
  EXPECT_EQ(Rows(db_, "select sendData from vbx_resultlist"), (Table{{"a@gone@1@0@0;b@s2@1@0@0"}}));
  runner_.LoadUploadJobs();
  EXPECT_EQ(Rows(db_, "select sendData from vbx_resultlist"), (Table{{"b@s2@1@0@0"}}));
}

// A name GBK cannot hold is none the program makes: the repair leaves it, and says so, where it
// logged such a file removed while it stayed.
TEST_F(RepairTest, ANameOutsideGbkStaysAndIsNotLoggedRemoved) {
  const fs::path odd = File("q9", "q9@7@a@s\xC3\xB6@1@0@0.mp3");  // "ö"
  const fs::path orphan = File("q9", "q9@7@b@s1@1@0@0.mp3");
  AgeTree(dir_);
  const bool was_enabled = sysinfo::DebugOutputEnabled();
  sysinfo::SetDebugOutputEnabled(true);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(runner_.RepairUploadFiles());
  const std::string log = testing::internal::GetCapturedStderr();
  sysinfo::SetDebugOutputEnabled(was_enabled);
  EXPECT_TRUE(fs::exists(odd));
  EXPECT_FALSE(fs::exists(orphan));
  EXPECT_EQ(log.find("s?@1@0@0.mp3: removed"), std::string::npos) << log;
  EXPECT_NE(log.find("q9@7@b@s1@1@0@0.mp3: removed"), std::string::npos) << log;
}

// An application folder the system names with characters GBK lacks, and beside it the folder its
// GBK text would name: each runner makes its own missing files again from its own recordings and
// kept copies, and removes only its own unlisted files.
TEST_F(RunnerTest, RepairOfAFolderOutsideGbkAndItsLookalikeStaysInItsFolder) {
  const auto folders = FolderOutsideGbkAndItsLookalike(dir_);
  VbxRunner runners[2];
  for (int i = 0; i < 2; ++i) {
    fs::create_directories(folders[i] / "temp");
    WriteWav(folders[i] / "temp" / "s1.wav");
    fs::create_directories(folders[i] / "film_wav_dl");
    vbx_fixtures::WriteFile((folders[i] / "film_wav_dl" / "t1@7@x@t1@1@0@0.mp3").string(), "kept");
    fs::create_directories(folders[i] / "task_wav_up" / "q9");
    vbx_fixtures::WriteFile((folders[i] / "task_wav_up" / "q9" / "q9@7@a@s1@1@0@0.mp3").string(), "orphan");
    AgeTree(folders[i]);
    runners[i].SetAppFolder(path::FsPath::FromSystem(folders[i].string()));
    runners[i].SetCurUserId(7);
    ASSERT_TRUE(runners[i].GetUserDatabase()->isOpen());
    const std::string db = (folders[i] / "7.db").string();
    Exec(db,
         "insert into vbx_resultlist (resultUuid, objId, unitId, type, actionType, fraction, taskTime, isLocalOnly, "
         "isReady, state, fileNo, isUploaded, sendData, isUploadedWav) values ('r1', 5, 1, 1, 0, 1, "
         "'20200101000000', 0, 1, 0, 0, 0, 'a@s1@1@0@0', 1)");
    Exec(db,
         "insert into vbx_filmsharedtrack (unitId, userId, publicName, publicType, fraction, taskTime, isPublished, "
         "isReady, sendData, unitType, resultUuid, isNewFlow, mp3File) values "
         "(1, 7, 'n', 1, 1, '20200101000000', 1, 1, 'x@t1@1@0@0', 1, '', 0, 't1@7@x@t1@1@0@0.mp3')");
  }
  const auto size = [](const fs::path& file) {
    std::error_code ec;
    const std::uintmax_t bytes = fs::file_size(file, ec);
    return ec ? 0 : bytes;
  };
  for (int i : {1, 0}) {
    SCOPED_TRACE(folders[i].string());
    const fs::path up = folders[i] / "task_wav_up";
    EXPECT_TRUE(runners[i].RepairUploadFiles());
    EXPECT_GT(size(up / "r1" / "r1@7@a@s1@1@0@0.mp3"), 100u);
    EXPECT_EQ(vbx_fixtures::ReadFile((up / "t1" / "t1@7@x@t1@1@0@0.mp3").string()), "kept");
    EXPECT_FALSE(fs::exists(up / "q9" / "q9@7@a@s1@1@0@0.mp3"));
    if (i == 1) {
      EXPECT_FALSE(fs::exists(folders[0] / "task_wav_up" / "r1"));
      EXPECT_FALSE(fs::exists(folders[0] / "task_wav_up" / "t1"));
      EXPECT_TRUE(fs::exists(folders[0] / "task_wav_up" / "q9" / "q9@7@a@s1@1@0@0.mp3"));
    }
  }
  for (VbxRunner& runner : runners) runner.SetCurUserId(-1);
}

}  // namespace
}  // namespace runner_test
