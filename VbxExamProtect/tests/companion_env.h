// A private runtime folder (window endpoints, role locks) and program folder for each test; no
// companion started from the program folder may outlive its test.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "VbxExamProtect/exam_protect.h"
#include "platform/path/path.h"
#include "platform/window_messages/window_messages.h"
#include "testing/fixtures/files.h"

namespace companion_test {

inline bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20));

// A folder the test made, as the system names it.
inline path::FsPath Fs(const std::string& bytes) { return path::FsPath::FromSystem(bytes); }

// The running processes whose program lies in the folder (also after the folder was removed).
inline std::vector<pid_t> CompanionProcesses(const std::string& folder) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    char target[4096];
    const ssize_t n = readlink((entry.path() / "exe").c_str(), target, sizeof target - 1);
    if (n <= 0) continue;  // not ours to read, or a zombie
    if (std::string_view(target, static_cast<size_t>(n)).substr(0, folder.size() + 1) == folder + "/")
      found.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return found;
}

class CompanionTest : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(runtime_);
    std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    std::filesystem::create_directories(app_);
  }
  // Every companion of the test has ended (by itself, or told to by the test); those still
  // running are a failure and are killed.
  void TearDown() override {
    const bool ended = WaitFor([this] { return CompanionProcesses(app_).empty(); }, std::chrono::seconds(30));
    const std::vector<pid_t> left = CompanionProcesses(app_);
    for (pid_t pid : left) kill(pid, SIGKILL);
    EXPECT_TRUE(ended) << left.size() << " companion processes left running";
  }

  vbx_fixtures::TempDir temp_{"vbx_exam"};
  const std::string runtime_ = temp_ / "run";
  const std::string app_ = temp_ / "app";
};

// Records received on a window of the companion's class.
class Window {
 public:
  explicit Window(const std::string& title, std::string window_class = kProtectWindowClass) {
    receiver_ = window_messages::Receiver::Listen(window_class, title, {.max_record = 4096},
                                                  [this](uint64_t code, std::string_view record) -> int64_t {
                                                    std::lock_guard<std::mutex> lock(mutex_);
                                                    got_.push_back({code, std::string(record)});
                                                    return 0;
                                                  });
  }
  bool listening() const { return receiver_ != nullptr; }
  void Close() { receiver_.reset(); }
  struct Got {
    uint64_t code;
    std::string record;
  };
  std::vector<Got> got() {
    std::lock_guard<std::mutex> lock(mutex_);
    return got_;
  }

 private:
  std::mutex mutex_;
  std::vector<Got> got_;
  std::unique_ptr<window_messages::Receiver> receiver_;
};

inline bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

}  // namespace companion_test
