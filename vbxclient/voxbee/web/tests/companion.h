// The exam guard companion's window for tests: collects the records it receives.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/window_messages/window_messages.h"

// The companion's window: collects the records it receives.
class Companion {
 public:
  Companion() {
    receiver_ = window_messages::Receiver::Listen("VBXEXAMPROTECT", "VbxExamProtect-OSS", {},
                                                  [this](uint64_t code, std::string_view record) -> int64_t {
                                                    std::lock_guard<std::mutex> lock(mutex_);
                                                    records_.emplace_back(code, std::string(record));
                                                    changed_.notify_all();
                                                    return 1;
                                                  });
  }
  bool listening() const { return receiver_ != nullptr; }
  // The record of that position, waiting for it at most five seconds.
  bool WaitRecord(size_t index, uint64_t& code, std::string& record) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::seconds(5), [&] { return records_.size() > index; })) return false;
    code = records_[index].first;
    record = records_[index].second;
    return true;
  }
  bool WaitFirst(uint64_t& code, std::string& record) { return WaitRecord(0, code, record); }
  // The first record as an exam message: its id and its text (with the closing NUL).
  bool WaitFirstMessage(int32_t& msg_id, std::string& text) {
    uint64_t code = 0;
    std::string record;
    if (!WaitFirst(code, record) || record.size() < 12) return false;
    std::memcpy(&msg_id, record.data() + 4, 4);
    text = record.substr(12);
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<uint64_t, std::string>> records_;
  std::unique_ptr<window_messages::Receiver> receiver_;
};

