// An audio session's start on a machine whose sound system complains (a broken configuration
// file, no JACK server): the complaints of ALSA and JACK are the client's log lines, never
// text on the terminal.
#include "vbxclient/voxbee/audio/audio_session.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/system/system.h"
#include "testing/alsa_devices/alsa_devices.h"
#include "testing/fixtures/files.h"

namespace {

// What the process writes to its standard error while fn runs.
template <typename Fn>
std::string StandardErrorOf(const std::string& file, Fn fn) {
  std::fflush(stderr);
  const int saved = dup(2);
  const int out = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(out, 2);
  close(out);
  fn();
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  return vbx_fixtures::ReadFile(file);
}

TEST(AudioSessionTest, SoundSystemComplaintsGoToTheLogNotTheTerminal) {
  vbx_fixtures::TempDir dir("vbx_audio_session");
  vbx_fixtures::AlsaDevices devices(dir.path());
  devices.AddCapture("default", 16000, std::string(3200, '\0'));
  ASSERT_TRUE(devices.Install());
  // A second configuration file with a device of a plugin type that does not exist: alsa-lib
  // complains when the audio library probes it.
  const std::string broken = dir.path() + "/broken.conf";
  ASSERT_TRUE(vbx_fixtures::WriteFile(broken, "pcm.gone {\n  type vbxnosuchplugin\n}\n"));
  setenv("ALSA_CONFIG_PATH", (devices.alsa_config_path() + ":" + broken).c_str(), 1);

  sysinfo::SetDebugOutputEnabled(false);
  const std::string quiet = StandardErrorOf(dir.path() + "/quiet.txt", [] { AudioSession session; });
  EXPECT_EQ(quiet, "");

  // With the log on, the same complaint is a log line of its own, marked with its library.
  const std::string broken2 = dir.path() + "/broken2.conf";  // another file list: read again
  ASSERT_TRUE(vbx_fixtures::WriteFile(broken2, "pcm.gone2 {\n  type vbxnosuchplugin\n}\n"));
  setenv("ALSA_CONFIG_PATH", (devices.alsa_config_path() + ":" + broken2).c_str(), 1);
  sysinfo::SetDebugOutputEnabled(true);
  const std::string logged = StandardErrorOf(dir.path() + "/logged.txt", [] { AudioSession session; });
  sysinfo::SetDebugOutputEnabled(false);
  EXPECT_NE(logged.find("ALSA: "), std::string::npos) << logged;
  EXPECT_EQ(logged.find("ALSA lib "), std::string::npos) << logged;
  EXPECT_EQ(logged.back(), '\n');
  setenv("ALSA_CONFIG_PATH", devices.alsa_config_path().c_str(), 1);
}

}  // namespace
