// A browser-process browser that records the messages sent to its renderer.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "embed/api/frames.h"

class FakeBrowser : public embed::PassiveBrowser {
 public:
  int GetIdentifier() override { return 7; }
  embed::RefPtr<embed::Frame> GetMainFrame() override { return nullptr; }
  embed::RefPtr<embed::Frame> GetFrame(int64_t) override { return nullptr; }
  embed::RefPtr<embed::Frame> GetFrameByName(const std::string&) override { return nullptr; }
  std::vector<int64_t> GetFrameIdentifiers() override { return {}; }
  bool SendProcessMessage(embed::ProcessId target, embed::RefPtr<embed::ProcessMessage> message) override {
    std::lock_guard lock(mu_);
    if (target == embed::ProcessId::kRenderer) sent_.push_back(message->Copy());
    return true;
  }
  std::vector<embed::RefPtr<embed::ProcessMessage>> sent() {
    std::lock_guard lock(mu_);
    return sent_;
  }
  void ClearSent() {
    std::lock_guard lock(mu_);
    sent_.clear();
  }

 private:
  std::mutex mu_;
  std::vector<embed::RefPtr<embed::ProcessMessage>> sent_;
};
