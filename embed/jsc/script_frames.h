// The renderer side's frames and browsers over JavaScriptCore, shared by the WebKitGTK
// renderer and the headless twin. Everything here runs on RENDERER.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "embed/api/app.h"
#include "embed/api/frames.h"
#include "embed/jsc/jsc_script.h"

namespace embed::jsc {

// A frame seen from its page: scripts run in the context of its current document.
class ScriptFrame : public FrameRecord {
 public:
  using FrameRecord::FrameRecord;
  void LoadString(const std::string&, const std::string&) override {}
  void ExecuteJavaScript(const std::string& code, const std::string& script_url, int start_line) override {
    if (!ctx_) return;
    RefPtr<ScriptValue> r;
    std::string e;
    ctx_->Eval(code, script_url, start_line, r, e);
  }

  RefPtr<JscContext> ctx_;  // null between documents
};

// A browser seen from its page: all its frames (the main one among them) by identifier.
template <class F>
class PageBrowser : public PassiveBrowser {
 public:
  RefPtr<Frame> GetFrame(int64_t id) override {
    auto it = frames_.find(id);
    return it == frames_.end() ? nullptr : it->second;
  }
  RefPtr<Frame> GetFrameByName(const std::string& name) override {
    for (auto& [id, f] : frames_)
      if (f->name_ == name) return f;
    return nullptr;
  }
  std::vector<int64_t> GetFrameIdentifiers() override {
    std::vector<int64_t> ids;
    for (auto& [id, f] : frames_) ids.push_back(id);
    return ids;
  }

  // Ends the frame's current context, if any: the handler hears of it while it is still valid.
  void ReleaseContext(F& f, const RefPtr<RenderProcessHandler>& handler) {
    if (!f.ctx_) return;
    RefPtr<JscContext> ctx = std::move(f.ctx_);
    if (handler) handler->OnContextReleased(RefPtr<Browser>(this), RefPtr<Frame>(&f), ctx);
    ctx->Invalidate();
  }

  std::map<int64_t, RefPtr<F>> frames_;
};

}  // namespace embed::jsc
