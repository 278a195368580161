// The ALSA configuration of a test: capture PCMs of the test plugin, each reading a raw S16_LE
// file at real-time pace, and the test control as the default control. Install writes the
// configuration and points ALSA_CONFIG_PATH at it alone (JACK_NO_START_SERVER=1 too), which the
// audio library and any program started later read.
#pragma once

#include <string>
#include <vector>

namespace vbx_fixtures {

class AlsaDevices {
 public:
  // The configuration, the sample files and the control state live in folder.
  explicit AlsaDevices(std::string folder);

  // A capture PCM named name ("default" is the default device) delivering pcm (mono 16-bit
  // little-endian samples, repeated per channel when channels > 1) at rate Hz.
  void AddCapture(const std::string& name, int rate, const std::string& pcm, int channels = 1);
  // Writes the configuration and the control state (volume 0..255, switch) and sets the
  // environment. May run again after AddCapture: the next open of the audio library sees it.
  bool Install(int volume = 128, int capture_switch = 1);

  std::string config_path() const { return folder_ + "/asound.conf"; }
  std::string state_path() const { return folder_ + "/mixer.state"; }
  // The control state as the plugin keeps it; -1 when it cannot be read.
  int Volume() const;
  int Switch() const;

 private:
  struct Capture {
    std::string name;
    int rate;
    int channels;
  };
  std::string folder_;
  std::vector<Capture> captures_;
};

}  // namespace vbx_fixtures
