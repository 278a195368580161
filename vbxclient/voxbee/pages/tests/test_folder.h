// A scratch folder below the test's working folder, removed at the end.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/path/path.h"
#include "vbxclient/voxbee/pages/page_handler.h"

class TestFolder {
 public:
  explicit TestFolder(const std::string& name)
      : root_(std::filesystem::absolute(name + "_" + std::to_string(getpid()))) {
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
  }
  ~TestFolder() { std::filesystem::remove_all(root_); }
  // The folder as the program's GBK text (the test's working folder may hold any character).
  std::string path() const { return path::FromSystemFolder(root_.string()); }
  // The folder as the file system names it.
  std::string fs() const { return root_.string(); }
  // Writes the file (an ASCII relative path) and answers its GBK text, as path() does.
  std::string Write(const std::string& relative, const std::string& content) const {
    auto p = root_ / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return path::Join(path(), relative);
  }

 private:
  std::filesystem::path root_;
};

// The first template name of the name table whose class is not available yet; "" when every
// class is.
inline std::string PageNotAvailableYet() {
  struct Row {
    const char* file;
    const char* cls;
  } rows[] = {
#include "vbxclient/voxbee/pages/tests/page_names.inc"
  };
  for (const Row& r : rows) {
    const PageClass* c = FindPageClass(r.file);
    if (c != nullptr && c->make == nullptr) return r.file;
  }
  return {};
}
