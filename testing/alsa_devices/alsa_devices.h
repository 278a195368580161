// The ALSA configuration of a test: capture PCMs of the test plugin, each reading a raw S16_LE
// file at real-time pace, a playback side of the default device that keeps what is played, and
// the test control as the default control. Install writes the configuration (its paths quoted)
// and points ALSA_CONFIG_PATH at it alone (JACK_NO_START_SERVER=1 too), which the audio library
// and any program started later read.
#pragma once

#include <string>
#include <vector>

namespace vbx_fixtures {

class AlsaDevices {
 public:
  // The configuration, the sample files and the control state live in folder.
  explicit AlsaDevices(std::string folder);
  // Removes the link of alsa_config_path(), when one was made.
  ~AlsaDevices();
  AlsaDevices(const AlsaDevices&) = delete;
  AlsaDevices& operator=(const AlsaDevices&) = delete;

  // A capture PCM named name ("default" is the default device) delivering pcm (mono 16-bit
  // little-endian samples, repeated per channel when channels > 1) at rate Hz.
  void AddCapture(const std::string& name, int rate, const std::string& pcm, int channels = 1);
  // The default device also plays: at real-time pace, appending the frames (16-bit little-endian,
  // rate Hz, channels interleaved) to played_path().
  void AddPlayback(int rate, int channels = 1);
  // Writes the configuration and the control state (volume 0..255, switch) and sets the
  // environment. May run again after AddCapture: the next open of the audio library sees it.
  bool Install(int volume = 128, int capture_switch = 1);

  std::string config_path() const { return folder_ + "/asound.conf"; }
  // What ALSA_CONFIG_PATH names after Install: config_path(), or, when that holds a blank or a
  // ":" (alsa-lib splits the variable at both), a link to it in a folder of its own in the
  // temporary folder.
  const std::string& alsa_config_path() const { return alsa_config_path_; }
  std::string state_path() const { return folder_ + "/mixer.state"; }
  std::string played_path() const { return folder_ + "/played.raw"; }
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
  std::string alsa_config_path_;
  std::string link_folder_;  // "" for none
  std::vector<Capture> captures_;
  int playback_rate_ = 0;
  int playback_channels_ = 1;
};

}  // namespace vbx_fixtures
