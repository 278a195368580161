#include <gtest/gtest.h>

#include "embed/jsc/jsc_script.h"

namespace embed::jsc {
namespace {

class Echo : public ScriptHandler {
 public:
  bool Execute(const std::string& name, RefPtr<ScriptValue>, const ScriptValueList& args, RefPtr<ScriptValue>& retval,
               std::string&) override {
    retval = ScriptValue::CreateString(name + ":" + std::to_string(args.size()) + ":" +
                                       (args.empty() || args[0]->IsUndefined() ? "u" : args[0]->GetStringValue()));
    return true;
  }
};

constexpr char kSource[] =
    "var app;if (!app)  app = {};(function() {"
    "  app.isNetOnLine = function() {    native function isNetOnLine();    return isNetOnLine();  };"
    "  app.Base64encode = function(str) {    native function Base64encode();    return Base64encode(str);  };"
    "})();";

TEST(Extension, SourceIsKeptAndRunsAtGlobalScopeInEveryContext) {
  ClearExtensions();
  ASSERT_TRUE(RegisterExtension("v8/app", kSource, MakeRef<Echo>()));
  ASSERT_EQ(Extensions().size(), 1u);
  EXPECT_EQ(Extensions()[0].source, kSource);  // registered unchanged
  std::vector<std::string> names;
  std::string code = TransformExtensionSource(kSource, &names);
  EXPECT_EQ(names, (std::vector<std::string>{"isNetOnLine", "Base64encode"}));
  EXPECT_EQ(code.find("native function"), std::string::npos);

  for (int round = 0; round < 2; ++round) {
    JSCContext* engine = jsc_context_new();
    auto ctx = JscContext::Create(engine, nullptr, nullptr);
    g_object_unref(engine);
    InstallExtensions(ctx);
    struct Case {
      const char* js;
      const char* result;
    } cases[] = {
        {"app.isNetOnLine(1, 2)", "isNetOnLine:0:u"},  // the wrapper passes no argument
        {"app.Base64encode()", "Base64encode:1:u"},    // a left-out parameter arrives undefined
        {"app.Base64encode('x', 'y')", "Base64encode:1:x"},
        {"typeof isNetOnLine + typeof __embedNatives + typeof __embedNativesTmp", "undefinedundefinedundefined"},
    };
    for (const auto& c : cases) {
      RefPtr<ScriptValue> r;
      std::string e;
      ASSERT_TRUE(ctx->Eval(c.js, "", 1, r, e)) << e;
      EXPECT_EQ(r->GetStringValue(), c.result) << c.js;
    }
    ctx->Invalidate();
  }
  ClearExtensions();
}

}  // namespace
}  // namespace embed::jsc
