// The microphone settings on the test ALSA devices: the stored row (read back with sqlite3),
// the device list JSON (read with python's json), the capture volume in the control's state,
// the latencies and when the user must choose again.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <chrono>
#include <thread>
#include <vector>

#include "testing/alsa_devices/alsa_devices.h"
#include "testing/fixtures/files.h"
#include "testing/fixtures/process.h"
#include "vbxclient/voxbee/audio/vbx_recording.h"

namespace {

std::string Tool(const std::vector<std::string>& argv) {
  int status = -1;
  std::string out = vbx_fixtures::ProgramOutput(argv, &status);
  EXPECT_EQ(status, 0) << argv[0];
  return out;
}

class MicrophoneSettingsTest : public ::testing::Test {
 protected:
  // Devices are added before Install, which puts them in place for the recorder, and the settings
  // folder is set before a test stores or loads. A failed assertion here keeps the test body from
  // running.
  void SetUp() override {
    devices_.AddCapture("default", 16000, std::string(3200, '\0'));
    devices_.AddCapture("mic48", 48000, std::string(3200, '\0'));
    ASSERT_TRUE(devices_.Install(0, 0));
    recording_.SetSettingsFolder(path::FsPath::FromSystem(dir_.path()));
  }
  std::string Row() {
    // sqlite3 prints one line per row with "|" between the columns, so a second row would show up
    // as an extra line in the comparisons.
    return Tool({"sqlite3", dir_ / "setting.db",
                 "SELECT userId, deviceCount, isDefaultDevice, deviceId, deviceName, deviceType, deviceVolume, "
                 "isUseMME, isProcessAGC, isProcessEcho, isProcessNoise FROM vbx_microphoneInfo"});
  }
  // Built in this order and destroyed in reverse: devices_ takes the folder's path, and recording_
  // goes before the devices it uses.
  vbx_fixtures::TempDir dir_{"vbx_micsettings"};
  vbx_fixtures::AlsaDevices devices_{dir_.path()};
  VbxRecording recording_;
};

TEST_F(MicrophoneSettingsTest, DeviceListJsonInItsMemberOrder) {
  ASSERT_TRUE(recording_.SetMicrophoneVolume(60));
  const std::string json = recording_.LoadMicrophoneInfo();
  // Python keeps the members of an object in their order, and the slice leaves out the eleventh,
  // "devices". The count is checked as at least 2, not exactly. Before a choice the device id is
  // -1, the name empty and the default flag false.
  const std::string out = Tool(
      {"python3", "-c",
       "import json,sys\nd=json.loads(sys.argv[1])\nprint(list(d)[:10])\n"
       "print(d['result'],d['deviceCount']>=2,d['deviceVolume'],d['isDefaultDevice'],d['deviceId'],repr(d['deviceName']))\n"
       "print([(x['deviceName'],x['isDefault'],x['deviceIndex']>=0) for x in d['devices']])",
       json});
  EXPECT_EQ(out,
            "['result', 'deviceCount', 'deviceVolume', 'isDefaultDevice', 'deviceId', 'deviceName', 'isUseMME', "
            "'isProcessAGC', 'isProcessEcho', 'isProcessNoise']\n"
            "True True 60 False -1 ''\n"
            "[('default', True, True), ('mic48', False, True)]\n");
  EXPECT_EQ(recording_.GetMicrophoneInfo().deviceType, 8);
}

TEST_F(MicrophoneSettingsTest, FreshInstallAsksThenTheSavedDefaultChoiceHoldsUntilADeviceIsAdded) {
  EXPECT_FALSE(recording_.SaveMicrophoneInfo()) << "nothing loaded yet";
  EXPECT_FALSE(std::filesystem::exists(dir_ / "setting.db"));
  EXPECT_TRUE(recording_.IsNeedSettingMicrophone());
  // Choosing the default discards the index and name given with it: the row further down holds -1
  // and an empty name.
  EXPECT_TRUE(recording_.ChangeMicrophone(true, 5, "mic48"));
  ASSERT_TRUE(recording_.SetMicrophoneVolume(150));
  // The control stops at 255 for a volume of 150, while the row keeps 150 as it was given.
  EXPECT_EQ(devices_.Volume(), 255);
  EXPECT_EQ(devices_.Switch(), 1);
  ASSERT_TRUE(recording_.SaveMicrophoneInfo());
  const int count = recording_.GetMicrophoneInfo().deviceCount;
  EXPECT_EQ(Row(), "0|" + std::to_string(count) + "|1|-1||8|150|0|0|0|0\n");

  // The stored volume is applied again (clamped) once the choice holds.
  ASSERT_TRUE(devices_.Install(0, 0));
  EXPECT_FALSE(recording_.IsNeedSettingMicrophone());
  EXPECT_EQ(devices_.Volume(), 255);

  // Another process reads the row.
  VbxRecording other;
  other.SetSettingsFolder(path::FsPath::FromSystem(dir_.path()));
  // The stored row is read from the settings folder, so the folder has to be set first.
  other.PrepareDevices();
  EXPECT_EQ(other.GetMicrophoneInfo().deviceCount, count);
  EXPECT_TRUE(other.GetMicrophoneInfo().isDefaultDevice);
  EXPECT_FALSE(other.IsNeedSettingMicrophone());

  devices_.AddCapture("usb", 44100, std::string(3200, '\0'));
  ASSERT_TRUE(devices_.Install());
  EXPECT_TRUE(other.IsNeedSettingMicrophone()) << "a new device changes the count";
}

TEST_F(MicrophoneSettingsTest, NamedChoiceIsStoredWithItsHostApiAndSavedOnce) {
  recording_.LoadMicrophoneInfo();
  const InputDeviceMap devices = recording_.GetDevices();
  ASSERT_EQ(devices.count("mic48"), 1u);
  const int index = devices.at("mic48").wasapiIndex;
  recording_.ChangeMicrophone(false, index, "mic48");
  EXPECT_TRUE(recording_.SetMicrophoneProcess(true, true, false, true));
  ASSERT_TRUE(recording_.SetMicrophoneVolume(60));
  // 60 percent of the control's 255 steps is 153.
  EXPECT_EQ(devices_.Volume(), 153);
  ASSERT_TRUE(recording_.SaveMicrophoneInfo());
  // The second save must leave a single row, not add another.
  ASSERT_TRUE(recording_.SaveMicrophoneInfo());
  const int count = recording_.GetMicrophoneInfo().deviceCount;
  // The four flags end the row in the order of SetMicrophoneProcess's arguments: 1, 1, 0, 1.
  EXPECT_EQ(Row(), "0|" + std::to_string(count) + "|0|" + std::to_string(index) + "|mic48|8|60|1|1|0|1\n");
  EXPECT_FALSE(recording_.IsNeedSettingMicrophone());
}

TEST_F(MicrophoneSettingsTest, InputLatencyOfTheDefaultDeviceInTenthsOfAMillisecond) {
  int low = 0, high = 0;
  ASSERT_TRUE(recording_.GetInputLatency(&low, &high));
  // 240 tenths are 24 ms and 960 are 96 ms.
  EXPECT_EQ(low, 240);
  EXPECT_EQ(high, 960);
}

TEST(RoundingTest, HalvesGoAwayFromZero) {
  // A half is where this differs from rounding to even, which would give 2 and -2.
  EXPECT_EQ(RoundHalfAwayFromZero(2.5), 3);
  EXPECT_EQ(RoundHalfAwayFromZero(-2.5), -3);
  EXPECT_EQ(RoundHalfAwayFromZero(59.99), 60);
  EXPECT_EQ(RoundHalfAwayFromZero(0), 0);
}

// A put-off preparation: run by the first call that needs the devices, or on its own thread
// with every caller waiting for it; dropped by closing, so a process that never needed the
// devices never probes them.
TEST_F(MicrophoneSettingsTest, PutOffPreparationRunsAtFirstNeedOrOnItsThreadAndClosingDropsIt) {
  {
    VbxRecording first_need;
    first_need.SetSettingsFolder(path::FsPath::FromSystem(dir_.path()));
    first_need.PrepareDevicesLater();
    // GetDevices has to finish the preparation before it returns, or the map would be empty here.
    EXPECT_EQ(first_need.GetDevices().size(), 2u);
    EXPECT_GE(first_need.GetMicrophoneInfo().deviceCount, 2);
  }
  {
    VbxRecording own_thread;
    own_thread.SetSettingsFolder(path::FsPath::FromSystem(dir_.path()));
    own_thread.PrepareDevicesLater();
    own_thread.StartDevicePreparation();
    std::vector<size_t> seen(4);
    std::vector<std::thread> callers;
    // Each caller writes its own element, and the vector keeps its size while they run, so the
    // references stay valid. The results are read after the joins.
    for (size_t& n : seen) callers.emplace_back([&own_thread, &n] { n = own_thread.GetDevices().size(); });
    for (auto& t : callers) t.join();
    EXPECT_EQ(seen, std::vector<size_t>(4, 2u));
    own_thread.StartDevicePreparation();  // nothing is pending any more
    EXPECT_EQ(own_thread.GetDevices().size(), 2u);
  }
  {
    VbxRecording closed;
    closed.SetSettingsFolder(path::FsPath::FromSystem(dir_.path()));
    closed.PrepareDevicesLater();
    closed.CloseSettingsDatabase();
    closed.StartDevicePreparation();
    // An empty map and a count of -1 show that no probe took place: the start after closing found
    // nothing pending.
    EXPECT_TRUE(closed.GetDevices().empty());
    EXPECT_EQ(closed.GetMicrophoneInfo().deviceCount, -1);
  }
}

// A delayed preparation: its thread waits, a need before the delay runs it at once, closing
// ends the wait, and the delay passed it runs on its thread.
TEST_F(MicrophoneSettingsTest, DelayedPreparationGivesWayToANeedAndToClosing) {
  using std::chrono::milliseconds;
  using std::chrono::steady_clock;
  const milliseconds kLong(60000);
  const auto start = steady_clock::now();
  {
    VbxRecording needed;
    needed.SetSettingsFolder(path::FsPath::FromSystem(dir_.path()));
    needed.PrepareDevicesLater();
    needed.StartDevicePreparation(kLong);
    EXPECT_EQ(needed.GetDevices().size(), 2u);
  }
  {
    // No explicit close here: leaving the block destroys the recorder while its thread waits, and
    // the destructor has to end that wait.
    VbxRecording closed;
    closed.SetSettingsFolder(path::FsPath::FromSystem(dir_.path()));
    closed.PrepareDevicesLater();
    closed.StartDevicePreparation(kLong);
    std::this_thread::sleep_for(milliseconds(100));  // its thread waits by then
  }
  // Measured after both blocks so that the destructors count too. Either full wait would take 60 s
  // against the bound of 30 s.
  EXPECT_LT(steady_clock::now() - start, kLong / 2) << "a need or closing waited for the delay";
  {
    VbxRecording later;
    later.SetSettingsFolder(path::FsPath::FromSystem(dir_.path()));
    later.PrepareDevicesLater();
    later.StartDevicePreparation(milliseconds(1));
    // The call may come before or after the 1 ms delay ends; both ways must give the two devices.
    EXPECT_EQ(later.GetDevices().size(), 2u);
  }
}

}  // namespace
