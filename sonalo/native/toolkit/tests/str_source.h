// A byte source over a copy of a text, for the offline library's tests.
#pragma once

#include <map>
#include <string>
#include <vector>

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

// Files by name for a loader; every name asked for is recorded.
struct MemFiles {
  std::map<std::string, std::string> files;
  std::vector<std::string> asked;
  static int Load(void* hook, void* target, wtk_source_read_f read, const char* name) {
    auto* self = static_cast<MemFiles*>(hook);
    self->asked.emplace_back(name);
    auto it = self->files.find(name);
    if (it == self->files.end()) return -1;
    StrSource src(it->second);
    return read(target, &src.src);
  }
  wtk_source_loader loader{this, Load};
};

}  // namespace native_test
