// The companion's backup of an exam's recordings and its evaluation logs, killed or failed at every
// write, sync, rename and unlink of their files and their database: afterwards every file is whole
// or absent, every row's file whole, and the next start lists each kept file for upload.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "VbxExamProtect/evallog_role.h"
#include "VbxExamProtect/exam_db.h"
#include "VbxExamProtect/oss_role.h"
#include "VbxExamProtect/tests/companion_env.h"
#include "testing/fixtures/crash_steps.h"
#include "testing/fixtures/files.h"
#include "vbxclient/voxbee/audio/mp3_encoder.h"

namespace {

namespace fs = std::filesystem;

// A 16 kHz mono 16-bit WAV of a tone, as the client records.
void WriteWav(const fs::path& file, int samples) {
  std::string data = "RIFF";
  auto u32 = [&](uint32_t v) { data.append(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { data.append(reinterpret_cast<const char*>(&v), 2); };
  u32(36 + samples * 2);
  data += "WAVEfmt ";
  u32(16), u16(1), u16(1), u32(16000), u32(32000), u16(2), u16(16);
  data += "data";
  u32(samples * 2);
  for (int i = 0; i < samples; ++i) u16(static_cast<uint16_t>((i % 64) * 400));
  vbx_fixtures::WriteFile(file.string(), data);
}

// The storage role with its database and work folder but none of its threads: the backup runs on
// the child's one thread (a forked child starts none).
class StorageRole : public CExamProtectOSS {
 public:
  explicit StorageRole(const std::string& app) : CExamProtectOSS(companion_test::Fs(app)) {
    work_folder_ = companion_test::Fs(app);
    InitDB();
  }
};

class CompanionCrashTest : public companion_test::CompanionTest {
 protected:
  void SetUp() override {
    CompanionTest::SetUp();
    seed_ = temp_ / "seed";
    fs::create_directories(fs::path(seed_) / "temp");
    for (const auto& [name, samples] : {std::pair{"a1", 6000}, std::pair{"a2", 9000}}) {
      const fs::path wav = fs::path(seed_) / "temp" / (std::string(name) + ".wav");
      WriteWav(wav, samples);
      const std::string mp3 = temp_ / (std::string(name) + ".mp3");
      ASSERT_TRUE(EncodeUploadMp3(wav.string(), mp3));
      whole_.insert(vbx_fixtures::ReadFile(mp3));
      whole_.insert(vbx_fixtures::ReadFile(wav));
    }
  }

  // What the companion's folder holds after a kill or failure at step n; "" when all holds.
  std::string Trial(long n, bool fail, bool* finished) {
    const std::string app = temp_ / ("app" + std::to_string(n) + (fail ? "f" : "k"));
    fs::copy(seed_, app, fs::copy_options::recursive);
    const int status = crash_steps::InChild(n, fail, [&] {
      StorageRole role(app);
      role.OnExaminationBegin(R"({"testId":33,"testType":2,"testItemCount":2})");
      role.OnRecordingInfo(R"({"testId":33,"itemId":"5","filePath":"a1.wav"})");
      role.OnRecordingInfo(R"({"testId":33,"itemId":"6","filePath":"a2.wav"})");
      _exit(n > 0 && crash_steps::g_steps >= n ? crash_steps::kFailed : crash_steps::kFinished);
    });
    *finished = status == crash_steps::kFinished;
    if (status != crash_steps::kFinished && status != (fail ? crash_steps::kFailed : crash_steps::kKilled))
      return "the companion ended with " + std::to_string(status);
    // The next start lists what the kill left unlisted.
    const int restart = crash_steps::InChild(0, false, [&] {
      StorageRole role(app);
      _exit(role.RecoverEarlierExams(companion_test::Fs(app)) ? 0 : 1);
    });
    std::string problems;
    if (restart != 0) problems += " the restart failed;";
    const std::string db = app + "/examination.db";
    if (crash_steps::Rows(db, "PRAGMA integrity_check") != std::vector<std::vector<std::string>>{{"ok"}})
      problems += " the database is not whole;";
    std::set<std::string> listed;
    for (const auto& row : crash_steps::Rows(db, "SELECT filePath, isUploaded FROM exam_notevaluate")) {
      listed.insert(row[0]);
      if (!fs::exists(row[0])) problems += " a row lists a missing " + row[0] + ";";
      if (row[1] != "1") problems += " not marked for upload: " + row[0] + ";";
    }
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(app + "/exam_backup", ec)) {
      if (!e.is_regular_file()) continue;
      const std::string file = e.path().string();
      if (whole_.count(vbx_fixtures::ReadFile(file)) == 0) problems += " cut " + file + ";";
      if (e.path().extension() == ".mp3" && listed.count(file) == 0) problems += " no row lists " + file + ";";
    }
    fs::remove_all(app, ec);
    return problems;
  }

  std::string seed_;
  std::set<std::string> whole_;
};

// A road's trial at every step, killed and then failed there, until the road ends before the step.
void AtEveryStep(const char* road, const std::function<std::string(long n, bool fail, bool* finished)>& trial) {
  for (bool fail : {false, true}) {
    long n = 1;
    bool finished = false;
    for (; !finished && n < 2000; ++n) {
      const std::string problems = trial(n, fail, &finished);
      EXPECT_EQ(problems, "") << (fail ? "failed" : "killed") << " at step " << n;
    }
    EXPECT_TRUE(finished);
    std::printf("%s, %s: %ld moments\n", road, fail ? "failed" : "killed", n - 2);
  }
}

TEST_F(CompanionCrashTest, ABackupKilledOrFailedAtEveryStepIsWholeAndListed) {
  AtEveryStep("companion backup", [this](long n, bool fail, bool* finished) { return Trial(n, fail, finished); });
}

// The evaluation-log role with its database and work folder but none of its threads.
class EvalLogRole : public CExamProtectEvalLog {
 public:
  explicit EvalLogRole(const std::string& app) : CExamProtectEvalLog(companion_test::Fs(app)) {
    work_folder_ = companion_test::Fs(app);
    InitDB();
  }
};

// An evaluation log kept (its row, the recording's MP3, the data file's copy) killed or failed at
// every step, then the next start's repair: every file of the folder is whole and named by a row
// that waits to upload it, and every file a row names is there or taken off the row.
class EvalLogCrashTest : public companion_test::CompanionTest {
 protected:
  void SetUp() override {
    CompanionTest::SetUp();
    seed_ = temp_ / "seed";
    for (const char* folder : {"temp", "unit_zip_dl/1/88", "exam_backup/evaluationlog"})
      fs::create_directories(fs::path(seed_) / folder);
    const fs::path wav = fs::path(seed_) / "temp" / "rec1.wav";
    WriteWav(wav, 9000);
    vbx_fixtures::WriteFile(seed_ + "/unit_zip_dl/1/88/engine.dat", std::string(20000, 'd'));
    const std::string mp3 = temp_ / "rec1.mp3";
    ASSERT_TRUE(EncodeUploadMp3(wav.string(), mp3));
    whole_.insert(vbx_fixtures::ReadFile(mp3));
    whole_.insert(std::string(20000, 'd'));
  }

  std::string Trial(long n, bool fail, bool* finished) {
    const std::string app = temp_ / ("app" + std::to_string(n) + (fail ? "f" : "k"));
    fs::copy(seed_, app, fs::copy_options::recursive);
    const int status = crash_steps::InChild(n, fail, [&] {
      EvalLogRole role(app);
      role.OnEvalLog(R"({"userId":7,"unitType":"1","unitId":"88","senId":"3","wavFileName":"rec1","datFileName":")" +
                     app + R"(/unit_zip_dl/1/88/engine.dat","score":85.5,"evalType":2,"spendTime":4300})");
      _exit(n > 0 && crash_steps::g_steps >= n ? crash_steps::kFailed : crash_steps::kFinished);
    });
    *finished = status == crash_steps::kFinished;
    if (status != crash_steps::kFinished && status != (fail ? crash_steps::kFailed : crash_steps::kKilled))
      return "the role ended with " + std::to_string(status);
    const int restart = crash_steps::InChild(0, false, [&] {
      EvalLogRole role(app);
      role.uploader().RepairAtStart(companion_test::Fs(app));
      _exit(0);
    });
    std::string problems;
    if (restart != 0) problems += " the restart failed;";
    const std::string db = app + "/examination.db";
    if (crash_steps::Rows(db, "PRAGMA integrity_check") != std::vector<std::vector<std::string>>{{"ok"}})
      problems += " the database is not whole;";
    std::set<std::string> waiting;
    const auto rows = crash_steps::Rows(
        db, "SELECT wavFileName, wavOSSStatus, datFileName, datOSSStatus FROM exam_evaluationlog");
    if (rows.size() > 1) problems += " more than one row;";
    for (const auto& row : rows) {
      if (row.size() != 4) return " no rows: " + row[0];
      for (int i : {0, 2}) {
        if (row[i].empty() != (row[i + 1] == "1")) problems += " a row's file and its status differ: " + row[i] + ";";
        if (!row[i].empty() && !fs::exists(row[i])) problems += " a row names a missing " + row[i] + ";";
        if (!row[i].empty()) waiting.insert(row[i]);
      }
    }
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(app + "/exam_backup/evaluationlog", ec)) {
      const std::string file = e.path().string();
      if (whole_.count(vbx_fixtures::ReadFile(file)) == 0) problems += " cut " + file + ";";
      if (waiting.count(file) == 0) problems += " no row waits for " + file + ";";
    }
    // What the message named is kept whenever the road ran to its end.
    if (*finished && waiting.size() != 2) problems += " the finished road kept " + std::to_string(waiting.size());
    fs::remove_all(app, ec);
    return problems;
  }

  std::string seed_;
  std::set<std::string> whole_;
};

TEST_F(EvalLogCrashTest, AnEvaluationLogKilledOrFailedAtEveryStepLeavesNoFileWithoutItsRow) {
  AtEveryStep("evaluation log", [this](long n, bool fail, bool* finished) { return Trial(n, fail, finished); });
}

}  // namespace
