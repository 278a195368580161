// The capture volume on the test control device: percent of its 0..255 range, clamped, switch on.
#include "platform/mixer/mixer.h"

#include <gtest/gtest.h>

#include "testing/alsa_devices/alsa_devices.h"
#include "testing/fixtures/files.h"

namespace {

TEST(MixerTest, SetsPercentOfTheRangeClampedAndReadsItBack) {
  vbx_fixtures::TempDir dir("vbx_mixer");
  vbx_fixtures::AlsaDevices devices(dir.path());
  devices.AddCapture("default", 16000, std::string(200, '\0'));
  ASSERT_TRUE(devices.Install(0, 0));
  struct Case {
    int percent;
    int state;
  };
  for (const Case& c : {Case{60, 153}, Case{150, 255}, Case{-5, 0}, Case{33, 84}}) {
    SCOPED_TRACE(c.percent);
    ASSERT_TRUE(mixer::SetCaptureVolume(c.percent));
    EXPECT_EQ(devices.Volume(), c.state);
    EXPECT_EQ(devices.Switch(), 1);
    double fraction = -1;
    ASSERT_TRUE(mixer::GetCaptureVolume(&fraction));
    EXPECT_DOUBLE_EQ(fraction, c.state / 255.0);
  }
}

TEST(MixerTest, NoControlDeviceSetsAndReadsNothing) {
  vbx_fixtures::TempDir dir("vbx_mixer");
  ASSERT_TRUE(vbx_fixtures::WriteFile(dir / "asound.conf", "pcm.!default { type null }\n"));
  setenv("ALSA_CONFIG_PATH", (dir / "asound.conf").c_str(), 1);
  EXPECT_FALSE(mixer::SetCaptureVolume(50));
  double fraction = -1;
  EXPECT_FALSE(mixer::GetCaptureVolume(&fraction));
  EXPECT_EQ(fraction, -1);
}

}  // namespace
