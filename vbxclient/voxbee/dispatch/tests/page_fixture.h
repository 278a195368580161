// A browser of the headless twin wired as the client handler wires the program's: the
// browser road (the query channel with VbxQueryHandler, then the registry of bindings). The renderer side has the
// query functions and a small extension: t.send(name, [args]) sends a process message,
// t.on(name, fn) receives the replies of that name.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "embed/api/app.h"
#include "embed/api/query_router.h"
#include "embed/api/testing/page_messages.h"
#include "embed/api/threads.h"
#include "embed/headless/headless.h"
#include "vbxclient/voxbee/bindings/tests/road_client.h"

namespace page_fixture {

inline constexpr char kExtension[] =
    "var t; if (!t) t = {}; (function() {"
    "  t.send = function(name, args) { native function send(); return send(name, args); };"
    "  t.on = function(name, fn) { native function on(); return on(name, fn); };"
    "})();";

class Natives : public embed::ScriptHandler {
 public:
  bool Execute(const std::string& name, embed::RefPtr<embed::ScriptValue>, const embed::ScriptValueList& args,
               embed::RefPtr<embed::ScriptValue>&, std::string&) override {
    auto context = embed::ScriptContext::GetCurrentContext();
    if (name == "send") {
      auto m = embed::ProcessMessage::Create(args[0]->GetStringValue());
      if (args.size() > 1 && args[1]->IsArray()) {
        for (int i = 0; i < args[1]->GetArrayLength(); ++i) {
          auto v = args[1]->GetValue(i);
          if (v->IsString()) m->GetArgumentList()->SetString(size_t(i), v->GetStringValue());
          else if (v->IsInt()) m->GetArgumentList()->SetInt(size_t(i), v->GetIntValue());
          else if (v->IsBool()) m->GetArgumentList()->SetBool(size_t(i), v->GetBoolValue());
          else if (v->IsDouble()) m->GetArgumentList()->SetDouble(size_t(i), v->GetDoubleValue());
          else m->GetArgumentList()->SetNull(size_t(i));
        }
      }
      context->GetBrowser()->SendProcessMessage(embed::ProcessId::kBrowser, m);
      return true;
    }
    if (name == "on") {
      callbacks[args[0]->GetStringValue()] = {context, args[1]};
      return true;
    }
    return false;
  }
  std::map<std::string, std::pair<embed::RefPtr<embed::ScriptContext>, embed::RefPtr<embed::ScriptValue>>> callbacks;
};

class Renderer : public embed::RenderProcessHandler {
 public:
  void OnWebKitInitialized() override {
    natives_ = embed::MakeRef<Natives>();
    embed::RegisterExtension("v8/pagetest", kExtension, natives_);
    router_ = embed::QueryRouterRendererSide::Create(VbxQueryRouterConfig());
  }
  void OnContextCreated(embed::RefPtr<embed::Browser> b, embed::RefPtr<embed::Frame> f,
                        embed::RefPtr<embed::ScriptContext> c) override {
    router_->OnContextCreated(b, f, c);
  }
  void OnContextReleased(embed::RefPtr<embed::Browser> b, embed::RefPtr<embed::Frame> f,
                         embed::RefPtr<embed::ScriptContext> c) override {
    router_->OnContextReleased(b, f, c);
  }
  bool OnProcessMessageReceived(embed::RefPtr<embed::Browser> b, embed::ProcessId source,
                                embed::RefPtr<embed::ProcessMessage> m) override {
    if (router_->OnProcessMessageReceived(b, source, m)) return true;
    auto it = natives_->callbacks.find(m->GetName());
    if (it == natives_->callbacks.end()) return false;
    auto [context, fn] = it->second;
    if (!context->IsValid()) return false;
    context->Enter();
    fn->ExecuteFunction(nullptr, CallbackArguments(*m));
    context->Exit();
    return true;
  }

 protected:
  // The arguments of a page callback: the message name, then each argument as a string.
  virtual embed::ScriptValueList CallbackArguments(embed::ProcessMessage& m) {
    embed::ScriptValueList args{embed::ScriptValue::CreateString(m.GetName())};
    auto list = m.GetArgumentList();
    for (size_t i = 0; i < list->GetSize(); ++i) args.push_back(embed::ScriptValue::CreateString(list->GetString(i)));
    return args;
  }

 private:
  embed::RefPtr<Natives> natives_;
  embed::RefPtr<embed::QueryRouterRendererSide> router_;
};

using RendererApp = embed::testing::RendererAppOf<Renderer>;

// The client handler's road, with an optional test handler asked before ours.
class Client : public RoadClient {
 public:
  explicit Client(embed::QueryRouterBrowserSide::Handler* first = nullptr) : RoadClient(first) {}
  void OnBeforeClose(embed::RefPtr<embed::Browser> b) override {
    RoadClient::OnBeforeClose(b);
    events.push_back("closed");
  }
  // Messages nobody takes are recorded as events ("name:first argument").
  bool OnProcessMessageReceived(embed::RefPtr<embed::Browser> b, embed::ProcessId source,
                                embed::RefPtr<embed::ProcessMessage> m) override {
    if (RoadClient::OnProcessMessageReceived(b, source, m)) return true;
    events.push_back(m->GetName() + ":" + m->GetArgumentList()->GetString(0));
    return false;
  }
  std::vector<std::string> events;
  embed::QueryRouterBrowserSide& queries() { return *road().queries(); }
};

// Starts the twin with renderers of the app App and one browser on the road of a new client.
template <typename App>
void StartTwin(embed::RefPtr<Client>& client, embed::RefPtr<embed::Browser>& browser,
               embed::QueryRouterBrowserSide::Handler* first = nullptr, embed::Settings settings = embed::Settings()) {
  embed::headless::SetRendererAppFactory(
      [](embed::RefPtr<embed::DictionaryValue>) { return embed::MakeRef<App>(); });
  ASSERT_TRUE(embed::Initialize(settings, nullptr));
  client = embed::MakeRef<Client>(first);
  browser = embed::CreateBrowserSync(embed::WindowInfo(), client, "", embed::BrowserSettings());
  ASSERT_TRUE(browser);
}

// Closes the browser, lets the threads settle and ends the twin.
inline void StopTwin(embed::RefPtr<Client>& client, embed::RefPtr<embed::Browser>& browser) {
  if (browser) {
    browser->GetHost()->CloseBrowser(true);
    embed::headless::RunUntilIdle();
  }
  browser = nullptr;
  client = nullptr;
  embed::Shutdown();
}

// Starts the twin with one browser showing a page of ours.
class PageTest : public ::testing::Test {
 protected:
  void StartBrowser(embed::QueryRouterBrowserSide::Handler* first = nullptr,
                    embed::Settings settings = embed::Settings()) {
    StartTwin<RendererApp>(client_, browser_, first, settings);
    if (browser_) Navigate("http://webapps/web/index.html");
  }
  void TearDown() override { StopTwin(client_, browser_); }
  void Navigate(const std::string& url, const std::string& script = "var log = [];") {
    embed::headless::Navigate(browser_, url, script);
    ASSERT_TRUE(embed::headless::RunUntilIdle());
  }
  std::string Eval(const std::string& code, int64_t frame = 0) {
    return embed::headless::Eval(browser_, frame ? frame : browser_->GetMainFrame()->GetIdentifier(), code);
  }
  // Runs the script, lets every thread settle and returns the page's "log".
  std::vector<std::string> RunLogged(const std::string& code, int64_t frame = 0) {
    std::string thrown = Eval(code, frame);
    EXPECT_EQ(thrown.find("exception:"), std::string::npos) << thrown;
    EXPECT_TRUE(embed::headless::RunUntilIdle());
    return Log(frame);
  }
  std::vector<std::string> Log(int64_t frame = 0) {
    rapidjson::Document doc;
    doc.Parse(Eval("log", frame).c_str());
    std::vector<std::string> out;
    if (doc.IsArray())
      for (auto& v : doc.GetArray()) out.push_back(v.IsString() ? v.GetString() : "?");
    return out;
  }

  embed::RefPtr<Client> client_;
  embed::RefPtr<embed::Browser> browser_;
};

// A query script that logs the answer as "ok:<text>" or "fail:<code>:<message>".
inline std::string LoggedQuery(const std::string& request, const std::string& parameters_js) {
  std::string p = parameters_js.empty() ? "" : ", parameters: " + parameters_js;
  return "vbxQuery({request: '" + request + "'" + p +
         ", onSuccess: function(r) { log.push('ok:' + r); },"
         " onFailure: function(c, m) { log.push('fail:' + c + ':' + m); }});";
}

}  // namespace page_fixture
