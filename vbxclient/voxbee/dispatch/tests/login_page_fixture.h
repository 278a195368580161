// A page of ours on the headless twin, wired as the client handler wires the program's (page
// queries, then the bindings), beside a runner and the school-service double. The page keeps a
// "log": "Process.LoginInfo" and "JsExt.NetLogin#page" replies are logged as their name and
// their arguments as a JSON array.
#pragma once

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <string>
#include <vector>

#include "vbxclient/voxbee/dispatch/tests/page_fixture.h"
#include "vbxclient/voxbee/web/result_submitter.h"
#include "vbxclient/voxbee/web/tests/web_test_env.h"

// A renderer whose callbacks get the message name and its arguments as a JSON array text.
class TypedRenderer : public page_fixture::Renderer {
 protected:
  embed::ScriptValueList CallbackArguments(embed::ProcessMessage& m) override {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    auto list = m.GetArgumentList();
    w.StartArray();
    for (size_t i = 0; i < list->GetSize(); ++i) {
      switch (list->GetType(i)) {
        case embed::ValueType::kBool: w.Bool(list->GetBool(i)); break;
        case embed::ValueType::kInt: w.Int(list->GetInt(i)); break;
        case embed::ValueType::kString: w.String(list->GetString(i).c_str()); break;
        default: w.Null();
      }
    }
    w.EndArray();
    return {embed::ScriptValue::CreateString(m.GetName()), embed::ScriptValue::CreateString(buffer.GetString())};
  }
};

using TypedRendererApp = embed::testing::RendererAppOf<TypedRenderer>;

class LoginPageTest : public WebTest {
 protected:
  void SetUp() override {
    WebTest::SetUp();
    // As the browser process does: the runner's submissions go through the web layer.
    InstallResultSubmitter();
    page_fixture::StartTwin<TypedRendererApp>(client_, browser_);
    ASSERT_TRUE(browser_);
    embed::headless::Navigate(browser_, "http://webapps/web/login.html",
                              "var log = [];"
                              "t.on('Process.LoginInfo', function(n, a) { log.push(n + ' ' + a); });"
                              "t.on('JsExt.NetLogin#page', function(n, a) { log.push(n + ' ' + a); });");
    ASSERT_TRUE(embed::headless::RunUntilIdle());
  }
  void TearDown() override {
    page_fixture::StopTwin(client_, browser_);
    WebTest::TearDown();
  }
  // Sends the message from the page and returns the page's log once everything settled.
  std::vector<std::string> Send(const std::string& args_js) {
    return Run("t.send('JsExt.NetLogin#page', " + args_js + ");");
  }
  // Runs the script in the page with an empty log and returns the log once everything settled.
  std::vector<std::string> Run(const std::string& script) {
    embed::headless::Eval(browser_, browser_->GetMainFrame()->GetIdentifier(), "log = []; " + script);
    EXPECT_TRUE(embed::headless::RunUntilIdle(15000));
    rapidjson::Document doc;
    doc.Parse(embed::headless::Eval(browser_, browser_->GetMainFrame()->GetIdentifier(), "log").c_str());
    std::vector<std::string> out;
    if (doc.IsArray())
      for (auto& v : doc.GetArray()) out.push_back(v.GetString());
    return out;
  }

  embed::RefPtr<page_fixture::Client> client_;
  embed::RefPtr<embed::Browser> browser_;
};

