// The renderer library in the real browser: a sample page of ours calls `app`, sends a page
// message that a browser-side handler answers from FILE, and starts a unit download whose
// reports reach its callback; a frame of another origin sees no `app`.
#include <gtest/gtest.h>
#include <glib.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "embed/api/app.h"
#include "embed/api/threads.h"

namespace embed {
namespace {

std::string ReadPage(const std::string& name) {
  std::ifstream in(std::string(VBX_SOURCE_DIR) + "/testing/renderer_pages/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class PageHandler : public ResourceHandler {
 public:
  explicit PageHandler(std::string body) : body_(std::move(body)) {}
  bool ProcessRequest(RefPtr<Request>, RefPtr<ResourceCallback> callback) override {
    callback->Continue();
    return true;
  }
  void GetResponseHeaders(RefPtr<Response> response, int64_t& length, std::string&) override {
    response->SetStatus(200);
    response->SetMimeType("text/html");
    length = int64_t(body_.size());
  }
  bool ReadResponse(void* out, int want, int& got, RefPtr<ResourceCallback>) override {
    got = int(std::min<size_t>(size_t(want), body_.size() - pos_));
    if (got <= 0) return false;
    std::memcpy(out, body_.data() + pos_, size_t(got));
    pos_ += size_t(got);
    return true;
  }
  void Cancel() override {}

 private:
  std::string body_;
  size_t pos_ = 0;
};

class Pages : public SchemeHandlerFactory {
 public:
  RefPtr<ResourceHandler> Create(RefPtr<Browser>, RefPtr<Frame>, const std::string&, RefPtr<Request> request) override {
    UrlParts url;
    ParseUrl(request->GetURL(), url);
    if (url.path == "/web/app_e2e.html") return MakeRef<PageHandler>(ReadPage("app_e2e.html"));
    if (url.path == "/frame.html") return MakeRef<PageHandler>(ReadPage("foreign_frame.html"));
    return nullptr;
  }
};

class TestApp : public App {
 public:
  void OnRegisterCustomSchemes(SchemeRegistrar& r) override {
    r.AddCustomScheme("vbx", kSchemeLocal | kSchemeDisplayIsolated);
    r.AddCustomScheme("vbxapp", kSchemeStandard | kSchemeLocal | kSchemeSecure | kSchemeCorsEnabled);
  }
};

// Records the page's reports; answers "JsExt.Echo#..." from FILE and unit downloads with a
// progress report and the final status.
class TestClient : public Client {
 public:
  bool OnProcessMessageReceived(RefPtr<Browser> b, ProcessId, RefPtr<ProcessMessage> m) override {
    auto args = m->GetArgumentList();
    if (m->GetName() == "Page.Report") {
      reports[args->GetString(0)] = args->GetString(1);
    } else if (m->GetName().rfind("JsExt.Echo#", 0) == 0) {
      PostTask(ThreadId::kFILE, [b, m] {
        auto reply = m->Copy();
        reply->GetArgumentList()->SetString(reply->GetArgumentList()->GetSize(), "answered");
        b->SendProcessMessage(ProcessId::kRenderer, reply);
      });
    } else if (m->GetName() == "JsExt.UzfDownload") {
      for (const char* status : {"50", "VBX_OK"}) {
        auto reply = ProcessMessage::Create("JsExt.UzfDownload");
        reply->GetArgumentList()->SetInt(0, args->GetInt(0));
        reply->GetArgumentList()->SetInt(1, args->GetInt(1));
        reply->GetArgumentList()->SetString(2, status);
        b->SendProcessMessage(ProcessId::kRenderer, reply);
      }
    }
    return true;
  }
  std::map<std::string, std::string> reports;
};

bool RunUntil(const std::function<bool()>& done, int seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    g_main_context_iteration(nullptr, FALSE) || (g_usleep(2000), true);
  }
  return true;
}

TEST(RendererInWebKit, SamplePageCallsTheAppObject) {
  if (!g_getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  Settings settings;
  settings.user_agent = "voxbee_pc";
  settings.locale = "zh-CN";
  settings.renderer_extension_dir = VBX_RENDERER_EXTENSION_DIR;
  settings.intercepted_prefixes = {"http://webapps/"};
  settings.web_security = false;
  char tmpl[] = "/tmp/vbx-renderer-gtk-XXXXXX";
  const std::string temp_dir = g_mkdtemp(tmpl);
  settings.cache_path = temp_dir + "/cache";
  // The program folder reaches the renderer: a finished package in it is seen by the page.
  std::filesystem::create_directories(temp_dir + "/unit_zip_dl/3/9");
  std::ofstream(temp_dir + "/unit_zip_dl/3/9/__vbx__").put('x');
  settings.renderer_init_data = DictionaryValue::Create();
  settings.renderer_init_data->SetString("appDir", temp_dir);
  ASSERT_TRUE(Initialize(settings, MakeRef<TestApp>()));
  RegisterSchemeHandlerFactory("http", "webapps", MakeRef<Pages>());
  RegisterSchemeHandlerFactory("vbxapp", "other", MakeRef<Pages>());

  auto client = MakeRef<TestClient>();
  WindowInfo info;
  info.bounds = {0, 0, 400, 300};
  auto browser = CreateBrowserSync(info, client, "http://webapps/web/app_e2e.html", BrowserSettings());
  ASSERT_TRUE(browser);
  const char* kKeys[] = {"version", "uuid", "userId", "exception", "answer", "handle", "download 50",
                         "download VBX_OK", "foreign", "package"};
  RunUntil([&] {
    for (auto k : kKeys)
      if (!client->reports.count(k)) return false;
    return true;
  }, 40);
  for (auto k : kKeys) EXPECT_TRUE(client->reports.count(k)) << "missing report " << k;
  EXPECT_EQ(client->reports["version"], "9.9.2");
  EXPECT_TRUE(std::regex_match(client->reports["uuid"],
                               std::regex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}")));
  EXPECT_EQ(client->reports["userId"], "-1");
  EXPECT_EQ(client->reports["exception"], "Invalid method arguments");
  EXPECT_EQ(client->reports["answer"], "[true,[1,2.5,\"two\",\"answered\"]]");
  EXPECT_TRUE(std::regex_match(client->reports["handle"], std::regex("uzf_dl#[0-9a-f-]{36}")));
  EXPECT_EQ(client->reports["download VBX_OK"], "JsExt.UzfDownload");
  EXPECT_EQ(client->reports["foreign"], "undefined undefined");
  EXPECT_EQ(client->reports["package"], "1");

  browser->GetHost()->CloseBrowser(true);
  RunUntil([] { return false; }, 1);
  browser = nullptr;
  Shutdown();
  std::filesystem::remove_all(temp_dir);
}

}  // namespace
}  // namespace embed
