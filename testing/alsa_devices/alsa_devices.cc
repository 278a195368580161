/*
 * Sets up ALSA devices for a test out of plain files. AddCapture writes its samples at once and
 * notes the device, AddPlayback only notes the playback side, and Install turns these notes into a
 * configuration and a state file before pointing the environment at them. Volume and Switch read
 * that state file back, so they show what the control plugin, perhaps in another process, last
 * wrote. Devices added after Install appear only once it runs again.
 */
#include "testing/alsa_devices/alsa_devices.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/path/path.h"
#include "platform/whole_file/whole_file.h"
#include "testing/fixtures/files.h"

namespace vbx_fixtures {

namespace {

// A string of the configuration: quoted, its quotes and backslashes escaped.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  // For example, a"b\c becomes "a\"b\\c".
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

// config_path() reads folder_, so folder_ has to stay declared before alsa_config_path_ in the
// class.
AlsaDevices::AlsaDevices(std::string folder) : folder_(std::move(folder)), alsa_config_path_(config_path()) {}

AlsaDevices::~AlsaDevices() {
  // Only the link and its folder are removed here; the link goes first because rmdir takes an
  // empty folder only. The environment variables stay set.
  if (link_folder_.empty()) return;
  std::remove(alsa_config_path_.c_str());
  rmdir(link_folder_.c_str());
}

void AlsaDevices::AddCapture(const std::string& name, int rate, const std::string& pcm, int channels) {
  std::string frames;
  if (channels <= 1) {
    frames = pcm;
  } else {
    frames.reserve(pcm.size() * channels);
    // Each two-byte sample is repeated for every channel, so samples A B become A A B B for two
    // channels. An odd last byte is dropped.
    for (size_t i = 0; i + 1 < pcm.size(); i += 2)
      for (int c = 0; c < channels; ++c) frames.append(pcm, i, 2);
  }
  WriteFile(folder_ + "/" + name + ".raw", frames);
  // A name added again replaces its entry, so the configuration defines each device once.
  for (auto& capture : captures_) {
    if (capture.name == name) {
      capture = {name, rate, channels};
      return;
    }
  }
  captures_.push_back({name, rate, channels});
}

// A rate above 0 is what tells Install that there is a playback side; a later call replaces an
// earlier one.
void AlsaDevices::AddPlayback(int rate, int channels) {
  playback_rate_ = rate;
  playback_channels_ = channels;
}

// The environment is changed last, so a failure on the way returns false and leaves the variables
// as they were.
bool AlsaDevices::Install(int volume, int capture_switch) {
  std::string conf = "pcm_type.vbxtest { lib " + Quoted(VBXTEST_ALSA_PCM_PLUGIN) + " }\n" +
                     "ctl_type.vbxtest { lib " + Quoted(VBXTEST_ALSA_CTL_PLUGIN) + " }\n";
  auto device = [](const std::string& file_key, const std::string& file, int rate, int channels) {
    return "{\n  type vbxtest\n  " + file_key + " " + Quoted(file) + "\n  rate " + std::to_string(rate) +
           "\n  channels " + std::to_string(channels) + "\n}";
  };
  // The playback side is part of the default device itself: no device name more to list.
  const std::string playback =
      playback_rate_ > 0 ? device("outfile", played_path(), playback_rate_, playback_channels_) : "";
  bool default_written = false;
  for (const auto& capture : captures_) {
    const bool is_default = capture.name == "default";
    const std::string input = device("infile", folder_ + "/" + capture.name + ".raw", capture.rate, capture.channels);
    // One default device has to serve both directions, so the asym plugin sends each to its own
    // inline definition.
    if (is_default && !playback.empty()) {
      conf += "pcm.!default {\n  type asym\n  capture.pcm " + input + "\n  playback.pcm " + playback + "\n}\n";
    } else {
      // The "!" makes alsa-lib replace an existing definition of default instead of merging with
      // it.
      conf += "pcm." + std::string(is_default ? "!" : "") + capture.name + " " + input + "\n";
    }
    default_written = default_written || is_default;
  }
  // With playback but no default capture, the default device only plays.
  if (!default_written && !playback.empty()) conf += "pcm.!default " + playback + "\n";
  conf += "ctl.!default {\n  type vbxtest\n  state " + Quoted(state_path()) + "\n}\n";
  // A new file each time (a whole-file write is one): alsa-lib rereads its configuration when the
  // file's inode or modification second changed, and a rewrite within the same second changes neither.
  if (!whole_file::WriteBytes(path::FsPath::FromSystem(config_path()), conf.data(), conf.size())) return false;
  if (!WriteFile(state_path(), std::to_string(volume) + " " + std::to_string(capture_switch) + "\n")) return false;
  // The link is made once; a later Install rewrites the file behind the same path, so the link
  // stays good.
  if (config_path().find_first_of(" \t:") != std::string::npos && link_folder_.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    // TMPDIR is used only when absolute and free of the separators, or the link would have the
    // same trouble as the path it replaces.
    std::string folder = tmp != nullptr && *tmp == '/' && std::strpbrk(tmp, " \t:") == nullptr ? tmp : "/tmp";
    folder += "/vbxtest_alsa_XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) return false;
    // Noted before the link is made, so that the destructor removes the folder even if symlink
    // fails.
    link_folder_ = folder;
    alsa_config_path_ = folder + "/asound.conf";
    if (symlink(config_path().c_str(), alsa_config_path_.c_str()) != 0) return false;
  }
  setenv("ALSA_CONFIG_PATH", alsa_config_path_.c_str(), 1);
  setenv("JACK_NO_START_SERVER", "1", 1);
  return true;
}

int AlsaDevices::Volume() const {
  int volume = -1, capture_switch = -1;
  if (std::sscanf(ReadFile(state_path()).c_str(), "%d %d", &volume, &capture_switch) != 2) return -1;
  return volume;
}

int AlsaDevices::Switch() const {
  int volume = -1, capture_switch = -1;
  if (std::sscanf(ReadFile(state_path()).c_str(), "%d %d", &volume, &capture_switch) != 2) return -1;
  return capture_switch;
}

}  // namespace vbx_fixtures
