// What both backends keep of a frame and of a browser's frames.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "embed/api/browser.h"
#include "embed/api/internal.h"

namespace embed {

// A frame as a backend records it: identifier, name and address as last reported, valid
// until the frame is gone.
class FrameRecord : public Frame {
 public:
  FrameRecord(int64_t id, bool main) : id_(id), main_(main) {}
  bool IsValid() override { return valid_; }
  int64_t GetIdentifier() override { return id_; }
  std::string GetName() override { return name_; }
  std::string GetURL() override { return url_; }
  bool IsMain() override { return main_; }

  int64_t id_;
  bool main_;
  bool valid_ = true;
  std::string name_, url_;
};

// A browser without a window or history that never loads: the page's side of a browser
// and test doubles.
class PassiveBrowser : public Browser {
 public:
  RefPtr<BrowserHost> GetHost() override { return nullptr; }
  bool IsPopup() override { return false; }
  bool CanGoBack() override { return false; }
  bool CanGoForward() override { return false; }
  void GoBack() override {}
  void GoForward() override {}
  void Reload() override {}
  void StopLoad() override {}
  bool IsLoading() override { return false; }
};

// A browser-process browser's frames: the main frame (always there, its identifier taken
// from the renderer's reports) and the sub-frames the renderer reported. Self is the
// browser, F its frame type, built as F(Self*, id, main).
template <class Self, class F>
class BrowserFrames : public Browser {
 public:
  RefPtr<Frame> GetMainFrame() override { return main_; }
  RefPtr<Frame> GetFrame(int64_t id) override {
    if (main_->id_ == id) return main_;
    auto it = frames_.find(id);
    return it == frames_.end() ? nullptr : it->second;
  }
  RefPtr<Frame> GetFrameByName(const std::string& name) override {
    if (main_->name_ == name) return main_;
    for (auto& [id, f] : frames_)
      if (f->name_ == name) return f;
    return nullptr;
  }
  std::vector<int64_t> GetFrameIdentifiers() override {
    std::vector<int64_t> ids{main_->id_};
    for (auto& [id, f] : frames_) ids.push_back(id);
    return ids;
  }

  // Applies a renderer's internal::kFrame report (a document in a frame).
  void OnFrameReport(const ListValue& args) {
    int64_t id = internal::GetId64(args, 0);
    RefPtr<F> f;
    if (args.GetBool(2)) {
      main_->id_ = id;
      f = main_;
    } else {
      auto& slot = frames_[id];
      if (!slot) slot = MakeRef<F>(static_cast<Self*>(this), id, false);
      f = slot;
    }
    f->name_ = args.GetString(3);
    f->url_ = args.GetString(4);
  }
  // Applies a renderer's internal::kFrameGone report.
  void OnFrameGone(const ListValue& args) {
    auto it = frames_.find(internal::GetId64(args, 0));
    if (it != frames_.end()) {
      it->second->valid_ = false;
      frames_.erase(it);
    }
  }

  RefPtr<F> main_;
  std::map<int64_t, RefPtr<F>> frames_;  // sub-frames by identifier
};

}  // namespace embed
