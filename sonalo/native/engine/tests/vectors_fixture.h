// Test strings, and frames as the one-based vectors the span scorer reads.
#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

#include "sonalo/native/rec/tests/rec_fixture.h"

namespace native_test {

inline wtk_string Str(const char* s) {
  wtk_string r;
  wtk_string_set(&r, s, strlen(s));
  return r;
}

struct Vectors {
  std::vector<std::vector<float>> store;
  std::vector<wtk_vector*> v;
  explicit Vectors(const rec_test::Frames& frames) {
    for (const auto& f : frames) {
      std::vector<float> x(f.size() + 1);
      *reinterpret_cast<int*>(x.data()) = static_cast<int>(f.size());
      std::copy(f.begin(), f.end(), x.begin() + 1);
      store.push_back(x);
    }
    for (auto& x : store) v.push_back(x.data());
  }
};

}  // namespace native_test
