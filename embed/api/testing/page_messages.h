// Messages between a page and its browser as the test and benchmark renderer apps offer
// them: script arrays as argument lists, and page callbacks for messages by name.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "embed/api/app.h"
#include "embed/api/browser.h"
#include "embed/api/process_message.h"
#include "embed/api/script.h"
#include "embed/api/values.h"

namespace embed::testing {

// Sends a message named name, the entries of args (when an array) its arguments, to the
// browser of ctx; nothing is sent for an array past a message's bounds.
inline void SendFromPage(const RefPtr<ScriptContext>& ctx, const std::string& name, const RefPtr<ScriptValue>& args) {
  auto m = ProcessMessage::Create(name);
  if (args->IsArray()) {
    RefPtr<ListValue> list = args->GetListValue();
    if (!list) return;
    m->GetArgumentList()->mutable_entries() = std::move(list->mutable_entries());
  }
  ctx->GetBrowser()->SendProcessMessage(ProcessId::kBrowser, m);
}

// The page functions registered for messages by name, each with the context it runs in.
class MessageCallbacks {
 public:
  void Set(const std::string& name, RefPtr<ScriptContext> ctx, RefPtr<ScriptValue> fn) {
    map_[name] = {std::move(ctx), std::move(fn)};
  }
  // Drops the callbacks of a context that is gone.
  void Forget(const RefPtr<ScriptContext>& ctx) {
    for (auto it = map_.begin(); it != map_.end();) it = it->second.first->IsSame(ctx) ? map_.erase(it) : std::next(it);
  }
  // Calls the callback for m's name with (name, arguments as an array); handled when it
  // returns true.
  bool Dispatch(const ProcessMessage& m) {
    auto it = map_.find(m.GetName());
    if (it == map_.end()) return false;
    auto [ctx, fn] = it->second;
    ctx->Enter();
    auto args = ScriptValue::CreateArrayFromList(*m.GetArgumentList());
    auto r = fn->ExecuteFunction(nullptr, {ScriptValue::CreateString(m.GetName()), args});
    bool handled = r && r->IsBool() && r->GetBoolValue();
    ctx->Exit();
    return handled;
  }

 private:
  std::map<std::string, std::pair<RefPtr<ScriptContext>, RefPtr<ScriptValue>>> map_;
};

// A renderer app whose process handler is a Handler.
template <class Handler>
class RendererAppOf : public App {
 public:
  RefPtr<RenderProcessHandler> GetRenderProcessHandler() override { return handler_; }

 private:
  RefPtr<RenderProcessHandler> handler_ = MakeRef<Handler>();
};

}  // namespace embed::testing
