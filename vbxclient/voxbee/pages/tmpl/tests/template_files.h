// A temporary folder of template files for one test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "testing/fixtures/files.h"

namespace tmpl_test {

class TemplateFiles {
 public:
  TemplateFiles() : dir(temp_.path()) {}
  TemplateFiles(const TemplateFiles&) = delete;
  TemplateFiles& operator=(const TemplateFiles&) = delete;

  // Writes the bytes to a file below the folder and returns its full path.
  std::string Write(std::string_view name, std::string_view bytes) const {
    std::filesystem::path p = std::filesystem::path(dir) / std::string(name);
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }

 private:
  vbx_fixtures::TempDir temp_{"tmpl_test"};

 public:
  std::string dir;
};

}  // namespace tmpl_test
