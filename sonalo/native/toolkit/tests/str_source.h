// A byte source over a copy of a text, for the offline library's tests.
#pragma once

#include <string>

#include "wtk_source.h"

namespace native_test {

struct StrSource {
  explicit StrSource(const std::string& t) : text(t) { wtk_source_init_str(&src, text.data(), static_cast<int>(text.size())); }
  ~StrSource() { wtk_source_clean_str(&src); }
  StrSource(const StrSource&) = delete;
  StrSource& operator=(const StrSource&) = delete;
  // The bytes not read yet.
  std::string Rest() {
    std::string r;
    for (int c; (c = wtk_source_get(&src)) >= 0;) r.push_back(static_cast<char>(c));
    return r;
  }
  std::string text;
  wtk_source src;
};

}  // namespace native_test
