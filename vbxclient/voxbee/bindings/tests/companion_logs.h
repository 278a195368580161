// The evaluation tests' side of the exam guard companion: a runtime folder of its own and a
// receiver of the evaluation logs (message 110).
#pragma once

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/window_messages/window_messages.h"
#include "vbxclient/voxbee/eval/tests/shell.h"

namespace eval_test {

class CompanionLogs {
 public:
  explicit CompanionLogs(const std::string& prefix) {
    run_ = std::filesystem::temp_directory_path() / (prefix + std::to_string(getpid()));
    std::filesystem::remove_all(run_);
    std::filesystem::create_directory(run_);
    std::filesystem::permissions(run_, std::filesystem::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", run_.c_str(), 1);
    receiver_ = window_messages::Receiver::Listen(
        "VBXEXAMPROTECT", "VbxExamProtect-OSS", {.max_record = 4096}, [this](uint64_t, std::string_view r) {
          int32_t id = 0;
          std::memcpy(&id, r.data() + 4, 4);
          std::lock_guard<std::mutex> lock(mutex_);
          if (id == 110) logs_.push_back(std::string(r.substr(12, r.size() - 13)));
          return int64_t{1};
        });
    EXPECT_NE(receiver_, nullptr);
  }
  ~CompanionLogs() {
    receiver_.reset();
    std::filesystem::remove_all(run_);
  }
  bool listening() const { return receiver_ != nullptr; }
  const std::filesystem::path& run() const { return run_; }
  // The records received so far, each read by python3's json and printed as "key=value;..."
  // without userId, spendTime and appEvaluationDebug.
  std::vector<std::string> TakeFields() {
    std::vector<std::string> out;
    for (const std::string& t : Take()) {
      const std::filesystem::path p = run_ / "log.json";
      std::ofstream(p, std::ios::binary) << t;
      out.push_back(Shell("python3 -c \"import json,sys;d=json.load(open(sys.argv[1]));"
                          "print(';'.join('%s=%s'%(k,v) for k,v in d.items() if k not in "
                          "('userId','spendTime','appEvaluationDebug')),end='')\" " +
                          p.string()));
    }
    return out;
  }
  // The log records received so far.
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    out.swap(logs_);
    return out;
  }
  // The same, each parsed by python3 and printed as "key=value;..." without "spendTime".
  std::vector<std::string> TakeParsed() {
    std::vector<std::string> out;
    for (const std::string& t : Take()) {
      const std::filesystem::path p = run_ / "log.json";
      std::ofstream(p, std::ios::binary) << t;
      out.push_back(Shell("python3 -c \"import json,sys;d=json.load(open(sys.argv[1]));"
                          "print(';'.join('%s=%s'%(k,v) for k,v in d.items() if k!='spendTime'),end='')\" " +
                          p.string()));
    }
    return out;
  }

 private:
  std::filesystem::path run_;
  std::unique_ptr<window_messages::Receiver> receiver_;
  std::mutex mutex_;
  std::vector<std::string> logs_;
};

}  // namespace eval_test
