#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "testing/trelv_cloud/trelv_cloud.h"

namespace trelv_cloud {
namespace {

// The data chunk of a RIFF WAV file.
std::string DataChunk(const std::string& wav) {
  size_t pos = 12;
  while (pos + 8 <= wav.size()) {
    uint32_t len;
    memcpy(&len, wav.data() + pos + 4, 4);
    if (wav.compare(pos, 4, "data") == 0) return wav.substr(pos + 8, len);
    pos += 8 + len + (len & 1);
  }
  return "";
}

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

}  // namespace

std::string SpeechPcm16k(const std::string& text, const std::string& dir) {
  std::string raw = dir + "/espeak.wav", out = dir + "/speech16k.wav";
  std::string cmd = "espeak-ng -w " + Quote(raw) + " " + Quote(text) + " > /dev/null 2>&1 && sox " + Quote(raw) +
                    " -r 16000 -c 1 -b 16 -e signed-integer " + Quote(out) + " > /dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) return "";
  std::ifstream f(out, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return DataChunk(s.str());
}

std::string WavFile(const std::string& pcm) {
  auto le32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
  auto le16 = [](uint16_t v) { return std::string{char(v), char(v >> 8)}; };
  return "RIFF" + le32(36 + static_cast<uint32_t>(pcm.size())) + "WAVEfmt " + le32(16) + le16(1) + le16(1) +
         le32(16000) + le32(32000) + le16(2) + le16(16) + "data" + le32(static_cast<uint32_t>(pcm.size())) + pcm;
}

}  // namespace trelv_cloud
