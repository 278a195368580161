// Renderer library of the benchmark: sendMessage and setMessageCallback as the program's
// page object offers them, with the same list conversions.
#include <map>

#include "embed/api/app.h"

namespace embed {
namespace {

RefPtr<ListValue> ListFromArray(RefPtr<ScriptValue> a) {
  auto list = ListValue::Create();
  for (int i = 0; i < a->GetArrayLength(); ++i) {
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

RefPtr<ScriptValue> ArrayFromList(const ListValue& list) {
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

constexpr char kSource[] =
    "var app;if (!app)  app = {};(function() {"
    "  app.sendMessage = function(name, args) {    native function sendMessage();    return sendMessage(name, args);  };"
    "  app.setMessageCallback = function(name, fn) {    native function setMessageCallback();"
    "    return setMessageCallback(name, fn);  };"
    "})();";

using CallbackMap = std::map<std::string, std::pair<RefPtr<ScriptContext>, RefPtr<ScriptValue>>>;

class Natives : public ScriptHandler {
 public:
  explicit Natives(CallbackMap* callbacks) : callbacks_(callbacks) {}
  bool Execute(const std::string& name, RefPtr<ScriptValue>, const ScriptValueList& args, RefPtr<ScriptValue>& retval,
               std::string& exception) override {
    auto ctx = ScriptContext::GetCurrentContext();
    if (name == "sendMessage" && ctx && args[0]->IsString()) {
      auto m = ProcessMessage::Create(args[0]->GetStringValue());
      if (args[1]->IsArray()) {
        auto list = ListFromArray(args[1]);
        for (const auto& e : list->entries()) m->GetArgumentList()->mutable_entries().push_back(e);
      }
      ctx->GetBrowser()->SendProcessMessage(ProcessId::kBrowser, m);
      return true;
    }
    if (name == "setMessageCallback" && ctx && args[0]->IsString() && args[1]->IsFunction()) {
      (*callbacks_)[args[0]->GetStringValue()] = {ctx, args[1]};
      retval = ScriptValue::CreateString(args[0]->GetStringValue());
      return true;
    }
    exception = "Invalid method arguments";
    return true;
  }

 private:
  CallbackMap* callbacks_;
};

class Renderer : public RenderProcessHandler {
 public:
  void OnWebKitInitialized() override { RegisterExtension("v8/app", kSource, MakeRef<Natives>(&callbacks_)); }
  void OnContextReleased(RefPtr<Browser>, RefPtr<Frame>, RefPtr<ScriptContext> c) override {
    for (auto it = callbacks_.begin(); it != callbacks_.end();)
      it = it->second.first->IsSame(c) ? callbacks_.erase(it) : std::next(it);
  }
  bool OnProcessMessageReceived(RefPtr<Browser>, ProcessId, RefPtr<ProcessMessage> m) override {
    auto it = callbacks_.find(m->GetName());
    if (it == callbacks_.end()) return false;
    auto [ctx, fn] = it->second;
    ctx->Enter();
    auto r = fn->ExecuteFunction(nullptr, {ScriptValue::CreateString(m->GetName()), ArrayFromList(*m->GetArgumentList())});
    ctx->Exit();
    return r && r->IsBool() && r->GetBoolValue();
  }

 private:
  CallbackMap callbacks_;
};

class RendererApp : public App {
 public:
  RefPtr<RenderProcessHandler> GetRenderProcessHandler() override { return handler_; }
  RefPtr<RenderProcessHandler> handler_ = MakeRef<Renderer>();
};

}  // namespace

RefPtr<App> CreateRendererApp(RefPtr<DictionaryValue>) { return MakeRef<RendererApp>(); }

}  // namespace embed
