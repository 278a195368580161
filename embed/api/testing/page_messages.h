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

// Strings, bools, numbers and nested arrays keep their type; anything else becomes null.
inline RefPtr<ListValue> ListFromArray(RefPtr<ScriptValue> a) {
  auto list = ListValue::Create();
  // The length is read once, as the program's page object reads it.
  const int n = a->GetArrayLength();
  for (int i = 0; i < n; ++i) {
    auto v = a->GetValue(i);
    if (v->IsArray()) list->SetList(i, ListFromArray(v));
    else if (v->IsString()) list->SetString(i, v->GetStringValue());
    else if (v->IsBool()) list->SetBool(i, v->GetBoolValue());
    else if (v->IsInt()) list->SetInt(i, v->GetIntValue());
    else if (v->IsDouble()) list->SetDouble(i, v->GetDoubleValue());
    else list->SetNull(i);
  }
  return list;
}

// The reverse: dictionaries, binaries and nulls become null.
inline RefPtr<ScriptValue> ArrayFromList(const ListValue& list) {
  auto a = ScriptValue::CreateArray(int(list.GetSize()));
  for (size_t i = 0; i < list.GetSize(); ++i) {
    RefPtr<ScriptValue> v;
    switch (list.GetType(i)) {
      case ValueType::kBool: v = ScriptValue::CreateBool(list.GetBool(i)); break;
      case ValueType::kInt: v = ScriptValue::CreateInt(list.GetInt(i)); break;
      case ValueType::kDouble: v = ScriptValue::CreateDouble(list.GetDouble(i)); break;
      case ValueType::kString: v = ScriptValue::CreateString(list.GetString(i)); break;
      case ValueType::kList: v = ArrayFromList(*list.GetList(i)); break;
      default: v = ScriptValue::CreateNull();
    }
    a->SetValue(int(i), v);
  }
  return a;
}

// Sends a message named name, the entries of args (when an array) its arguments, to the
// browser of ctx.
inline void SendFromPage(const RefPtr<ScriptContext>& ctx, const std::string& name, const RefPtr<ScriptValue>& args) {
  auto m = ProcessMessage::Create(name);
  if (args->IsArray()) {
    auto list = ListFromArray(args);
    for (const auto& e : list->entries()) m->GetArgumentList()->mutable_entries().push_back(e);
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
    auto r = fn->ExecuteFunction(nullptr, {ScriptValue::CreateString(m.GetName()), ArrayFromList(*m.GetArgumentList())});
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
