/*
 * Gives page script a message object and a pair of query functions. sendMessage copies its
 * arguments into a process message for the browser side, while setMessageCallback stores a
 * function and its context in a map keyed by message name. An incoming message goes to the query
 * router first and then to that map. The renderer handler owns the map and the native handler
 * writes to it through a raw pointer. OnWebKitInitialized has to run before the other hooks,
 * because it creates the router they use.
 */
#include "testing/sample_pages/sample_renderer.h"

#include <map>

#include "embed/api/query_router.h"

namespace {

constexpr char kSource[] =
    "var app; if (!app) app = {}; (function() {"
    "  app.sendMessage = function(name, args) { native function sendMessage(); return sendMessage(name, args); };"
    "  app.setMessageCallback = function(name, fn) {"
    "    native function setMessageCallback(); return setMessageCallback(name, fn); };"
    "})();";

using Callbacks = std::map<std::string, std::pair<embed::RefPtr<embed::ScriptContext>, embed::RefPtr<embed::ScriptValue>>>;

class Natives : public embed::ScriptHandler {
 public:
  // The map belongs to the Renderer and must outlive this handler.
  explicit Natives(Callbacks* callbacks) : callbacks_(callbacks) {}
  bool Execute(const std::string& name, embed::RefPtr<embed::ScriptValue>, const embed::ScriptValueList& args,
               embed::RefPtr<embed::ScriptValue>&, std::string& exception) override {
    auto context = embed::ScriptContext::GetCurrentContext();
    if (name == "sendMessage" && args.size() == 2 && args[0]->IsString() && args[1]->IsArray() && context) {
      auto m = embed::ProcessMessage::Create(args[0]->GetStringValue());
      auto list = m->GetArgumentList();
      for (int i = 0; i < args[1]->GetArrayLength(); ++i) {
        auto v = args[1]->GetValue(i);
        // The int test comes before the double test, so a value that passes both travels as an
        // int. Nested arrays, objects and other types become null, which keeps later arguments at
        // their index.
        if (v->IsString()) list->SetString(size_t(i), v->GetStringValue());
        else if (v->IsBool()) list->SetBool(size_t(i), v->GetBoolValue());
        else if (v->IsInt()) list->SetInt(size_t(i), v->GetIntValue());
        else if (v->IsDouble()) list->SetDouble(size_t(i), v->GetDoubleValue());
        else list->SetNull(size_t(i));
      }
      context->GetBrowser()->SendProcessMessage(embed::ProcessId::kBrowser, m);
      return true;
    }
    // Setting a name again replaces its earlier function, as the map holds one entry per name.
    if (name == "setMessageCallback" && args.size() == 2 && args[0]->IsString() && args[1]->IsFunction() && context) {
      (*callbacks_)[args[0]->GetStringValue()] = {context, args[1]};
      return true;
    }
    // Reached for an unknown name, a wrong count or type of arguments, or no current context.
    exception = "Invalid method arguments";
    return true;
  }

 private:
  Callbacks* callbacks_;
};

// Nested lists and dictionaries fall to the default and reach the page as null.
embed::RefPtr<embed::ScriptValue> ToScript(const embed::ListValue& list, size_t i) {
  switch (list.GetType(i)) {
    case embed::ValueType::kBool: return embed::ScriptValue::CreateBool(list.GetBool(i));
    case embed::ValueType::kInt: return embed::ScriptValue::CreateInt(list.GetInt(i));
    case embed::ValueType::kDouble: return embed::ScriptValue::CreateDouble(list.GetDouble(i));
    case embed::ValueType::kString: return embed::ScriptValue::CreateString(list.GetString(i));
    default: return embed::ScriptValue::CreateNull();
  }
}

class Renderer : public embed::RenderProcessHandler {
 public:
  void OnWebKitInitialized() override {
    embed::RegisterExtension("v8/app", kSource, embed::MakeRef<Natives>(&callbacks_));
    embed::QueryRouterConfig config;
    config.js_query_function = "vbxQuery";
    config.js_cancel_function = "vbxQueryCancel";
    router_ = embed::QueryRouterRendererSide::Create(config);
  }
  void OnContextCreated(embed::RefPtr<embed::Browser> b, embed::RefPtr<embed::Frame> f,
                        embed::RefPtr<embed::ScriptContext> c) override {
    router_->OnContextCreated(b, f, c);
  }
  void OnContextReleased(embed::RefPtr<embed::Browser> b, embed::RefPtr<embed::Frame> f,
                         embed::RefPtr<embed::ScriptContext> c) override {
    router_->OnContextReleased(b, f, c);
    // Drops the functions of the released context; erase returns the next entry, so the loop stays
    // valid while removing.
    for (auto it = callbacks_.begin(); it != callbacks_.end();)
      it = it->second.first->IsSame(c) ? callbacks_.erase(it) : std::next(it);
  }
  // Answers reach the callback set for their full name.
  bool OnProcessMessageReceived(embed::RefPtr<embed::Browser> b, embed::ProcessId source,
                                embed::RefPtr<embed::ProcessMessage> m) override {
    if (router_->OnProcessMessageReceived(b, source, m)) return true;
    auto it = callbacks_.find(m->GetName());
    if (it == callbacks_.end()) return false;
    // This copy keeps both references alive even if the function replaces its own map entry while
    // it runs.
    auto [context, fn] = it->second;
    if (!context->IsValid()) return false;
    // The array and strings below are built inside the entered context, and Exit must pair with
    // it.
    context->Enter();
    auto list = m->GetArgumentList();
    auto array = embed::ScriptValue::CreateArray(int(list->GetSize()));
    for (size_t i = 0; i < list->GetSize(); ++i) array->SetValue(int(i), ToScript(*list, i));
    fn->ExecuteFunction(nullptr, {embed::ScriptValue::CreateString(m->GetName()), array});
    context->Exit();
    return true;
  }

 private:
  Callbacks callbacks_;
  embed::RefPtr<embed::QueryRouterRendererSide> router_;
};

class RendererApp : public embed::App {
 public:
  embed::RefPtr<embed::RenderProcessHandler> GetRenderProcessHandler() override { return handler_; }
  embed::RefPtr<embed::RenderProcessHandler> handler_ = embed::MakeRef<Renderer>();
};

}  // namespace

embed::RefPtr<embed::App> CreateSampleRendererApp() { return embed::MakeRef<RendererApp>(); }
