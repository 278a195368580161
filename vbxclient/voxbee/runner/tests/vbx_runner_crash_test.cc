// Each recording road killed at every write, sync, rename and unlink of its saves, re-saves and
// upload hand-overs (of its files and of the user's database), for every step up to its last:
// after a restart the database is whole, every file a row lists is whole, no file lies unlisted,
// and the queue drains, uploading each listed recording as it was saved (never a placeholder for
// it), and the upload state finishes. The restart is the client's own: Init, then the login.
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/whole_file/whole_file.h"
#include "testing/fixtures/crash_steps.h"
#include "testing/fixtures/files.h"
#include "vbxclient/voxbee/audio/mp3_encoder.h"
#include "vbxclient/voxbee/runner/tests/runner_fixture.h"

namespace runner_test {
namespace {

constexpr int kUser = 7;
using crash_steps::kFailed;
using crash_steps::kFinished;
using crash_steps::kKilled;

// ---- The application folder ----

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::vector<std::string>> WritableRows(const std::string& db_path, const std::string& sql) {
  return crash_steps::Rows(db_path, sql);
}

// The page's upload of a queued name: the file the uploader takes, copied into the store folder.
bool Upload(const fs::path& app, const fs::path& store, const std::string& name) {
  const std::string key = name.substr(0, name.find('@'));
  for (const char* ext : {".mp3", ".webm", ".mp4"}) {
    const fs::path file = app / "task_wav_up" / key / (name + ext);
    if (!fs::exists(file)) continue;
    std::ofstream(store / (name + ext), std::ios::binary) << ReadAll(file);
    return true;
  }
  return false;
}

// Hands out, uploads and reports what the queue holds; false when an item stays unuploadable.
bool DrainQueue(VbxRunner& runner, const fs::path& app, const fs::path& store) {
  std::string name = runner.GetNextUploadResultWav("");
  if (name.empty()) name = runner.GetNextUploadResultWav("");
  for (int round = 0; !name.empty(); ++round) {
    if (round > 50 || !Upload(app, store, name)) return false;
    name = runner.GetNextUploadResultWav(name);
  }
  return true;
}

// The client's real start: Init, the login's repair, the queue loaded; with drain, all it holds
// uploaded to the store. False when the queue did not drain or the upload state did not finish.
bool ClientStart(const fs::path& app, const fs::path& store, bool drain) {
  VbxRunner runner;
  runner.SetAppFolder(path::FsPath::FromSystem(app.string()));
  runner.Init("");
  runner.SetCurUserId(kUser);
  runner.RepairUploadFilesOnce();
  runner.LoadUploadJobs();
  const bool drained = !drain || (DrainQueue(runner, app, store) && runner.GetNextUploadResultWav("").empty() &&
                                  runner.AllUploadRecordsFinished());
  runner.SetCurUserId(-1);
  return drained;
}

struct Road {
  const char* name;
  // The saves, re-saves and hand-overs of the road, as the pages call them.
  std::function<void(VbxRunner&, const fs::path& app, const fs::path& store)> run;
};

const Road kRoads[] = {
    {"task",
     [](VbxRunner& r, const fs::path& app, const fs::path& store) {
       r.TaskWavSave("r1", 1, "a@s1@1@0@0;b@gone@1@0@0");
       r.TaskWavSave("r1", 1, "a@s2@1@0@0;b@gone@1@0@0");  // the re-save, another recording
       DrainQueue(r, app, store);
     }},
    {"re-save before the first upload",
     [](VbxRunner& r, const fs::path& app, const fs::path& store) {
       r.TaskWavSave("r1", 1, "a@s1@1@0@0");
       r.LoadUploadJobs();  // the queue registers the first recording's upload
       r.TaskWavSave("r1", 1, "a@s2@1@0@0");
       DrainQueue(r, app, store);
     }},
    {"question bank",
     [](VbxRunner& r, const fs::path& app, const fs::path& store) {
       r.SaveQytkScore("", 5, 1, 2, 3, 70, 0, 0, "a@s1@1@0@0");
       DrainQueue(r, app, store);
     }},
    {"picture book",
     [](VbxRunner& r, const fs::path&, const fs::path&) {
       r.SaveTupaScore(2, 1, kUser, 80, "s1", "20200101000000", 1, 1, 1, 1, 3);
       r.TupaWavSave(1, 2, 3);
     }},
    {"sentence dubbing",
     [](VbxRunner& r, const fs::path& app, const fs::path& store) {
       const char* save = R"({"param":{"unitId":5,"publicType":97,"commitId":"c1","data":[)"
                          R"({"evalWav":"rec.mp3","evalUuid":"e1","baseMp3Name":"s@e1@1@0@0"}]}})";
       r.SaveMyDubbingAudio(save);
       r.SaveMyDubbingAudio(save);  // the same evalUuid saved again
       DrainQueue(r, app, store);
     }},
    {"dubbing publish",
     [](VbxRunner& r, const fs::path&, const fs::path&) {
       r.PublishDubbingData(5, "n", 0, "a@s1@c@d@e", 70);
       r.PublishDubbingData(5, "n", 0, "a@s2@c@d@e", 70);  // another recording of the unit
     }},
    {"contest",
     [](VbxRunner& r, const fs::path&, const fs::path&) {
       r.SaveNewKydsMyDubbingData(5, "c1", "n", 98, "a@b@c@d@e", 90, "", "");
       r.SaveNewKydsMyDubbingData(5, "c1", "n", 98, "a@b@c@d@e", 91, "", "");
     }},
};

class CrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "Asia/Shanghai", 1);
    const fs::path app = seed_ / "app";
    fs::create_directories(app / "temp");
    fs::create_directories(app / "film_wav_dl");
    WriteWav(app / "temp" / "s1.wav", 6000);
    WriteWav(app / "temp" / "s2.wav", 9000);
    vbx_fixtures::WriteFile((app / "blank.mp3").string(), std::string(700, 'b'));
    vbx_fixtures::WriteFile((app / "temp" / "c1.mp4").string(), std::string(5000, 'v'));
    vbx_fixtures::WriteFile((app / "film_wav_dl" / "rec.mp3").string(), std::string(3000, 'r'));
    {
      VbxRunner runner;
      runner.SetAppFolder(path::FsPath::FromSystem(app.string()));
      runner.SetCurUserId(kUser);
      ASSERT_TRUE(runner.GetUserDatabase()->isOpen());
      runner.SetCurUserId(-1);
    }
    Exec((app / "7.db").string(),
         "insert into vbx_resultlist (resultUuid, objId, unitId, type, actionType, fraction, taskTime, isLocalOnly, "
         "isReady, state, fileNo, isUploaded) values ('r1', 5, 1, 1, 0, 1, '20200101000000', 0, 1, 0, 0, 0)");
    // What a whole file may hold: each recording's encoding, the stand-ins and the copied media.
    for (const char* wav : {"s1", "s2"}) {
      const fs::path mp3 = seed_ / (std::string(wav) + ".mp3");
      ASSERT_TRUE(EncodeUploadMp3((app / "temp" / (std::string(wav) + ".wav")).string(), mp3.string()));
      whole_.insert(ReadAll(mp3));
      recordings_[wav] = ReadAll(mp3);
    }
    for (const char* file : {"blank.mp3", "temp/c1.mp4", "film_wav_dl/rec.mp3"}) whole_.insert(ReadAll(app / file));
  }

  static int InChild(long kill_at, bool fail, const std::function<void()>& body) {
    return crash_steps::InChild(kill_at, fail, body);
  }

  // The upload names the rows list, with the files' extensions they may have.
  static std::set<std::string> ListedNames(const std::string& db) {
    std::set<std::string> names;
    auto add = [&](const std::string& key, const std::string& item) {
      for (const char* ext : {".mp3", ".mp4"}) names.insert(key + "@7@" + item + ext);
    };
    for (const auto& row : WritableRows(db, "select resultUuid, sendData from vbx_resultlist where sendData != ''"))
      for (const std::string& item : SplitItems(row[1])) add(row[0], item);
    // A published track's file is its mp3File; a sentence track lists its items (keyed by their
    // second field), its mp3File is the encrypted sentence list.
    for (const auto& row : WritableRows(db, "select mp3File, sendData, isNewFlow from vbx_filmsharedtrack")) {
      if (row[2] != "1") {
        names.insert(row[0]);
        continue;
      }
      for (const std::string& item : SplitItems(row[1])) {
        const size_t at = item.find('@');
        add(item.substr(at + 1, item.find('@', at + 1) - at - 1), item);
      }
    }
    for (const auto& row : WritableRows(db, "select recordFile, recordUploadFile from vbx_pictureBookLocalRecord"))
      add(row[0], "100@" + row[1] + "@0@1@0");
    return names;
  }
  static std::vector<std::string> SplitItems(const std::string& list) {
    std::vector<std::string> items;
    size_t from = 0;
    while (from < list.size()) {
      const size_t end = list.find(';', from);
      const std::string item = list.substr(from, end == std::string::npos ? std::string::npos : end - from);
      if (!item.empty() && item != "NULL") items.push_back(item);
      if (end == std::string::npos) break;
      from = end + 1;
    }
    return items;
  }

  // What a restart finds after a kill (or a failure) at step n of the road; "" when all holds.
  std::string Trial(const Road& road, long n, bool fail, bool* finished) {
    vbx_fixtures::TempDir trial{"vbx_crash"};
    const fs::path app = fs::path(trial.path()) / "app", store = fs::path(trial.path()) / "store";
    fs::copy(seed_ / "app", app, fs::copy_options::recursive);
    fs::create_directories(store);
    const int status = InChild(n, fail, [&] {
      VbxRunner runner;
      // The recordings are this run's, made after its start.
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(app / "temp", ec))
        fs::last_write_time(e.path(), fs::file_time_type::clock::now(), ec);
      runner.SetAppFolder(path::FsPath::FromSystem(app.string()));
      runner.SetCurUserId(kUser);
      road.run(runner, app, store);
      runner.SetCurUserId(-1);
    });
    *finished = status == kFinished;
    if (status != kFinished && status != (fail ? kFailed : kKilled)) return "the road's process ended with " + std::to_string(status);
    const std::string db = (app / "7.db").string();
    // What the rows listed when the process died must reach the store, or still wait whole.
    const std::set<std::string> listed_at_kill = ListedNames(db);
    const int restart = InChild(0, false, [&] { _exit(ClientStart(app, store, true) ? 0 : 1); });
    std::string problems;
    if (restart != 0) problems += " the queue did not drain or its upload state did not finish;";
    if (WritableRows(db, "PRAGMA integrity_check") != std::vector<std::vector<std::string>>{{"ok"}})
      problems += " the database is not whole;";
    const std::set<std::string> listed = ListedNames(db);
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(app / "task_wav_up", ec)) {
      if (!e.is_regular_file()) continue;
      const std::string name = e.path().filename().string();
      if (!IsWhole(e.path())) problems += " cut file " + name + ";";
      if (!IsItsRecording(e.path())) problems += " not its recording: " + name + ";";
      if (listed.count(name) == 0) problems += " no row lists " + name + ";";
    }
    for (const auto& e : fs::directory_iterator(app / "film_wav_dl", ec))
      if (e.is_regular_file() && !IsWhole(e.path())) problems += " cut kept copy " + e.path().filename().string() + ";";
    std::set<std::string> uploaded;
    for (const auto& e : fs::directory_iterator(store, ec)) {
      uploaded.insert(e.path().filename().string());
      if (!IsWhole(e.path())) problems += " cut upload " + e.path().filename().string() + ";";
      if (!IsItsRecording(e.path())) problems += " uploaded, not its recording: " + e.path().filename().string() + ";";
    }
    for (const std::string& name : listed_at_kill) {
      const std::string key = name.substr(0, name.find('@'));
      const std::string stem = name.substr(0, name.rfind('.'));
      bool kept = false;
      for (const char* ext : {".mp3", ".mp4"})
        kept = kept || uploaded.count(stem + ext) != 0 || fs::exists(app / "task_wav_up" / key / (stem + ext));
      if (!kept) problems += " listed, then lost: " + stem + ";";
    }
    return problems;
  }

  bool IsWhole(const fs::path& file) const { return whole_.count(ReadAll(file)) != 0; }
  // An item of a recording ("<key>@7@<f0>@s1@...") holds that recording's encoding, never the blank.
  bool IsItsRecording(const fs::path& file) const {
    const std::string name = file.filename().string();
    size_t at = 0;
    for (int i = 0; i < 3 && at != std::string::npos; ++i) at = name.find('@', at + 1);
    if (at == std::string::npos) return true;
    const std::string stem = name.substr(at + 1, name.find('@', at + 1) - at - 1);
    const auto it = recordings_.find(stem);
    return it == recordings_.end() || ReadAll(file) == it->second;
  }

  vbx_fixtures::TempDir seed_dir_{"vbx_crash_seed"};
  fs::path seed_ = seed_dir_.path();
  std::set<std::string> whole_;
  std::map<std::string, std::string> recordings_;  // a recording's stem: its encoding
};

TEST_F(CrashTest, EveryRoadKilledOrFailedAtEveryStepLeavesFilesAndRowsAgreeing) {
  for (const Road& road : kRoads) {
    for (bool fail : {false, true}) {
      const std::string what = std::string(road.name) + (fail ? ", failed" : ", killed");
      long n = 1;
      bool finished = false;
      for (; !finished && n < 2000; ++n) {
        const std::string problems = Trial(road, n, fail, &finished);
        EXPECT_EQ(problems, "") << what << " at step " << n;
      }
      EXPECT_TRUE(finished) << what;
      std::printf("%s: %ld moments\n", what.c_str(), n - 2);
    }
  }
}

// The start-up repair itself killed or failed at every step (with Init before it, as the client
// starts), then a start that runs to its end: each item whose recording is there is uploaded as
// that recording, an item without one is never uploaded as the placeholder, what an earlier run
// left unlisted is gone, and the upload state finishes.
TEST_F(CrashTest, TheStartUpRepairKilledOrFailedAtEveryStepLosesNothing) {
  const fs::path seed = seed_ / "app";
  fs::create_directories(seed / "task_wav_up" / "r1");
  fs::copy_file(seed_ / "s2.mp3", seed / "task_wav_up" / "r1" / "r1@7@b@s2@1@0@0.mp3");
  fs::create_directories(seed / "task_wav_up" / "q9");
  fs::copy_file(seed_ / "s1.mp3", seed / "task_wav_up" / "q9" / "q9@7@a@s1@1@0@0.mp3");  // listed by no row
  vbx_fixtures::WriteFile((seed / "task_wav_up" / "r1" / "r1@7@a@s1@1@0@0.mp3.999999999-0.part").string(), "cut");
  Exec((seed / "7.db").string(),
       "update vbx_resultlist set sendData = 'a@s1@1@0@0;b@s2@1@0@0;c@gone@1@0@0', isUploadedWav = 1;"
       "insert into vbx_uploadrecord (resultUuid, wavItem, uploadTotal, uploadNow, uploadSpeed, uploadStatus, isDel, "
       "type) values ('r1', 'a@old@1@0@0', 3, 0, 0, 0, 0, 1)");
  AgeTree(seed);  // an earlier run's
  for (bool fail : {false, true}) {
    long n = 1;
    bool finished = false;
    for (; !finished && n < 2000; ++n) {
      SCOPED_TRACE(std::string(fail ? "failed" : "killed") + " at step " + std::to_string(n));
      vbx_fixtures::TempDir trial{"vbx_crash"};
      const fs::path app = fs::path(trial.path()) / "app", store = fs::path(trial.path()) / "store";
      fs::copy(seed, app, fs::copy_options::recursive);
      AgeTree(app);
      fs::create_directories(store);
      const int status = InChild(n, fail, [&] { ClientStart(app, store, false); });
      finished = status == kFinished;
      EXPECT_TRUE(status == kFinished || status == (fail ? kFailed : kKilled)) << status;
      EXPECT_EQ(InChild(0, false, [&] { _exit(ClientStart(app, store, true) ? 0 : 1); }), 0)
          << "the queue did not drain or its state did not finish";
      std::set<std::string> uploaded;
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(store, ec)) {
        uploaded.insert(e.path().filename().string());
        EXPECT_TRUE(IsItsRecording(e.path())) << e.path().filename().string();
      }
      EXPECT_EQ(uploaded, (std::set<std::string>{"r1@7@a@s1@1@0@0.mp3", "r1@7@b@s2@1@0@0.mp3"}));
      for (const auto& e : fs::recursive_directory_iterator(app / "task_wav_up", ec))
        EXPECT_FALSE(e.is_regular_file()) << "left: " << e.path().filename().string();
    }
    EXPECT_TRUE(finished);
    std::printf("start-up repair, %s: %ld moments\n", fail ? "failed" : "killed", n - 2);
  }
}

}  // namespace
}  // namespace runner_test
