// The renderer library of the real-browser tests: an extension in the program's style
// (native functions behind wrappers), a message-callback map and the query router.
#include "embed/api/app.h"
#include "embed/api/testing/routed_renderer.h"

namespace embed {
namespace {

constexpr char kSource[] =
    "var app;if (!app)  app = {};(function() {"
    "  app.add = function(a, b) {    native function add();    return add(a, b);  };"
    "  app.sendMessage = function(name, args) {    native function sendMessage();    return sendMessage(name, args);  };"
    "  app.setMessageCallback = function(name, fn) {    native function setMessageCallback();"
    "    return setMessageCallback(name, fn);  };"
    "  app.ours = function() {    native function ours();    return ours();  };"
    "})();";

class Renderer;

// The one handler of the extension's native functions.
class Natives : public ScriptHandler {
 public:
  explicit Natives(Renderer* r) : r_(r) {}
  bool Execute(const std::string& name, RefPtr<ScriptValue> object, const ScriptValueList& args,
               RefPtr<ScriptValue>& retval, std::string& exception) override;

 private:
  Renderer* r_;  // lives as long as the renderer process
};

class Renderer : public testing::RoutedRenderer {
 public:
  void OnWebKitInitialized() override {
    RegisterExtension("v8/app", kSource, MakeRef<Natives>(this));
    RoutedRenderer::OnWebKitInitialized();
  }
  // Reports each new document's frame and its parents, by address ("?" for one it cannot place).
  void OnContextCreated(RefPtr<Browser> b, RefPtr<Frame> f, RefPtr<ScriptContext> c) override {
    RoutedRenderer::OnContextCreated(b, f, c);
    std::string chain = f->GetURL();
    for (RefPtr<Frame> p = f->GetParent(); p; p = p->GetParent()) chain += " < " + (p->IsValid() ? p->GetURL() : "?");
    auto m = ProcessMessage::Create("Test.Chain");
    m->GetArgumentList()->SetString(0, chain);
    b->SendProcessMessage(ProcessId::kBrowser, m);
  }
  void OnFocusedNodeChanged(RefPtr<Browser> b, RefPtr<Frame>, bool has_node, bool editable) override {
    auto m = ProcessMessage::Create("Test.Report");
    m->GetArgumentList()->SetString(0, "focus");
    m->GetArgumentList()->SetString(1, std::string(has_node ? "node" : "none") + (editable ? " editable" : ""));
    b->SendProcessMessage(ProcessId::kBrowser, m);
  }
  // Where the program gives its page API: every frame up to the top holds a page of ours that
  // no document of another origin placed there.
  static bool IsOurs(RefPtr<Frame> f) {
    for (; f; f = f->GetParent()) {
      const std::string url = f->GetURL();
      if (url.rfind("http://webapps/", 0) != 0 && url.rfind("vbxapp://webapps/", 0) != 0) return false;
      if (f->IsPlacedByOthers()) return false;
    }
    return true;
  }
  bool Execute(const std::string& name, const ScriptValueList& args, RefPtr<ScriptValue>& retval,
               std::string& exception) {
    if (name == "add" && args[0]->IsInt() && args[1]->IsDouble()) {
      retval = ScriptValue::CreateDouble(args[0]->GetIntValue() + args[1]->GetDoubleValue());
      return true;
    }
    auto ctx = ScriptContext::GetCurrentContext();
    if (name == "sendMessage" && args[0]->IsString() && ctx) {
      testing::SendFromPage(ctx, args[0]->GetStringValue(), args[1]);
      return true;
    }
    if (name == "setMessageCallback" && args[0]->IsString() && args[1]->IsFunction() && ctx) {
      callbacks_.Set(args[0]->GetStringValue(), ctx, args[1]);
      retval = ScriptValue::CreateString(args[0]->GetStringValue());
      return true;
    }
    if (name == "ours" && ctx) {
      retval = ScriptValue::CreateBool(IsOurs(ctx->GetFrame()));
      return true;
    }
    exception = "Invalid method arguments";
    return true;
  }
};

bool Natives::Execute(const std::string& name, RefPtr<ScriptValue>, const ScriptValueList& args,
                      RefPtr<ScriptValue>& retval, std::string& exception) {
  return r_->Execute(name, args, retval, exception);
}

}  // namespace

RefPtr<App> CreateRendererApp(RefPtr<DictionaryValue>) { return MakeRef<testing::RendererAppOf<Renderer>>(); }

}  // namespace embed
