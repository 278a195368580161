// Runner stores, version information, shared caches and the MP3 decoding of unit audio.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/update/update.h"
#include "vbxclient/voxbee/audio/mp3_decoder.h"
#include "vbxclient/voxbee/audio/mp3_encoder.h"
#include "vbxclient/voxbee/runner/tests/runner_fixture.h"

namespace {

namespace fs = std::filesystem;
using runner_test::RunnerTest;

// The setters and getters are called through member pointers, so one loop covers the whole table.
// All fifteen stores are filled with different texts, "value 0" to "value 14", before any is read
// back; two pairs sharing one string would then show the later number in the earlier store.
TEST_F(RunnerTest, TextStoresKeepWhatWasLastStored) {
  using Setter = void (VbxRunner::*)(const std::string&);
  using Getter = std::string (VbxRunner::*)();
  struct Store {
    Setter set;
    Getter get;
  } stores[] = {
      {&VbxRunner::SetSonaloResult, &VbxRunner::GetSonaloResult},
      {&VbxRunner::SetTrelvResult, &VbxRunner::GetTrelvResult},
      {&VbxRunner::SetActivityStageJson, &VbxRunner::GetActivityStageJson},
      {&VbxRunner::SetLessonPartListJson, &VbxRunner::GetLessonPartListJson},
      {&VbxRunner::SetActivityResUrl, &VbxRunner::GetActivityResUrl},
      {&VbxRunner::SetActivityResultUrl, &VbxRunner::GetActivityResultUrl},
      {&VbxRunner::SetActivityResultUpdateUrl, &VbxRunner::GetActivityResultUpdateUrl},
      {&VbxRunner::SetActivityStageCacheQueryUrl, &VbxRunner::GetActivityStageCacheQueryUrl},
      {&VbxRunner::SetActivityStageCacheUrl, &VbxRunner::GetActivityStageCacheUrl},
      {&VbxRunner::SetActivityLimitDurationPopUrl, &VbxRunner::GetActivityLimitDurationPopUrl},
      {&VbxRunner::SetActivityEventCode, &VbxRunner::GetActivityEventCode},
      {&VbxRunner::SetActivityNoticePage, &VbxRunner::GetActivityNoticePage},
      {&VbxRunner::SetActivityRankPage, &VbxRunner::GetActivityRankPage},
      {&VbxRunner::SetActivityRulePage, &VbxRunner::GetActivityRulePage},
      {&VbxRunner::SetActivityScoreListPage, &VbxRunner::GetActivityScoreListPage},
  };
  // Has to run before the first set, since it pins the initial value of each store to the empty
  // string.
  for (const Store& s : stores) EXPECT_EQ((runner_.*s.get)(), "");
  int n = 0;
  for (const Store& s : stores) (runner_.*s.set)("value " + std::to_string(n++));
  // Restarting the count gives each store the number it was set with, as both loops walk the table
  // in the same order.
  n = 0;
  for (const Store& s : stores) EXPECT_EQ((runner_.*s.get)(), "value " + std::to_string(n++));

  EXPECT_EQ(runner_.GetActivityEventId(), 0);
  EXPECT_EQ(runner_.GetActivityDisplayRecord(), 0);
  EXPECT_EQ(runner_.GetActivityCheckTrainInfo(), 0);
  runner_.SetActivityEventId(12);
  runner_.SetActivityDisplayRecord(1);
  runner_.SetActivityCheckTrainInfo(3);
  EXPECT_EQ(runner_.GetActivityEventId(), 12);
  EXPECT_EQ(runner_.GetActivityDisplayRecord(), 1);
  EXPECT_EQ(runner_.GetActivityCheckTrainInfo(), 3);
  runner_.SetOnline(true);
  EXPECT_TRUE(runner_.IsOnline());
  runner_.SetCloudEvalFailCount(4);
  EXPECT_EQ(runner_.GetCloudEvalFailCount(), 4);
  runner_.SetVersion("9.9.2");
  EXPECT_EQ(runner_.GetVersion(), "9.9.2");
}

// A reset from 3 failures on, beside failures counted by other threads: every failure is either
// cleared by a reset or still counted.
TEST_F(RunnerTest, CloudFailureResetLosesNoFailure) {
  EXPECT_EQ(runner_.ResetCloudEvalFailCountFrom(3), 0);
  runner_.SetCloudEvalFailCount(2);
  // A count of 2 is below the threshold of 3, so the call reports 0 cleared and must leave the 2
  // in place.
  EXPECT_EQ(runner_.ResetCloudEvalFailCountFrom(3), 0);
  EXPECT_EQ(runner_.GetCloudEvalFailCount(), 2);
  // The 2 left from the check above would otherwise make the final sum 200002 instead of 200000.
  runner_.SetCloudEvalFailCount(0);
  constexpr int kFailures = 200000;
  std::atomic<bool> counting{true};
  std::thread failures([&] {
    for (int i = 0; i < kFailures; ++i) runner_.AddCloudEvalFailure();
    // Cleared only after the last failure is added. The main loop may stop with some failures not
    // yet reset, which is why the final check adds the remaining count to the cleared ones.
    counting = false;
  });
  int64_t cleared = 0;
  while (counting) cleared += runner_.ResetCloudEvalFailCountFrom(3);
  failures.join();
  EXPECT_EQ(cleared + runner_.GetCloudEvalFailCount(), kFailures);
}

TEST_F(RunnerTest, NewVersionInformation) {
  EXPECT_FALSE(runner_.HasNewVersion());
  EXPECT_EQ(runner_.GetNewVersionInfo(), "{\"versionNo\":\"\",\"versionRemark\":\"\"}");
  // The quote and the newline must come back escaped for JSON, while the two bytes above 0x7F must
  // pass through unchanged.
  runner_.SetUpdateInfo(true, "9.10.0", "fixes \"x\"\n\xD0\xC2");
  EXPECT_TRUE(runner_.HasNewVersion());
  EXPECT_EQ(runner_.GetNewVersionInfo(), "{\"versionNo\":\"9.10.0\",\"versionRemark\":\"fixes \\\"x\\\"\\n\xD0\xC2\"}");
}

TEST_F(RunnerTest, TheUpdateCheckStartsOnlyWithANewVersion) {
  update::SetAppDetails("maker", "Voxbee", "9.9.2");
  update::SetAppcastUrl("file:///nowhere/appcast.xml");  // refused by the checker: it fails at once
  update::Init();
  runner_.CheckUpdateWithoutUi();
  // With no new version announced the call above must start nothing, so there is no result to wait
  // for.
  EXPECT_EQ(update::WaitForCheck(0), update::CheckResult::kNotChecked);
  runner_.SetUpdateInfo(true, "9.10.0", "");
  runner_.CheckUpdateWithoutUi();
  // The failure is the proof that a check ran: kFailed can only follow a started check, whereas a
  // skipped one would still read kNotChecked.
  EXPECT_EQ(update::WaitForCheck(10000), update::CheckResult::kFailed);
  update::Cleanup();
}

TEST_F(RunnerTest, SharedCachesAreWalkedAndRefilledUnderTheLock) {
  constexpr int kPages = 50;
  // Clearing and refilling happen inside one callback. If the lock were released in between, a
  // reader could see fewer than 50 pages or texts of two different rounds.
  auto refill = [this](int round) {
    runner_.WithSharedCaches([round](VbxRunner::SharedCaches& c) {
      c.paperListPages.clear();
      for (int p = 1; p <= kPages; ++p) c.paperListPages[p] = std::to_string(round);
    });
  };
  // Fills the map before the writer starts, so that the first walk below already finds 50 pages.
  refill(0);
  std::thread writer([&] {
    for (int round = 1; round <= 300; ++round) refill(round);
  });
  // A failing ASSERT in the callback returns from that lambda only, so the loop goes on and the
  // writer is still joined; leaving the test with a joinable thread would end the process.
  for (int i = 0; i < 300; ++i) {
    runner_.WithSharedCaches([](VbxRunner::SharedCaches& c) {
      ASSERT_EQ(c.paperListPages.size(), static_cast<size_t>(kPages));
      for (const auto& [page, text] : c.paperListPages) ASSERT_EQ(text, c.paperListPages.begin()->second);
    });
  }
  writer.join();
  runner_.WithResultWavDatas([](std::map<std::string, std::string>& pending) { pending["k"] = "v"; });
  EXPECT_EQ(runner_.WithResultWavDatas([](auto& pending) { return pending.size(); }), 1u);
  // Shutdown must empty the pending map, and the accessor must still work afterwards.
  runner_.Shutdown();
  EXPECT_EQ(runner_.WithResultWavDatas([](auto& pending) { return pending.size(); }), 0u);
}

// A mono tone as WAV, then as MP3 (of 16 kHz and 64 kbit/s unless told).
std::string MakeMp3(const fs::path& dir, const std::string& name, double seconds, int rate = 16000, int kbps = 64) {
  // The ".src.wav" ending keeps the source apart from decoded files: "a" is made from "a.src.wav",
  // and a test can then write "a.wav".
  const std::string wav = (dir / (name + ".src.wav")).string();
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(wav.c_str(), SFM_WRITE, &info);
  std::vector<short> samples(static_cast<size_t>(rate * seconds));
  // A peak of 8000 gives the sine an RMS of about 5657, the level the decoding test expects back.
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<short>(8000 * std::sin(i * 0.1));
  sf_write_short(f, samples.data(), static_cast<sf_count_t>(samples.size()));
  // Closing completes the WAV file, which the encoder then opens by its path.
  sf_close(f);
  const std::string mp3 = (dir / (name + ".mp3")).string();
  Mp3EncodeSettings settings;
  settings.inSampleRate = rate;
  settings.outSampleRate = rate;
  settings.cbrKbps = kbps;
  Mp3Encoder encoder;
  // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that returns
  // a value. The path is returned even when encoding fails.
  EXPECT_EQ(encoder.EncodeFile(wav.c_str(), mp3.c_str(), settings), 0) << encoder.message();
  return mp3;
}

// Frames, rate and RMS of a WAV file.
struct WavFacts {
  sf_count_t frames = 0;
  int rate = 0, channels = 0;
  double rms = 0;
};
// A file that cannot be opened gives all zeros, so the caller's checks on rate and frames fail.
WavFacts ReadWav(const std::string& path) {
  WavFacts facts;
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (f == nullptr) return facts;
  std::vector<short> samples(static_cast<size_t>(info.frames * info.channels));
  sf_read_short(f, samples.data(), static_cast<sf_count_t>(samples.size()));
  sf_close(f);
  double sum = 0;
  // Summed as double: one second of the tone at 16 kHz adds up to about 5.1e11, far past 32 bits.
  for (short s : samples) sum += static_cast<double>(s) * s;
  facts = {info.frames, info.samplerate, info.channels, samples.empty() ? 0 : std::sqrt(sum / samples.size())};
  return facts;
}

TEST_F(RunnerTest, Mp3FilesDecodeToWav) {
  const std::string mp3a = MakeMp3(dir_, "a", 1.0);
  const std::string mp3b = MakeMp3(dir_, "b", 2.0);
  // Starting at 1 keeps a result that was never assigned from passing as success.
  int result_a = 1, result_b = 1;
  // Decodes on a second thread while the main one decodes the other file. The lengths differ, so
  // mixed-up output would show in the frame counts.
  std::thread other([&] { result_b = runner_.DecodeMp3ToWav(mp3b, (dir_ / "b.wav").string()); });
  result_a = runner_.DecodeMp3ToWav(mp3a, (dir_ / "a.wav").string());
  other.join();
  EXPECT_EQ(result_a, 0);
  EXPECT_EQ(result_b, 0);
  for (auto [name, seconds] : {std::pair{"a.wav", 1.0}, std::pair{"b.wav", 2.0}}) {
    WavFacts facts = ReadWav((dir_ / name).string());
    EXPECT_EQ(facts.rate, 16000) << name;
    EXPECT_EQ(facts.channels, 1) << name;
    // The encoder's padding adds less than two frames of 1152 samples.
    EXPECT_GE(facts.frames, static_cast<sf_count_t>(16000 * seconds)) << name;
    // For the one-second file this accepts 16000 to 19455 frames.
    EXPECT_LT(facts.frames, static_cast<sf_count_t>(16000 * seconds + 3 * 1152)) << name;
    // Accepts about 4857 to 6457, so silence or badly distorted sound fails even when the length
    // is right.
    EXPECT_NEAR(facts.rms, 8000 / std::sqrt(2.0), 800) << name;
  }
}

TEST_F(RunnerTest, Mp3DecodingFailuresAreReported) {
  EXPECT_LT(runner_.DecodeMp3ToWav((dir_ / "missing.mp3").string(), (dir_ / "x.wav").string()), -1);
  std::ofstream(dir_ / "noise.mp3") << std::string(5000, 'z');
  // A run of 'z' holds no 0xFF byte, with which an MP3 frame header has to begin, so no frame can
  // be found.
  EXPECT_LT(runner_.DecodeMp3ToWav((dir_ / "noise.mp3").string(), (dir_ / "y.wav").string()), -1);
  EXPECT_FALSE(fs::exists(dir_ / "y.wav"));
  const std::string mp3 = MakeMp3(dir_, "c", 0.5);
  // The input is valid here; the failure comes from the output path, whose parent folders do not
  // exist.
  EXPECT_LT(runner_.DecodeMp3ToWav(mp3, (dir_ / "no" / "such" / "folder.wav").string()), -1);
}

// A file larger than any unit's audio is refused unread (a sparse one here, cheap to make), and
// frames that would last longer than any unit's sound before a sample is written: 11 MB of a
// low bit rate would make a WAV of 170 MB.
TEST_F(RunnerTest, Mp3FilesPastTheBoundsAreRefusedUnwritten) {
  const std::string big = (dir_ / "big.mp3").string();
  // Begins with real MP3 data, so that the size is the reason for the refusal and not the content.
  std::ofstream(big) << std::ifstream(MakeMp3(dir_, "head", 0.5), std::ios::binary).rdbuf();
  // Here truncate lengthens the file, to one byte past the limit.
  ASSERT_EQ(truncate(big.c_str(), off_t(kMaxMp3Bytes) + 1), 0);

  const std::string piece = MakeMp3(dir_, "piece", 10, 8000, 8);
  std::ostringstream bytes;
  bytes << std::ifstream(piece, std::ios::binary).rdbuf();
  const std::string long_mp3 = (dir_ / "long.mp3").string();
  {
    std::ofstream out(long_mp3, std::ios::binary);
    // Each copy lasts about 10 seconds, so the ten extra ones pass the time limit by roughly 100
    // seconds.
    for (int i = 0; i < int(kMaxMp3Seconds / 10) + 10; ++i) out << bytes.str();
  }
  // Makes sure the byte limit is not what refuses this file, leaving its playing time as the
  // cause.
  ASSERT_LT(fs::file_size(long_mp3), kMaxMp3Bytes);
  for (auto [mp3, result] : {std::pair{big, kMp3NotRead}, std::pair{long_mp3, kMp3TooLong}}) {
    EXPECT_EQ(runner_.DecodeMp3ToWav(mp3, (dir_ / "out.wav").string()), result) << mp3;
    EXPECT_FALSE(fs::exists(dir_ / "out.wav")) << mp3;
  }
  // The piece itself decodes.
  EXPECT_EQ(runner_.DecodeMp3ToWav(piece, (dir_ / "out.wav").string()), 0);
}

}  // namespace
