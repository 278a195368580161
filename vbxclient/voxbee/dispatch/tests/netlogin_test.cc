// The login end to end: a page of the headless twin sends "JsExt.NetLogin", the client
// handler's message road takes it to the binding on FILE, the school-service double answers,
// and the page, the system database and the companion receive what the login spreads.
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstring>

#include "vbxclient/voxbee/db/schema/sys_tables.h"
#include "vbxclient/voxbee/dispatch/tests/page_fixture.h"
#include "vbxclient/voxbee/web/tests/companion.h"
#include "vbxclient/voxbee/web/tests/web_test_env.h"

namespace {

// A renderer whose callbacks get the message name and its arguments as a JSON array text.
class TypedRenderer : public embed::RenderProcessHandler {
 public:
  void OnWebKitInitialized() override {
    natives_ = embed::MakeRef<page_fixture::Natives>();
    embed::RegisterExtension("v8/pagetest", page_fixture::kExtension, natives_);
  }
  bool OnProcessMessageReceived(embed::RefPtr<embed::Browser>, embed::ProcessId,
                                embed::RefPtr<embed::ProcessMessage> m) override {
    auto it = natives_->callbacks.find(m->GetName());
    if (it == natives_->callbacks.end()) return false;
    auto [context, fn] = it->second;
    if (!context->IsValid()) return false;
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    auto list = m->GetArgumentList();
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
    context->Enter();
    fn->ExecuteFunction(nullptr, {embed::ScriptValue::CreateString(m->GetName()),
                                  embed::ScriptValue::CreateString(buffer.GetString())});
    context->Exit();
    return true;
  }

 private:
  embed::RefPtr<page_fixture::Natives> natives_;
};

class TypedRendererApp : public embed::App {
 public:
  embed::RefPtr<embed::RenderProcessHandler> GetRenderProcessHandler() override { return handler_; }
  embed::RefPtr<embed::RenderProcessHandler> handler_ = embed::MakeRef<TypedRenderer>();
};

class NetLoginEndToEndTest : public WebTest {
 protected:
  void SetUp() override {
    WebTest::SetUp();
    embed::headless::SetRendererAppFactory(
        [](embed::RefPtr<embed::DictionaryValue>) { return embed::MakeRef<TypedRendererApp>(); });
    ASSERT_TRUE(embed::Initialize(embed::Settings(), nullptr));
    client_ = embed::MakeRef<page_fixture::Client>();
    browser_ = embed::CreateBrowserSync(embed::WindowInfo(), client_, "", embed::BrowserSettings());
    ASSERT_TRUE(browser_);
    embed::headless::Navigate(browser_, "http://webapps/web/login.html",
                              "var log = [];"
                              "t.on('Process.LoginInfo', function(n, a) { log.push(n + ' ' + a); });"
                              "t.on('JsExt.NetLogin#page', function(n, a) { log.push(n + ' ' + a); });");
    ASSERT_TRUE(embed::headless::RunUntilIdle());
  }
  void TearDown() override {
    if (browser_) {
      browser_->GetHost()->CloseBrowser(true);
      embed::headless::RunUntilIdle();
    }
    browser_ = nullptr;
    client_ = nullptr;
    embed::Shutdown();
    WebTest::TearDown();
  }
  // Sends the message from the page and returns the page's log once everything settled.
  std::vector<std::string> Send(const std::string& args_js) {
    embed::headless::Eval(browser_, browser_->GetMainFrame()->GetIdentifier(),
                          "log = []; t.send('JsExt.NetLogin#page', " + args_js + ");");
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

TEST_F(NetLoginEndToEndTest, LoginReachesPageDatabaseAndCompanion) {
  Companion companion;
  ASSERT_TRUE(companion.listening());
  service_.fixture().users[0].gradeName = "\xE4\xB8\x89\"A\"";
  service_.fixture().users[0].userMsg = "a \"quoted\" \\ note";

  const auto log = Send("['student', 'secret1', true, 2]");
  ASSERT_EQ(log.size(), 2u);
  // "Process.LoginInfo" first, as JSON the page can parse.
  ASSERT_EQ(log[0].rfind("Process.LoginInfo ", 0), 0u) << log[0];
  rapidjson::Document args;
  args.Parse(log[0].substr(18).c_str());
  ASSERT_TRUE(args.IsArray() && args.Size() == 1 && args[0].IsString());
  rapidjson::Document info;
  info.Parse(args[0].GetString());
  ASSERT_TRUE(info.IsObject()) << args[0].GetString();
  EXPECT_EQ(info["userId"].GetInt(), 10086);
  EXPECT_STREQ(info["gradeName"].GetString(), "\xE4\xB8\x89\"A\"");
  EXPECT_STREQ(info["userMsg"].GetString(), "a \"quoted\" \\ note");
  EXPECT_STREQ(info["vbxAccessToken"].GetString(), "VBXTOKEN123");
  // Then the reply under the full name, with its five values.
  EXPECT_EQ(log[1], "JsExt.NetLogin#page [true,\"\",\"\",-1,\"\"]");

  sql::Database* db = runner_->GetSysDatabase();
  sql::Table users(db->getHandle(), "vbx_user", vbx_user_fields);
  ASSERT_TRUE(users.open("userId == 10086"));
  EXPECT_EQ(users.recordCount(), 1);
  sql::Table ext(db->getHandle(), "vbx_user_ext", vbx_user_ext_fields);
  ASSERT_TRUE(ext.open("userId == 10086"));
  EXPECT_EQ(ext.recordCount(), 1);

  uint64_t code = 0;
  std::string record;
  ASSERT_TRUE(companion.WaitFirst(code, record));
  EXPECT_EQ(code, 2024u);
  int32_t msg_id = 0;
  std::memcpy(&msg_id, record.data() + 4, 4);
  EXPECT_EQ(msg_id, 1);
  EXPECT_NE(record.find("\"accessId\":\"AKID\""), std::string::npos);
}

TEST_F(NetLoginEndToEndTest, RefusalsAndMalformedMessages) {
  EXPECT_EQ(Send("['student', 'wrong', false, 2]"),
            std::vector<std::string>{"JsExt.NetLogin#page [false,\"\xE7\x94\xA8\xE6\x88\xB7\xE5\x90\x8D\xE6\x88\x96"
                                     "\xE5\xAF\x86\xE7\xA0\x81\xE9\x94\x99\xE8\xAF\xAF\",\"\",1001,\"\"]"});
  // Another argument count or type: no work and no reply.
  for (const char* args : {"['student', 'secret1', true]", "['student', 'secret1', 1, 2]",
                           "['student', 'secret1', true, 2, 5]"})
    EXPECT_TRUE(Send(args).empty()) << args;
  EXPECT_EQ(service_.Requests().size(), 1u);
  service_.SetFailure("vbxGate/api/checkUserLogin", school_service::Failure::kLoginRedirect);
  const auto redirect = Send("['student', 'secret1', true, 2]");
  ASSERT_EQ(redirect.size(), 1u);
  EXPECT_NE(redirect[0].find(",301,\"" + service_.fixture().redirectPageUrl + "\"]"), std::string::npos)
      << redirect[0];
}

}  // namespace
