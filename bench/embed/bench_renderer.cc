// Renderer library of the benchmark: sendMessage and setMessageCallback as the program's
// page object offers them, with the same list conversions.
#include "embed/api/app.h"
#include "embed/api/testing/page_messages.h"

namespace embed {
namespace {

using testing::MessageCallbacks;

constexpr char kSource[] =
    "var app;if (!app)  app = {};(function() {"
    "  app.sendMessage = function(name, args) {    native function sendMessage();    return sendMessage(name, args);  };"
    "  app.setMessageCallback = function(name, fn) {    native function setMessageCallback();"
    "    return setMessageCallback(name, fn);  };"
    "})();";

class Natives : public ScriptHandler {
 public:
  explicit Natives(MessageCallbacks* callbacks) : callbacks_(callbacks) {}
  bool Execute(const std::string& name, RefPtr<ScriptValue>, const ScriptValueList& args, RefPtr<ScriptValue>& retval,
               std::string& exception) override {
    auto ctx = ScriptContext::GetCurrentContext();
    if (name == "sendMessage" && ctx && args[0]->IsString()) {
      testing::SendFromPage(ctx, args[0]->GetStringValue(), args[1]);
      return true;
    }
    if (name == "setMessageCallback" && ctx && args[0]->IsString() && args[1]->IsFunction()) {
      callbacks_->Set(args[0]->GetStringValue(), ctx, args[1]);
      retval = ScriptValue::CreateString(args[0]->GetStringValue());
      return true;
    }
    exception = "Invalid method arguments";
    return true;
  }

 private:
  MessageCallbacks* callbacks_;
};

class Renderer : public RenderProcessHandler {
 public:
  void OnWebKitInitialized() override { RegisterExtension("v8/app", kSource, MakeRef<Natives>(&callbacks_)); }
  void OnContextReleased(RefPtr<Browser>, RefPtr<Frame>, RefPtr<ScriptContext> c) override { callbacks_.Forget(c); }
  bool OnProcessMessageReceived(RefPtr<Browser>, ProcessId, RefPtr<ProcessMessage> m) override {
    return callbacks_.Dispatch(*m);
  }

 private:
  MessageCallbacks callbacks_;
};

}  // namespace

RefPtr<App> CreateRendererApp(RefPtr<DictionaryValue>) { return MakeRef<testing::RendererAppOf<Renderer>>(); }

}  // namespace embed
