// A fuzz target's own temporary folder and its input written to a file there.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace vbx_fuzz {

// Made once per process under /tmp and removed at exit.
inline const std::string& Folder() {
  static const std::string dir = [] {
    char pattern[] = "/tmp/vbx_fuzz_XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    static std::string kept = pattern;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(kept, ec);
    });
    return kept;
  }();
  return dir;
}

// The bytes as the file `name` of the folder; its path.
inline std::string WriteInput(const std::string& name, const uint8_t* data, size_t size) {
  const std::string path = Folder() + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  return path;
}

}  // namespace vbx_fuzz
