// A browser-process browser that records the messages sent to its renderer.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "embed/api/browser.h"

class FakeBrowser : public embed::Browser {
 public:
  int GetIdentifier() override { return 7; }
  embed::RefPtr<embed::BrowserHost> GetHost() override { return nullptr; }
  bool IsPopup() override { return false; }
  embed::RefPtr<embed::Frame> GetMainFrame() override { return nullptr; }
  embed::RefPtr<embed::Frame> GetFrame(int64_t) override { return nullptr; }
  embed::RefPtr<embed::Frame> GetFrameByName(const std::string&) override { return nullptr; }
  std::vector<int64_t> GetFrameIdentifiers() override { return {}; }
  bool CanGoBack() override { return false; }
  bool CanGoForward() override { return false; }
  void GoBack() override {}
  void GoForward() override {}
  void Reload() override {}
  void StopLoad() override {}
  bool IsLoading() override { return false; }
  bool SendProcessMessage(embed::ProcessId target, embed::RefPtr<embed::ProcessMessage> message) override {
    std::lock_guard lock(mu_);
    if (target == embed::ProcessId::kRenderer) sent_.push_back(message->Copy());
    return true;
  }
  std::vector<embed::RefPtr<embed::ProcessMessage>> sent() {
    std::lock_guard lock(mu_);
    return sent_;
  }

 private:
  std::mutex mu_;
  std::vector<embed::RefPtr<embed::ProcessMessage>> sent_;
};
