// Test audio made by sox as 16 kHz 16-bit PCM, cfg texts parsed into sections, and a speech
// recording made once for the detector, quality and pitch tests.
#pragma once

#include <string>
#include <vector>

#include "testing/fixtures/audio.h"
#include "testing/fixtures/files.h"
#include "testing/fixtures/process.h"
#include "wtk_cfg.h"

namespace front_test {

// sox -n <raw 16 kHz> - <effects...>; the samples as little-endian bytes.
inline std::string SoxSynth(const std::vector<std::string>& effects) {
  std::vector<std::string> argv = {"sox", "-R", "-D", "-n", "-t", "raw", "-r", "16000", "-b", "16",
                                   "-c", "1", "-e", "signed-integer", "-"};
  argv.insert(argv.end(), effects.begin(), effects.end());
  int status = -1;
  std::string out = vbx_fixtures::ProgramOutput(argv, &status);
  return status == 0 ? out : std::string();
}

// sox on a raw 16 kHz input file with effects, written to stdout as raw.
inline std::string SoxRaw(const std::string& in, const std::vector<std::string>& effects) {
  std::vector<std::string> argv = {"sox", "-R", "-D", "-t", "raw", "-r", "16000", "-b", "16", "-c", "1",
                                   "-e", "signed-integer", in, "-t", "raw", "-r", "16000", "-b", "16",
                                   "-c", "1", "-e", "signed-integer", "-"};
  argv.insert(argv.end(), effects.begin(), effects.end());
  int status = -1;
  std::string out = vbx_fixtures::ProgramOutput(argv, &status);
  return status == 0 ? out : std::string();
}

inline std::vector<short> Samples(const std::string& pcm) {
  std::vector<short> s(pcm.size() / 2);
  for (size_t i = 0; i < s.size(); ++i)
    s[i] = static_cast<short>(static_cast<unsigned char>(pcm[2 * i]) | static_cast<unsigned char>(pcm[2 * i + 1]) << 8);
  return s;
}

inline std::string Pcm(const std::vector<short>& s) {
  std::string pcm(s.size() * 2, '\0');
  for (size_t i = 0; i < s.size(); ++i) {
    pcm[2 * i] = static_cast<char>(s[i] & 0xff);
    pcm[2 * i + 1] = static_cast<char>((s[i] >> 8) & 0xff);
  }
  return pcm;
}

// A parsed cfg text; section() is its main section.
struct CfgText {
  explicit CfgText(const std::string& text) {
    file = wtk_cfg_file_new();
    if (file && wtk_cfg_file_feed(file, text.data(), static_cast<int>(text.size())) != 0) {
      wtk_cfg_file_delete(file);
      file = nullptr;
    }
  }
  ~CfgText() {
    if (file) wtk_cfg_file_delete(file);
  }
  CfgText(const CfgText&) = delete;
  CfgText& operator=(const CfgText&) = delete;
  wtk_cfg_section* section() const { return file ? file->main : nullptr; }
  wtk_cfg_file* file = nullptr;
};

// An espeak-ng sentence at 16 kHz, made once per test program.
inline const std::string& SpeechSamples() {
  static std::string pcm = [] {
    vbx_fixtures::TempDir dir{"native_speech"};
    return vbx_fixtures::SpeechPcm("Please say the words slowly and clearly, then stop for a moment.", dir.path());
  }();
  return pcm;
}

}  // namespace front_test
