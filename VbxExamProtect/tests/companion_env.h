// A private runtime folder (window endpoints, role locks) and program folder for each test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "VbxExamProtect/exam_protect.h"
#include "platform/window_messages/window_messages.h"
#include "testing/fixtures/files.h"

namespace companion_test {

class CompanionTest : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(runtime_);
    std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    std::filesystem::create_directories(app_);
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

inline bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

}  // namespace companion_test
