#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "testing/sonalo_cloud/sonalo_cloud.h"

namespace sonalo_cloud {
namespace {

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

bool Run(const std::string& cmd) { return std::system((cmd + " > /dev/null 2>&1").c_str()) == 0; }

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

}  // namespace

bool MakeTestPki(const std::string& dir) {
  std::string d = Quote(dir);
  auto cert = [&](const std::string& name, const std::string& san) {
    std::string ext = dir + "/" + name + ".ext";
    std::ofstream(ext) << "subjectAltName=" << san << "\nbasicConstraints=CA:FALSE\n";
    return Run("openssl req -newkey rsa:2048 -nodes -subj /CN=" + name + " -keyout " + d + "/" + name +
               "-key.pem -out " + d + "/" + name + ".csr") &&
           Run("openssl x509 -req -in " + d + "/" + name + ".csr -CA " + d + "/ca.pem -CAkey " + d +
               "/ca-key.pem -CAcreateserial -days 2 -sha256 -extfile " + Quote(ext) + " -out " + d + "/" + name +
               ".pem");
  };
  return Run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=sonalo-test-ca -keyout " + d +
             "/ca-key.pem -out " + d + "/ca.pem") &&
         cert("server", "IP:127.0.0.1,DNS:localhost") && cert("other", "DNS:other.example");
}

std::string SpeechPcm(const std::string& text, const std::string& dir, int rate) {
  std::string raw = dir + "/espeak.wav", out = dir + "/speech.wav";
  if (!Run("espeak-ng -w " + Quote(raw) + " " + Quote(text)) ||
      !Run("sox " + Quote(raw) + " -r " + std::to_string(rate) + " -c 1 -b 16 -e signed-integer " + Quote(out)))
    return "";
  std::ifstream f(out, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return DataChunk(s.str());
}

std::string WavFile(const std::string& pcm, int rate) {
  auto le32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
  auto le16 = [](uint16_t v) { return std::string{char(v), char(v >> 8)}; };
  uint32_t r = static_cast<uint32_t>(rate);
  return "RIFF" + le32(36 + static_cast<uint32_t>(pcm.size())) + "WAVEfmt " + le32(16) + le16(1) + le16(1) + le32(r) +
         le32(r * 2) + le16(2) + le16(16) + "data" + le32(static_cast<uint32_t>(pcm.size())) + pcm;
}

}  // namespace sonalo_cloud
