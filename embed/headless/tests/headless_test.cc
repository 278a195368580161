/*
 * Drives the headless twin end to end: page script calls natives in the renderer, their messages
 * reach a recording client on the browser side, and the tests read back both that record and
 * values evaluated in the page. The renderer half adds a script extension and bounces two message
 * names; the browser half offers each message to the query router before recording it. The halves
 * share no state, so a test must pump the UI thread with RunUntil or RunUntilIdle before it looks
 * at a result. The fixture starts and shuts down the whole environment around each test.
 */
#include <gtest/gtest.h>

#include <thread>

#include "embed/api/query_router.h"
#include "embed/api/testing/routed_renderer.h"
#include "embed/api/threads.h"
#include "embed/headless/headless.h"

namespace embed {
namespace {

// ---- renderer side of the test: an extension in the style the program uses, a callback
// map, and the query router.

using testing::MessageCallbacks;

// Each native is declared inside its wrapper's function scope, which keeps the bare name out of
// the page's globals. The guard on t keeps an object that already exists instead of replacing it.
constexpr char kSource[] =
    "var t;if (!t)  t = {};(function() {"
    "  t.describe = function(v) {    native function describe();    return describe(v);  };"
    "  t.fail = function() {    native function fail();    return fail();  };"
    "  t.ignore = function() {    native function ignore();    return ignore();  };"
    "  t.send = function(name, args) {    native function send();    return send(name, args);  };"
    "  t.on = function(name, fn) {    native function on();    return on(name, fn);  };"
    "})();";

// Runs on the renderer side and borrows the callback map, so the map's owner must outlive this
// handler.
class Natives : public ScriptHandler {
 public:
  explicit Natives(MessageCallbacks* cb) : cb_(cb) {}
  // Returning true means the call was handled: a filled exception is then thrown in the page,
  // otherwise retval is the result. Returning false leaves the page with undefined and no error.
  bool Execute(const std::string& name, RefPtr<ScriptValue>, const ScriptValueList& args, RefPtr<ScriptValue>& retval,
               std::string& exception) override {
    if (name == "describe") {
      // No length check is needed here, because the wrapper passes its named parameter even when
      // the page omitted it; t.describe() arrives with one undefined argument.
      auto v = args[0];
      std::string flags;
      // Table order fixes the order of the letters in the result, and one value may match several
      // tests: 2 gives "ID", an array "OA", a function "OF".
      const std::pair<char, bool> tests[] = {{'I', v->IsInt()},    {'D', v->IsDouble()}, {'S', v->IsString()},
                                             {'B', v->IsBool()},   {'O', v->IsObject()}, {'A', v->IsArray()},
                                             {'F', v->IsFunction()}, {'N', v->IsNull()}, {'U', v->IsUndefined()}};
      for (auto [c, on] : tests)
        if (on) flags += c;
      char buf[64];
      // %g keeps six significant digits, so 2147483648 is printed as 2.14748e+09.
      std::snprintf(buf, sizeof buf, ":%d,%g,", v->GetIntValue(), v->GetDoubleValue());
      retval = ScriptValue::CreateString(flags + buf + v->GetStringValue() + "," + (v->GetBoolValue() ? "1" : "0"));
      return true;
    }
    if (name == "fail") {
      exception = "Invalid method arguments";
      return true;
    }
    if (name == "send") {
      testing::SendFromPage(ScriptContext::GetCurrentContext(), args[0]->GetStringValue(), args[1]);
      return true;
    }
    if (name == "on") {
      // The function is stored together with the context it came from, since the message that
      // triggers it arrives later, when this call has long returned.
      cb_->Set(args[0]->GetStringValue(), ScriptContext::GetCurrentContext(), args[1]);
      return true;
    }
    return false;  // "ignore": not handled
  }

 private:
  MessageCallbacks* cb_;
};

// Also sends "Test.Mirror" and "Test.Seq" straight back.
class TestRenderer : public testing::RoutedRenderer {
 public:
  // The extension is registered before the base class does its own set-up. The handler receives
  // the address of the inherited callback map.
  void OnWebKitInitialized() override {
    RegisterExtension("v8/test", kSource, MakeRef<Natives>(&callbacks_));
    RoutedRenderer::OnWebKitInitialized();
  }
  // The two test names are answered here and never reach the base class, so neither the query
  // router nor page callbacks see them. Every other message takes the normal route.
  bool OnProcessMessageReceived(RefPtr<Browser> b, ProcessId source, RefPtr<ProcessMessage> m) override {
    if (m->GetName() == "Test.Mirror" || m->GetName() == "Test.Seq") {
      b->SendProcessMessage(ProcessId::kBrowser, m);
      return true;
    }
    return RoutedRenderer::OnProcessMessageReceived(b, source, m);
  }
};

using TestRendererApp = testing::RendererAppOf<TestRenderer>;

// ---- browser side: records messages, echoes "Test.Echo", answers queries.

class TestClient : public Client, public QueryRouterBrowserSide::Handler {
 public:
  TestClient() {
    router_ = QueryRouterBrowserSide::Create(QueryRouterConfig());
    router_->AddHandler(this, false);
  }
  // The constructor registered this object as a handler by plain pointer, so it has to be
  // withdrawn before the object goes away.
  ~TestClient() override { router_->RemoveHandler(this); }
  // The router goes first, and what it consumes is not recorded. Tests can therefore count entries
  // in received without query traffic among them.
  bool OnProcessMessageReceived(RefPtr<Browser> b, ProcessId source, RefPtr<ProcessMessage> m) override {
    EXPECT_TRUE(CurrentlyOn(ThreadId::kUI));
    if (router_->OnProcessMessageReceived(b, source, m)) return true;
    received.push_back(m);
    if (m->GetName() == "Test.Echo") {
      // The reply is built on a copy because the original was just recorded. Appending "answered"
      // at index GetSize() turns seven arguments into eight, while the recorded message must still
      // show seven.
      auto reply = m->Copy();
      reply->GetArgumentList()->SetString(reply->GetArgumentList()->GetSize(), "answered");
      b->SendProcessMessage(ProcessId::kRenderer, reply);
    }
    return true;
  }
  // True claims the query; false leaves it unclaimed, and the page's onFailure then gets -1 and
  // "The query has been canceled". A Q.Twice that is not persistent also ends up there.
  bool OnQuery(RefPtr<Browser>, RefPtr<Frame> frame, int64_t, const std::string& request, bool persistent,
               const std::string& parameters, RefPtr<QueryRouterBrowserSide::Callback> callback) override {
    if (request == "Q.Url") {
      callback->Success(frame->GetURL() + "|" + std::to_string(frame->GetIdentifier()));
      return true;
    }
    if (request == "Q.Twice" && persistent) {
      // A persistent query accepts more than one answer and stays open afterwards, so the page can
      // still cancel it.
      callback->Success(parameters + "1");
      callback->Success(parameters + "2");
      return true;
    }
    return false;
  }
  std::vector<std::string> Strings(const std::string& name) {
    std::vector<std::string> out;
    for (auto& m : received)
      if (m->GetName() == name) out.push_back(m->GetArgumentList()->GetString(0));
    return out;
  }

  // Filled on the UI thread and read by the test body, which is that same thread, so no lock is
  // needed.
  std::vector<RefPtr<ProcessMessage>> received;
  RefPtr<QueryRouterBrowserSide> router_;
};

class HeadlessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    headless::SetRendererAppFactory([](RefPtr<DictionaryValue>) { return MakeRef<TestRendererApp>(); });
    ASSERT_TRUE(Initialize(Settings(), nullptr));
    client_ = MakeRef<TestClient>();
    browser_ = CreateBrowserSync(WindowInfo(), client_, "", BrowserSettings());
    ASSERT_TRUE(browser_);
    // Gives every test a loaded main document; the navigation test relies on both this URL and the
    // ready variable.
    headless::Navigate(browser_, "vbxapp://webapps/web/index.html", "var ready = true;");
    ASSERT_TRUE(headless::RunUntilIdle());
  }
  void TearDown() override {
    // The references to browser and client are dropped while the environment still runs; Shutdown
    // comes last.
    browser_ = nullptr;
    client_ = nullptr;
    Shutdown();
  }
  // Results are JSON text, so a string comes back inside quotes, which is why the expected values
  // carry escaped ones.
  std::string Eval(const std::string& code) {
    return headless::Eval(browser_, browser_->GetMainFrame()->GetIdentifier(), code);
  }

  RefPtr<TestClient> client_;
  RefPtr<Browser> browser_;
};

// Expected text is the flags, then the int, double, string and bool readings. Readings do not
// convert between kinds: true has int 0, and 2 has an empty string. -0 counts as a double only,
// and 2147483648, one past the largest int, reads as -2147483648.
TEST_F(HeadlessTest, NativeArgumentTypeTests) {
  struct Case {
    const char* js;
    const char* expected;
  } cases[] = {
      {"2", "\"ID:2,2,,0\""},
      {"2.5", "\"D:2,2.5,,0\""},
      {"-0", "\"D:0,-0,,0\""},
      {"2147483648", "\"D:-2147483648,2.14748e+09,,0\""},
      {"'x'", "\"S:0,0,x,0\""},
      {"''", "\"S:0,0,,0\""},
      {"true", "\"B:0,0,,1\""},
      {"false", "\"B:0,0,,0\""},
      {"null", "\"N:0,0,,0\""},
      {"undefined", "\"U:0,0,,0\""},
      {"[1]", "\"OA:0,0,,0\""},
      {"{}", "\"O:0,0,,0\""},
      {"function() {}", "\"OF:0,0,,0\""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Eval(std::string("t.describe(") + c.js + ")"), c.expected) << c.js;
  // A parameter the page leaves out arrives as undefined.
  EXPECT_EQ(Eval("t.describe()"), "\"U:0,0,,0\"");
}

TEST_F(HeadlessTest, ExceptionIsAScriptErrorWithTheText) {
  // The value of the try statement is its last evaluated expression, so 'none' would show that
  // nothing was thrown.
  EXPECT_EQ(Eval("try { t.fail(); 'none' } catch (e) { (e instanceof Error) + ':' + e.message }"),
            "\"true:Invalid method arguments\"");
  EXPECT_EQ(Eval("typeof t.ignore()"), "\"undefined\"");
  // The native functions are reachable only through the wrappers.
  EXPECT_EQ(Eval("typeof describe"), "\"undefined\"");
}

TEST_F(HeadlessTest, ProcessMessagesRoundTripEveryType) {
  auto m = ProcessMessage::Create("Test.Mirror");
  auto a = m->GetArgumentList();
  a->SetNull(0);
  a->SetBool(1, false);
  a->SetInt(2, 3);
  // A whole number stored as a double: it must not come back as the int 3.
  a->SetDouble(3, 3.0);
  a->SetString(4, "\xe6\x96\x87");
  // The length is given explicitly because the data starts with a zero byte.
  a->SetBinary(5, BinaryValue::Create("\0\1", 2));
  auto d = DictionaryValue::Create();
  d->SetDouble("x", 1.5);
  a->SetDictionary(6, d);
  auto l = ListValue::Create();
  l->SetInt(0, 1);
  a->SetList(7, l);
  ASSERT_TRUE(browser_->SendProcessMessage(ProcessId::kRenderer, m));
  ASSERT_TRUE(headless::RunUntil([&] { return !client_->received.empty(); }));
  ASSERT_EQ(client_->received[0]->GetName(), "Test.Mirror");
  EXPECT_TRUE(client_->received[0]->GetArgumentList()->IsEqual(*a));
  EXPECT_EQ(client_->received[0]->GetArgumentList()->GetType(3), ValueType::kDouble);

  // Page to browser to page: numbers keep int and double apart, the callback runs.
  Eval("var got = null; t.on('Test.Echo', function(name, args) { got = [name, args]; return true; });"
       "t.send('Test.Echo', [1, 2.5, 's', true, null, [3, []], {}]);");
  ASSERT_TRUE(headless::RunUntil([&] { return Eval("got !== null") == "true"; }));
  auto sent = client_->received.back()->GetArgumentList();
  // An empty page object travels as null, hence the last entry; 1 stays an int and 2.5 a double.
  const ValueType kSent[] = {ValueType::kInt, ValueType::kDouble, ValueType::kString, ValueType::kBool,
                             ValueType::kNull, ValueType::kList, ValueType::kNull};
  ASSERT_EQ(sent->GetSize(), 7u);
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(sent->GetType(i), kSent[i]) << i;
  EXPECT_EQ(Eval("JSON.stringify(got)"), "\"[\\\"Test.Echo\\\",[1,2.5,\\\"s\\\",true,null,[3,[]],null,\\\"answered\\\"]]\"");
}

TEST_F(HeadlessTest, NavigationReleasesTheOldContext) {
  // This callback would send Test.Called if the old document could still be reached after the
  // navigation.
  Eval("t.on('Test.Old', function() { t.send('Test.Called', ['old']); return true; });");
  headless::Navigate(browser_, "vbxapp://webapps/web/next.html", "var second = true;");
  ASSERT_TRUE(headless::RunUntilIdle());
  EXPECT_EQ(client_->Strings("Test.Released"), std::vector<std::string>{"vbxapp://webapps/web/index.html"});
  EXPECT_EQ(Eval("typeof ready"), "\"undefined\"");
  EXPECT_EQ(Eval("second"), "true");
  browser_->SendProcessMessage(ProcessId::kRenderer, ProcessMessage::Create("Test.Old"));
  ASSERT_TRUE(headless::RunUntilIdle());
  // An empty list proves something only because the idle wait before it gave a stray callback time
  // to run.
  EXPECT_TRUE(client_->Strings("Test.Called").empty());
  EXPECT_EQ(browser_->GetMainFrame()->GetURL(), "vbxapp://webapps/web/next.html");

  // Closing the browser releases the remaining context.
  browser_->GetHost()->CloseBrowser(true);
  ASSERT_TRUE(headless::RunUntilIdle());
  // One release came from the navigation and one from closing the browser.
  EXPECT_EQ(client_->Strings("Test.Released").size(), 2u);
}

TEST_F(HeadlessTest, SendsFromWorkerThreadsArriveInOrder) {
  constexpr int kCount = 300;
  std::thread worker([&] {
    for (int i = 0; i < kCount; ++i) {
      auto m = ProcessMessage::Create("Test.Seq");
      m->GetArgumentList()->SetInt(0, i);
      browser_->SendProcessMessage(ProcessId::kRenderer, m);
    }
  });
  // Nothing pumps the UI thread until the worker has finished, so all 300 sends must succeed
  // without it.
  worker.join();
  ASSERT_TRUE(headless::RunUntil([&] { return client_->received.size() == size_t(kCount); }));
  for (int i = 0; i < kCount; ++i) EXPECT_EQ(client_->received[size_t(i)]->GetArgumentList()->GetInt(0), i);
}

TEST_F(HeadlessTest, QueryCarriesTheFrameOfItsContext) {
  int64_t child = headless::AddFrame(
      browser_, "child", "vbxapp://webapps/web/child.html",
      "vbxQuery({request: 'Q.Url', onSuccess: function(r) { t.send('Test.Answer', [r]); }});");
  ASSERT_NE(child, 0);
  ASSERT_TRUE(headless::RunUntil([&] { return !client_->Strings("Test.Answer").empty(); }));
  // The answer holds the URL and identifier of the asking frame; had the query been tied to the
  // main frame, index.html would appear here.
  EXPECT_EQ(client_->Strings("Test.Answer")[0], "vbxapp://webapps/web/child.html|" + std::to_string(child));
  auto frame = browser_->GetFrame(child);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->GetName(), "child");
  EXPECT_FALSE(frame->IsMain());

  headless::RemoveFrame(browser_, child);
  ASSERT_TRUE(headless::RunUntilIdle());
  EXPECT_FALSE(browser_->GetFrame(child));
  EXPECT_EQ(client_->Strings("Test.Released").back(), "vbxapp://webapps/web/child.html");
}

TEST_F(HeadlessTest, QueryAnswersFailuresAndArgumentErrors) {
  Eval("var log = [];"
       "vbxQuery({request: 'Q.Unknown', onFailure: function(c, m) { log.push(c + ' ' + m); }});"
       "var id = vbxQuery({request: 'Q.Twice', persistent: true, parameters: 'p',"
       "                   onSuccess: function(r) { log.push(r); }});"
       "log.push('returned ' + (typeof id));");
  ASSERT_TRUE(headless::RunUntilIdle());
  // "returned number" comes first because answers arrive only after the calling script has ended,
  // even for the unclaimed query issued before it.
  EXPECT_EQ(Eval("JSON.stringify(log)"),
            "\"[\\\"returned number\\\",\\\"-1 The query has been canceled\\\",\\\"p1\\\",\\\"p2\\\"]\"");
  // The first cancel finds the persistent query still open after its two answers; the second finds
  // nothing left.
  EXPECT_EQ(Eval("vbxQueryCancel(id)"), "true");
  EXPECT_EQ(Eval("vbxQueryCancel(id)"), "false");

  struct Case {
    const char* call;
    const char* message;
  } cases[] = {
      {"vbxQuery()", "Invalid arguments; expecting a single object"},
      {"vbxQuery('x')", "Invalid arguments; expecting a single object"},
      {"vbxQuery({})", "Invalid arguments; object member 'request' is required and must have type string"},
      {"vbxQuery({request: 'a', onSuccess: 1})", "Invalid arguments; object member 'onSuccess' must have type function"},
      {"vbxQuery({request: 'a', onFailure: 'f'})", "Invalid arguments; object member 'onFailure' must have type function"},
      {"vbxQuery({request: 'a', persistent: 1})", "Invalid arguments; object member 'persistent' must have type boolean"},
      {"vbxQuery({request: 'a', parameters: 5})", "Invalid arguments; object member 'parameters' must have type string"},
      {"vbxQueryCancel(1.5)", "Invalid arguments; expecting a single integer"},
  };
  // Argument errors are thrown by the call itself, so one Eval catches them without pumping
  // messages.
  for (const auto& c : cases)
    EXPECT_EQ(Eval(std::string("try { ") + c.call + "; 'none' } catch (e) { e.message }"),
              std::string("\"") + c.message + "\"")
        << c.call;
}

// A browser keeps the request context it was created with; one created without any has the
// global context, and a context made on another shares that one's storage.
TEST_F(HeadlessTest, BrowsersKeepTheirRequestContext) {
  EXPECT_EQ(browser_->GetHost()->GetRequestContext(), RequestContext::GetGlobalContext());
  RequestContextSettings own;
  own.cache_path = "/tmp/vbx-context";
  RefPtr<RequestContext> context = RequestContext::CreateContext(own, nullptr);
  RefPtr<Browser> other = CreateBrowserSync(WindowInfo(), client_, "", BrowserSettings(), context);
  ASSERT_TRUE(other);
  EXPECT_EQ(other->GetHost()->GetRequestContext(), context);
  EXPECT_FALSE(context->IsGlobal());
  EXPECT_EQ(context->settings().cache_path, "/tmp/vbx-context");
  RefPtr<RequestContext> sharing = RequestContext::CreateContext(context, nullptr);
  EXPECT_TRUE(sharing->IsSharingWith(context));
  EXPECT_EQ(sharing->settings().cache_path, "/tmp/vbx-context");
  EXPECT_TRUE(RequestContext::CreateContext(nullptr, nullptr)->IsGlobal());
  // TearDown handles only the fixture's browser, so the second one is closed here and given time
  // to finish.
  other->GetHost()->CloseBrowser(true);
  EXPECT_TRUE(headless::RunUntilIdle());
}

}  // namespace
}  // namespace embed
