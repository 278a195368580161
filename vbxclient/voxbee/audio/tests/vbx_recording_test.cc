// The recorder on the test ALSA devices: what it writes, how long it records, the levels it
// reports, the device it chooses and its refusals.
#include "vbxclient/voxbee/audio/vbx_recording.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testing/alsa_devices/alsa_devices.h"
#include "testing/fixtures/files.h"
#include "testing/fixtures/process.h"
#include "vbxclient/voxbee/audio/record_files.h"
#include "vbxclient/voxbee/util/file_util.h"

namespace {

// value is a plain function pointer, so a lambda passed here cannot capture; outside data it reads
// must be static or global.
std::string Samples(int count, int (*value)(int)) {
  std::string pcm;
  for (int i = 0; i < count; ++i) {
    int16_t v = static_cast<int16_t>(value(i));
    pcm.append(reinterpret_cast<const char*>(&v), 2);
  }
  return pcm;
}

// Runs from -10000 to 9999. As 37 shares no factor with 20000, a value comes back just after 20000
// samples, so a dropped or shifted sample shows in a comparison.
std::string Ramp(int count) {
  return Samples(count, [](int i) { return (i * 37) % 20000 - 10000; });
}

// The request takes a plain function as its callback, so the levels are kept in globals; the lock
// lets reports come from a thread other than the test's.
std::mutex g_levels_mutex;
std::vector<std::pair<int, int>> g_levels;
void OnLevel(int decibel, int user) {
  std::lock_guard<std::mutex> lock(g_levels_mutex);
  g_levels.emplace_back(decibel, user);
}
// Takes the list and leaves it empty; tests call it before recording to drop levels of earlier
// ones.
std::vector<std::pair<int, int>> TakeLevels() {
  std::lock_guard<std::mutex> lock(g_levels_mutex);
  return std::exchange(g_levels, {});
}

class RecorderTest : public ::testing::Test {
 protected:
  RecorderTest() : devices_(dir_.path()) {}

  // The recorder with the stored choice "default device" and the list loaded.
  void UseDefaultDevice() {
    // A failed assertion leaves this helper, not the test that called it.
    ASSERT_TRUE(devices_.Install());
    recording_.SetSettingsFolder(path::FsPath::FromSystem(dir_.path()));
    recording_.LoadMicrophoneInfo();
    recording_.ChangeMicrophone(true, -1, "");
  }

  // Blocks until the recording ends, so a test that stops it early runs it on another thread.
  // error and rate must stay valid until it returns.
  bool Record(double seconds, const std::string& name, std::string* error, int* rate, int user = 0) {
    RecordRequest request;
    request.seconds = seconds;
    request.path = path::FsPath::FromSystem(dir_ / name);
    request.error = error;
    request.sampleRate = rate;
    request.callback = &OnLevel;
    request.userData = user;
    return recording_.StartRecord(request);
  }

  // The seconds of a raw file at rate, as ffprobe reads it.
  double ProbeSeconds(const std::string& file, int rate) {
    // Raw samples have no header, so format, rate and channel count are given. 96000 bytes at
    // 48000 Hz read as 1 s.
    std::string out = vbx_fixtures::ProgramOutput({"ffprobe", "-v", "error", "-f", "s16le", "-ar", std::to_string(rate), "-ac", "1",
                              "-show_entries", "format=duration", "-of", "csv=p=0", file});
    return std::atof(out.c_str());
  }

  vbx_fixtures::TempDir dir_{"vbx_recorder"};
  vbx_fixtures::AlsaDevices devices_;
  VbxRecording recording_;
};

TEST(RecorderLevelTest, MeanMagnitudeAgainst65535) {
  struct Case {
    long long sum, count;
    int level;
  };
  // The level is 20 times the base-10 logarithm of the mean over 65535: 8000 gives about -18.3,
  // reported as -18, and 32767 gives -6. A mean below 1 or a count of 0 gives the floor of -96,
  // without a division by zero.
  for (const Case& c : {Case{0, 100, -96}, Case{8000LL * 100, 100, -18}, Case{32767LL * 10, 10, -6},
                        Case{65535, 1, 0}, Case{5, 0, -96}, Case{99, 100, -96}}) {
    EXPECT_EQ(VbxRecording::LevelOf(c.sum, c.count), c.level) << c.sum << "/" << c.count;
  }
}

TEST(RecorderErrorTextTest, CodesAndRanges) {
  EXPECT_STREQ(GetPaErrorTextChinese(0), "\xB3\xC9\xB9\xA6");
  EXPECT_STREQ(GetPaErrorTextChinese(-9985), "\xC9\xE8\xB1\xB8\xB2\xBB\xBF\xC9\xD3\xC3");
  EXPECT_STREQ(GetPaErrorTextChinese(-10000), "\xC2\xBC\xD2\xF4\xBD\xD3\xBF\xDA\xCE\xB4\xB3\xF5\xCA\xBC\xBB\xAF");
  EXPECT_STREQ(GetPaErrorTextChinese(-9972), "\xBB\xBA\xB3\xE5\xC7\xF8\xD6\xB8\xD5\xEB\xD2\xEC\xB3\xA3");
  EXPECT_STREQ(GetPaErrorTextChinese(-9993), "\xB7\xC7\xB7\xA8\xD7\xE9\xBA\xCF\xB5\xC4 I/O\xC9\xE8\xB1\xB8");
  // Codes outside the listed ones fall back to two different texts: one for the positive 5 and
  // another for -9971, one past -9972.
  EXPECT_STREQ(GetPaErrorTextChinese(5), "\xB4\xED\xCE\xF3\xB4\xFA\xC2\xEB\xCE\xDE\xD0\xA7\xA3\xA8\xD6\xB5\xB4\xF3\xD3\xDA\xC1\xE3\xA3\xA9");
  EXPECT_STREQ(GetPaErrorTextChinese(-9971), "\xB4\xED\xCE\xF3\xB4\xFA\xC2\xEB\xCE\xDE\xD0\xA7");
}

TEST_F(RecorderTest, RecordsTheDeviceSamplesForTheLengthPlusLatency) {
  // Three seconds are more than the recording should take, so the signal does not run out during
  // the comparison.
  const std::string pcm = Ramp(48000 * 3);
  devices_.AddCapture("default", 48000, pcm);
  UseDefaultDevice();
  TakeLevels();
  std::string error = "x";
  int rate = 0;
  ASSERT_TRUE(Record(1.5, "rec", &error, &rate, 7)) << error;
  EXPECT_EQ(rate, 48000);
  const std::string got = vbx_fixtures::ReadFile(dir_ / "rec");
  ASSERT_GT(got.size(), 48000u * 2);
  EXPECT_EQ(got, pcm.substr(0, got.size())) << "the file is the device's samples from the start";
  int low = 0, high = 0;
  ASSERT_TRUE(recording_.GetInputLatency(&low, &high));
  // The latency is in tenths of a millisecond and counts ten times: a low of 240 is 0.024 s,
  // adding 0.24 s for a limit of 1.74 s and an accepted range from 1.34 to 1.89 s.
  const double limit = 1.5 + low / 10000.0 * 10;
  const double seconds = ProbeSeconds(dir_ / "rec", 48000);
  EXPECT_GT(seconds, limit - 0.4);
  EXPECT_LT(seconds, limit + 0.15);
  auto levels = TakeLevels();
  ASSERT_FALSE(levels.empty());
  for (auto [level, user] : levels) {
    EXPECT_EQ(user, 7);
    EXPECT_GT(level, -96);
    EXPECT_LT(level, 0);
  }
  EXPECT_TRUE(recording_.IsRecording()) << "a recording that ran out of time stays marked";
  // The first stop clears the mark left by the timed end and returns true; the next finds nothing
  // to stop.
  EXPECT_TRUE(recording_.StopRecord());
  EXPECT_FALSE(recording_.StopRecord());
}

// The disk fills during the recording: it ends failed, its text naming the file and the reason,
// instead of done with half the samples.
TEST_F(RecorderTest, AFullDiskFailsTheRecordingAndNamesTheFile) {
  devices_.AddCapture("default", 48000, Ramp(48000 * 3));
  UseDefaultDevice();
  std::string error;
  int rate = 0;
  bool done = true;
  {
    // At 96000 bytes a second the limit is reached after about half a second, well inside the 1.5
    // s.
    vbx_fixtures::FileSizeLimit full(50000);
    done = Record(1.5, "rec", &error, &rate);
  }
  EXPECT_FALSE(done);
  // EFBIG is the error a write gets at the process's file size limit.
  EXPECT_EQ(error, CannotWriteText(dir_ / "rec", EFBIG));
  EXPECT_LE(std::filesystem::file_size(dir_ / "rec"), 50000u);
}

TEST_F(RecorderTest, LevelsOfConstantSignalsAndSilence) {
  struct Case {
    int value;
    int level;
  };
  // 8000 and -8000 must give one level, because magnitudes are averaged and not signed values.
  for (const Case& c : {Case{8000, -18}, Case{-8000, -18}, Case{0, -96}}) {
    SCOPED_TRACE(c.value);
    // Static, so that the captureless lambda can read it; it is set before the samples are built.
    static int value;
    value = c.value;
    devices_.AddCapture("default", 16000, Samples(16000 * 2, [](int) { return value; }));
    UseDefaultDevice();
    TakeLevels();
    std::string error;
    int rate = 0;
    ASSERT_TRUE(Record(1.2, "level", &error, &rate)) << error;
    auto levels = TakeLevels();
    ASSERT_FALSE(levels.empty());
    EXPECT_EQ(levels.front().first, c.level);
  }
}

TEST_F(RecorderTest, StopEndsTheRecordingAndASecondRequestIsRefused) {
  devices_.AddCapture("default", 16000, Ramp(16000));
  UseDefaultDevice();
  std::string error;
  int rate = 0;
  auto start = std::chrono::steady_clock::now();
  auto running = std::async(std::launch::async, [&] { return Record(10, "long", &error, &rate); });
  while (!recording_.IsRecording()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The running call may still write error and rate, so the second request gets its own variables.
  std::string second_error;
  int second_rate = 0;
  EXPECT_FALSE(Record(1, "second", &second_error, &second_rate));
  EXPECT_EQ(second_error, "\xC9\xE8\xB1\xB8\xB2\xBB\xBF\xC9\xD3\xC3");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "second"));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(recording_.StopRecord());
  // A stopped recording counts as a success. Waiting here also makes sure the call has returned
  // before its file is read.
  ASSERT_TRUE(running.get()) << error;
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 2.0);
  EXPECT_FALSE(recording_.IsRecording());
  EXPECT_FALSE(recording_.StopRecord());
  const std::string got = vbx_fixtures::ReadFile(dir_ / "long");
  // 12800 bytes are 0.4 s, a little less than the 0.5 s slept.
  EXPECT_GT(got.size(), 16000u * 2 * 4 / 10);
  const std::string want = Ramp(16000);
  size_t same = 0;
  while (same < got.size() && same < want.size() && got[same] == want[same]) ++same;
  // The comparison covers at most the one second of signal supplied, and a mismatch is reported by
  // its byte.
  EXPECT_GE(same, std::min<size_t>(got.size(), want.size())) << "first difference at byte " << same << " of " << got.size();
}

// A length that is not a number from 0 to a day fails at once, and blocks no later recording
// (negative lengths recorded until stopped, holding the recorder).
TEST_F(RecorderTest, LengthsOutOfRangeFailAtOnce) {
  devices_.AddCapture("default", 16000, Ramp(16000));
  UseDefaultDevice();
  for (double seconds : {-1.0, -0.5, -5.0, std::nan(""), 1e300, -1e300, HUGE_VAL, kMaxRecordSeconds + 1}) {
    SCOPED_TRACE(seconds);
    std::string error;
    int rate = 0;
    // Run on another thread with a two-second wait, so a length wrongly accepted ends as a failure
    // and not a hang: the stop lets get() return.
    auto running = std::async(std::launch::async, [&] { return Record(seconds, "bad", &error, &rate); });
    if (running.wait_for(std::chrono::seconds(2)) != std::future_status::ready) {
      ADD_FAILURE() << "still recording";
      recording_.StopRecord();
    }
    EXPECT_FALSE(running.get());
    EXPECT_EQ(error, kRecordLengthErrorText);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "bad"));
  }
  std::string error;
  int rate = 0;
  EXPECT_TRUE(Record(0.1, "good", &error, &rate)) << error;
}

TEST_F(RecorderTest, NoChosenDeviceFailsWithTheMicrophoneText) {
  devices_.AddCapture("default", 16000, Ramp(1600));
  devices_.AddCapture("second", 16000, Ramp(1600));
  ASSERT_TRUE(devices_.Install());
  std::string error;
  int rate = 0;
  EXPECT_FALSE(Record(0.5, "none", &error, &rate)) << "nothing chosen and no list";
  EXPECT_EQ(error, "\xB4\xED\xCE\xF3\xA3\xBA\xC4\xAC\xC8\xCF\xC2\xF3\xBF\xCB\xB7\xE7\xB2\xBB\xBF\xC9\xD3\xC3");
  recording_.LoadMicrophoneInfo();
  // A name that is not in the list is refused like no choice at all, with no fall back to the
  // default device.
  recording_.ChangeMicrophone(false, 3, "missing device");
  // Cleared so that the next check cannot pass on the earlier text.
  error.clear();
  EXPECT_FALSE(Record(0.5, "none", &error, &rate));
  EXPECT_EQ(error, "\xB4\xED\xCE\xF3\xA3\xBA\xC4\xAC\xC8\xCF\xC2\xF3\xBF\xCB\xB7\xE7\xB2\xBB\xBF\xC9\xD3\xC3");
}

TEST_F(RecorderTest, NamedDevicesRecordAtTheirOwnRates) {
  devices_.AddCapture("default", 16000, Ramp(16000));
  devices_.AddCapture("mic44", 44100, Ramp(44100));
  devices_.AddCapture("mic48", 48000, Ramp(48000));
  ASSERT_TRUE(devices_.Install());
  recording_.LoadMicrophoneInfo();
  const InputDeviceMap devices = recording_.GetDevices();
  for (const char* name : {"default", "mic44", "mic48"}) EXPECT_EQ(devices.count(name), 1u) << name;
  EXPECT_TRUE(devices.at("default").isDefault);
  struct Case {
    const char* name;
    int rate;
  };
  for (const Case& c : {Case{"mic44", 44100}, Case{"mic48", 48000}, Case{"default", 16000}}) {
    SCOPED_TRACE(c.name);
    // The default device is also chosen by name here, with the default flag off.
    recording_.ChangeMicrophone(false, devices.at(c.name).wasapiIndex, c.name);
    std::string error;
    int rate = 0;
    ASSERT_TRUE(Record(0.3, c.name, &error, &rate)) << error;
    EXPECT_EQ(rate, c.rate);
    const std::string got = vbx_fixtures::ReadFile(dir_ / c.name);
    ASSERT_FALSE(got.empty());
    // The ramp starts with the same values at each rate, so it is the reported rate that tells the
    // devices apart.
    EXPECT_EQ(got, Ramp(c.rate).substr(0, got.size()));
  }
}

}  // namespace
