// The test devices seen through alsa-lib itself: the capture PCM delivers its file at the pace
// of its rate, then zeros; the control shows the "Capture" element whose value is the state file.
#include "testing/alsa_devices/alsa_devices.h"

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "testing/fixtures/files.h"

namespace {

std::string Ramp(int samples) {
  std::string pcm;
  for (int i = 0; i < samples; ++i) {
    int16_t v = static_cast<int16_t>(i * 7);
    pcm.append(reinterpret_cast<const char*>(&v), 2);
  }
  return pcm;
}

// Records from the "default" capture device until it gave as many bytes as captured, which
// they must equal.
void ExpectCaptured(const std::string& captured) {
  snd_pcm_t* handle = nullptr;
  ASSERT_EQ(snd_pcm_open(&handle, "default", SND_PCM_STREAM_CAPTURE, 0), 0);
  ASSERT_EQ(snd_pcm_set_params(handle, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, 16000, 0, 100000),
            0);
  std::string got(captured.size(), '\0');
  size_t done = 0;
  while (done < captured.size() / 2) {
    snd_pcm_sframes_t n = snd_pcm_readi(handle, got.data() + done * 2, captured.size() / 2 - done);
    ASSERT_GT(n, 0) << snd_strerror(static_cast<int>(n));
    done += static_cast<size_t>(n);
  }
  snd_pcm_close(handle);
  EXPECT_EQ(got, captured);
}

TEST(AlsaDevicesTest, CaptureDeliversTheFileAtItsPaceThenSilence) {
  vbx_fixtures::TempDir dir("vbx_alsa");
  vbx_fixtures::AlsaDevices devices(dir.path());
  const std::string pcm = Ramp(4000);  // a quarter second at 16 kHz
  devices.AddCapture("default", 16000, pcm);
  ASSERT_TRUE(devices.Install());

  snd_pcm_t* handle = nullptr;
  ASSERT_EQ(snd_pcm_open(&handle, "default", SND_PCM_STREAM_CAPTURE, 0), 0);
  ASSERT_EQ(snd_pcm_set_params(handle, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, 16000, 0, 100000),
            0);
  std::string got(16000 * 2, '\x7f');
  auto start = std::chrono::steady_clock::now();
  size_t done = 0;
  while (done < 8000) {
    snd_pcm_sframes_t n = snd_pcm_readi(handle, got.data() + done * 2, 8000 - done);
    ASSERT_GT(n, 0) << snd_strerror(static_cast<int>(n));
    done += static_cast<size_t>(n);
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  snd_pcm_close(handle);
  EXPECT_GT(seconds, 0.45);
  EXPECT_LT(seconds, 1.0);
  EXPECT_EQ(got.substr(0, pcm.size()), pcm);
  EXPECT_EQ(got.substr(pcm.size(), 8000), std::string(8000, '\0'));
}

// The default device with both sides: what is played lands in the played file whole, once
// drained, and the capture side still delivers its file.
TEST(AlsaDevicesTest, DefaultDevicePlaysIntoItsFileAndStillCaptures) {
  vbx_fixtures::TempDir dir("vbx_alsa");
  vbx_fixtures::AlsaDevices devices(dir.path());
  const std::string captured = Ramp(800);
  devices.AddCapture("default", 16000, captured);
  devices.AddPlayback(16000);
  ASSERT_TRUE(devices.Install());

  const std::string played = Ramp(6000);
  snd_pcm_t* handle = nullptr;
  ASSERT_EQ(snd_pcm_open(&handle, "default", SND_PCM_STREAM_PLAYBACK, 0), 0);
  ASSERT_EQ(snd_pcm_set_params(handle, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, 16000, 0, 100000),
            0);
  size_t done = 0;
  while (done < played.size() / 2) {
    snd_pcm_sframes_t n = snd_pcm_writei(handle, played.data() + done * 2, played.size() / 2 - done);
    ASSERT_GT(n, 0) << snd_strerror(static_cast<int>(n));
    done += static_cast<size_t>(n);
  }
  ASSERT_EQ(snd_pcm_drain(handle), 0);
  snd_pcm_close(handle);
  EXPECT_EQ(vbx_fixtures::ReadFile(devices.played_path()), played);

  ExpectCaptured(captured);
}

// A folder whose path holds a blank, a ":" and a quote, as a run folder of the user's may: the
// configuration's strings are quoted, and alsa-lib, which splits ALSA_CONFIG_PATH at blanks and
// colons, is pointed at a link that has neither, gone with the devices.
TEST(AlsaDevicesTest, AFolderWithABlankAndAColonServes) {
  vbx_fixtures::TempDir dir("vbx_alsa");
  const std::string folder = dir.path() + "/run folder: \"学生\" \\x";
  ASSERT_TRUE(std::filesystem::create_directories(folder));
  std::string link;
  {
    vbx_fixtures::AlsaDevices devices(folder);
    const std::string captured = Ramp(800);
    devices.AddCapture("default", 16000, captured);
    ASSERT_TRUE(devices.Install());
    link = devices.alsa_config_path();
    EXPECT_EQ(link.find_first_of(" :"), std::string::npos) << link;
    EXPECT_EQ(std::getenv("ALSA_CONFIG_PATH"), link);
    ExpectCaptured(captured);
  }
  EXPECT_NE(access(link.c_str(), F_OK), 0);
  EXPECT_NE(access(link.substr(0, link.rfind('/')).c_str(), F_OK), 0);
}

TEST(AlsaDevicesTest, MixerCaptureElementKeepsItsValueInTheStateFile) {
  vbx_fixtures::TempDir dir("vbx_alsa");
  vbx_fixtures::AlsaDevices devices(dir.path());
  devices.AddCapture("default", 16000, Ramp(100));
  ASSERT_TRUE(devices.Install(10, 0));

  snd_mixer_t* mixer = nullptr;
  ASSERT_EQ(snd_mixer_open(&mixer, 0), 0);
  ASSERT_EQ(snd_mixer_attach(mixer, "default"), 0);
  ASSERT_EQ(snd_mixer_selem_register(mixer, nullptr, nullptr), 0);
  ASSERT_EQ(snd_mixer_load(mixer), 0);
  snd_mixer_elem_t* elem = snd_mixer_first_elem(mixer);
  ASSERT_NE(elem, nullptr);
  EXPECT_STREQ(snd_mixer_selem_get_name(elem), "Capture");
  ASSERT_TRUE(snd_mixer_selem_has_capture_volume(elem));
  long min = -1, max = -1, value = -1;
  snd_mixer_selem_get_capture_volume_range(elem, &min, &max);
  EXPECT_EQ(min, 0);
  EXPECT_EQ(max, 255);
  snd_mixer_selem_get_capture_volume(elem, SND_MIXER_SCHN_MONO, &value);
  EXPECT_EQ(value, 10);
  EXPECT_EQ(snd_mixer_selem_set_capture_volume_all(elem, 153), 0);
  EXPECT_EQ(snd_mixer_selem_set_capture_switch_all(elem, 1), 0);
  snd_mixer_close(mixer);
  EXPECT_EQ(devices.Volume(), 153);
  EXPECT_EQ(devices.Switch(), 1);
}

}  // namespace
