// Pitch tracks set by hand on a real F0 front end (10 ms frames), for the prosody scorers' tests.
#pragma once

#include <utility>
#include <vector>

#include "wtk_f0.h"

namespace native_test {

struct Pitch {
  Pitch() {
    wtk_f0_cfg_init(&cfg);
    f0 = wtk_f0_new(&cfg);
  }
  ~Pitch() {
    wtk_f0_delete(f0);
    wtk_f0_cfg_clean(&cfg);
  }
  Pitch(const Pitch&) = delete;
  Pitch& operator=(const Pitch&) = delete;
  void Set(const std::vector<float>& hz, float energy = 1) { Set(hz, std::vector<float>(hz.size(), energy)); }
  void Set(const std::vector<float>& hz, const std::vector<float>& energy) {
    wtk_f0_reset(f0);
    for (size_t i = 0; i < hz.size() && i < energy.size(); ++i) {
      wtk_array_push2(f0->f0, &hz[i]);
      wtk_array_push2(f0->energy, &energy[i]);
    }
  }
  wtk_f0_cfg cfg;
  wtk_f0* f0;
};

// Flat stretches of (frames, value).
inline std::vector<float> Runs(const std::vector<std::pair<int, float>>& runs) {
  std::vector<float> v;
  for (const auto& r : runs) v.insert(v.end(), static_cast<size_t>(r.first), r.second);
  return v;
}

}  // namespace native_test
