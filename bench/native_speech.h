// 60 s of 16 kHz speech for the offline evaluator's benchmarks: an espeak-ng sentence repeated,
// or a swept tone when the speech tools are missing.
#pragma once

#include <cmath>
#include <cstring>
#include <string>

#include "testing/fixtures/files.h"
#include "testing/fixtures/process.h"

namespace native_bench {

inline std::string SixtySeconds(const std::string& sentence, double sweep_from, double sweep_div) {
  vbx_fixtures::TempDir dir("native_speech_bench");
  std::string raw;
  if (vbx_fixtures::HaveProgram("espeak-ng") && vbx_fixtures::HaveProgram("sox")) {
    vbx_fixtures::RunProgram({"espeak-ng", "-w", dir / "s.wav", sentence});
    vbx_fixtures::RunProgram({"sox", dir / "s.wav", "-r", "16000", "-c", "1", "-b", "16", "-e", "signed", dir / "s.raw"});
    raw = vbx_fixtures::ReadFile(dir / "s.raw");
  }
  if (raw.size() < 3200) {
    raw.resize(32000);
    for (int i = 0; i < 16000; ++i) {
      short v = static_cast<short>(4000 * sin(2 * M_PI * (sweep_from + i / sweep_div) * i / 16000.0));
      memcpy(&raw[2 * i], &v, 2);
    }
  }
  std::string out;
  while (out.size() < 60u * 32000) out += raw;
  out.resize(60u * 32000);
  return out;
}

}  // namespace native_bench
