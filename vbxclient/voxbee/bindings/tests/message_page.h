// A page of ours on the headless twin that sends binding messages (t.send) through the browser
// road and logs each reply as its name and its values joined by "|" (bools and ints written
// out), beside the runner's logged-in user and the school-service double.
#pragma once

#include <rapidjson/document.h>

#include <span>
#include <string>
#include <vector>

#include "vbxclient/voxbee/bindings/tests/catalog_fixture.h"
#include "vbxclient/voxbee/dispatch/tests/page_fixture.h"

// A message the page sends, with its arguments as page script.
struct PageMessage {
  const char* name;
  const char* args;
};

class ValuesRenderer : public page_fixture::Renderer {
 protected:
  embed::ScriptValueList CallbackArguments(embed::ProcessMessage& m) override {
    embed::ScriptValueList args{embed::ScriptValue::CreateString(m.GetName())};
    auto list = m.GetArgumentList();
    for (size_t i = 0; i < list->GetSize(); ++i) {
      std::string text = list->GetString(i);
      if (list->GetType(i) == embed::ValueType::kBool) text = list->GetBool(i) ? "true" : "false";
      if (list->GetType(i) == embed::ValueType::kInt) text = std::to_string(list->GetInt(i));
      args.push_back(embed::ScriptValue::CreateString(text));
    }
    return args;
  }
};

class MessagePageTest : public CatalogUserTest {
 protected:
  // Starts the twin on a page that logs the replies under the messages' names.
  void StartPage(std::span<const PageMessage> messages) {
    messages_ = messages;
    page_fixture::StartTwin<embed::testing::RendererAppOf<ValuesRenderer>>(client_, browser_);
    ASSERT_TRUE(browser_);
    embed::headless::Navigate(browser_, "http://webapps/web/index.html",
                              "var log = []; function logged(name) { t.on(name, function() {"
                              " log.push(Array.prototype.join.call(arguments, '|')); }); }");
    ASSERT_TRUE(embed::headless::RunUntilIdle());
    std::string script;
    for (const PageMessage& m : messages_) script += std::string("logged('") + m.name + "');";
    Eval(script);
  }
  void TearDown() override {
    page_fixture::StopTwin(client_, browser_);
    CatalogUserTest::TearDown();
  }
  std::string Eval(const std::string& code) {
    return embed::headless::Eval(browser_, browser_->GetMainFrame()->GetIdentifier(), code);
  }
  // The page's log once it holds `count` lines.
  std::vector<std::string> Log(size_t count) {
    EXPECT_TRUE(embed::headless::RunUntil([&] { return Eval("log.length") == std::to_string(count); }, 30000));
    rapidjson::Document doc;
    doc.Parse(Eval("log").c_str());
    std::vector<std::string> lines;
    if (doc.IsArray())
      for (auto& v : doc.GetArray()) lines.push_back(v.GetString());
    return lines;
  }
  // Sends every message from the page; the replies' lines in the order they came.
  std::vector<std::string> SendAll() {
    Eval("log = [];");
    for (const PageMessage& m : messages_) Eval(std::string("t.send('") + m.name + "', " + m.args + ");");
    return Log(messages_.size());
  }

  std::span<const PageMessage> messages_;
  embed::RefPtr<page_fixture::Client> client_;
  embed::RefPtr<embed::Browser> browser_;
};
