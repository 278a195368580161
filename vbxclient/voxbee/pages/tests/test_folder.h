// A scratch folder below the test's working folder, removed at the end.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

class TestFolder {
 public:
  explicit TestFolder(const std::string& name)
      : root_(std::filesystem::absolute(name + "_" + std::to_string(getpid()))) {
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
  }
  ~TestFolder() { std::filesystem::remove_all(root_); }
  std::string path() const { return root_.string(); }
  std::string Write(const std::string& relative, const std::string& content) const {
    auto p = root_ / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return p.string();
  }

 private:
  std::filesystem::path root_;
};
