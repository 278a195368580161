// The renderer library in the real browser: a sample page of ours calls `app`, sends a page
// message that a browser-side handler answers from FILE, and starts a unit download whose
// reports reach its callback; a frame of another origin sees no `app`. A second page writes the
// user's rows from its own process beside the browser process.
#include <gtest/gtest.h>
#include <glib.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

#include "embed/api/app.h"
#include "embed/api/threads.h"
#include "platform/codepage/codepage.h"
#include "platform/dialogs/dialogs.h"
#include "testing/alsa_devices/alsa_devices.h"
#include "testing/fixtures/audio.h"
#include "testing/fixtures/files.h"
#include "testing/fixtures/process.h"
#include "vbxclient/voxbee/db/schema/sys_tables.h"
#include "vbxclient/voxbee/db/schema/user_tasks_tables.h"
#include "testing/school_service/school_service.h"
#include "testing/scorer_models/scorer_models.h"
#include "testing/trelv_cloud/trelv_cloud.h"
#include "vbxclient/voxbee/bindings/tests/road_client.h"
#include "vbxclient/voxbee/bindings/vbx_message_router.h"
#include "vbxclient/voxbee/eval/localengine/local_engine.h"
#include "vbxclient/voxbee/eval/localengine/scoring_lock.h"
#include "vbxclient/voxbee/eval/localengine/sentence_key.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/util/crypto_util.h"
#include "vbxclient/voxbee/web/tests/companion.h"
#include "testing/fixtures/file_chooser.h"
#include "testing/fixtures/glib_loop.h"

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

// A page that reads the logins, chooses a book, takes the next upload and clears the resources
// through `app` once the browser has sent the login information.
constexpr char kOwnerPage[] = R"(<!doctype html><html><body><script>
function report(key, value) { app.sendMessage('Page.Report', [key, String(value)]); }
var key = app.setMessageCallback('Page.Go', function() {
  report('loginInfo', app.getLoginInfo());
  report('userInfo', app.getCurUserInfo());
  report('setBook', app.setUserCurBook(3));
  report('book', app.getUserCurBook());
  report('next', app.getNextUploadResultWavJson(0, ''));
  report('clear', app.clearResourceAndRecord());
  report('bookAfter', app.getUserCurBook());
  report('logout', app.userLogout());
  report('done', 1);
  return true;
});
app.sendMessage('Page.Ready', [key]);
</script></body></html>)";

// The Base64 audio the evaluation page hands over.
std::string g_page_audio;
// The school-service double's address for the download page.
std::string g_download_base;

class Pages : public SchemeHandlerFactory {
 public:
  RefPtr<ResourceHandler> Create(RefPtr<Browser>, RefPtr<Frame>, const std::string&, RefPtr<Request> request) override {
    UrlParts url;
    ParseUrl(request->GetURL(), url);
    if (url.path == "/web/app_e2e.html") return MakeRef<PageHandler>(ReadPage("app_e2e.html"));
    if (url.path == "/web/db_e2e.html") return MakeRef<PageHandler>(ReadPage("db_e2e.html"));
    if (url.path == "/web/catalog_e2e.html") return MakeRef<PageHandler>(ReadPage("catalog_e2e.html"));
    if (url.path == "/web/download_e2e.html") {
      std::string page = ReadPage("download_e2e.html");
      for (size_t at; (at = page.find("%BASE%")) != std::string::npos;) page.replace(at, 6, g_download_base);
      return MakeRef<PageHandler>(page);
    }
    if (url.path == "/web/network_e2e.html") return MakeRef<PageHandler>(ReadPage("network_e2e.html"));
    if (url.path == "/web/owner_e2e.html") return MakeRef<PageHandler>(kOwnerPage);
    if (url.path == "/web/export_e2e.html") return MakeRef<PageHandler>(ReadPage("export_e2e.html"));
    if (url.path == "/frame.html") return MakeRef<PageHandler>(ReadPage("foreign_frame.html"));
    if (url.path == "/web/recording_e2e.html") return MakeRef<PageHandler>(ReadPage("recording_e2e.html"));
    if (url.path == "/web/eval_e2e.html" || url.path == "/web/trelv_e2e.html") {
      std::string page = ReadPage(url.path.substr(5));
      page.replace(page.find("%AUDIO%"), 7, g_page_audio);
      return MakeRef<PageHandler>(page);
    }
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

using vbx_fixtures::RunUntil;

// The browser layer's settings with the renderer library, as the program starts it on `app_dir`.
Settings ProgramSettings(const std::string& app_dir) {
  Settings settings;
  settings.renderer_extension_dir = VBX_RENDERER_EXTENSION_DIR;
  settings.intercepted_prefixes = {"http://webapps/"};
  settings.cross_origin_pages = {"http://webapps", "vbxapp://webapps"};
  settings.cache_path = app_dir + "/cache";
  settings.renderer_init_data = DictionaryValue::Create();
  settings.renderer_init_data->SetString("appDir", app_dir);
  return settings;
}

// Starts the real browser with the renderer library; the program folder reaches the renderer.
void StartBrowserLayer(const std::string& app_dir) {
  Settings settings = ProgramSettings(app_dir);
  settings.user_agent = "voxbee_pc";
  settings.locale = "zh-CN";
  ASSERT_TRUE(Initialize(settings, MakeRef<TestApp>()));
  RegisterSchemeHandlerFactory("http", "webapps", MakeRef<Pages>());
  RegisterSchemeHandlerFactory("vbxapp", "other", MakeRef<Pages>());
}

// A runtime folder of the test's own for the window endpoints (the web process inherits it),
// removed at the end.
class PrivateRuntime {
 public:
  PrivateRuntime() {
    if (mkdtemp(path_) != nullptr) setenv("XDG_RUNTIME_DIR", path_, 1);
  }
  ~PrivateRuntime() { std::filesystem::remove_all(path_); }

 private:
  char path_[32] = "/tmp/vbx_rt_XXXXXX";
};

// A bound loopback server listening on a thread of its own until the end of the scope.
class Serving {
 public:
  explicit Serving(httplib::Server& server) : server_(server), thread_([&server] { server.listen_after_bind(); }) {}
  ~Serving() {
    server_.stop();
    thread_.join();
  }

 private:
  httplib::Server& server_;
  std::thread thread_;
};

void CloseBrowserLayer(RefPtr<Browser>& browser) {
  browser->GetHost()->CloseBrowser(true);
  RunUntil([] { return false; }, 1);
  browser = nullptr;
  Shutdown();
}

TEST(RendererInWebKit, SamplePageCallsTheAppObject) {
  vbx_fixtures::TempDir temp("vbx-renderer-gtk");
  const std::string temp_dir = temp.path();
  // A finished package in the program folder is seen by the page.
  std::filesystem::create_directories(temp_dir + "/unit_zip_dl/3/9");
  std::ofstream(temp_dir + "/unit_zip_dl/3/9/__vbx__").put('x');
  StartBrowserLayer(temp_dir);

  auto client = MakeRef<TestClient>();
  WindowInfo info;
  info.bounds = {0, 0, 400, 300};
  auto browser = CreateBrowserSync(info, client, "http://webapps/web/app_e2e.html", BrowserSettings());
  ASSERT_TRUE(browser);
  const char* kKeys[] = {"version", "uuid", "userId", "exception", "answer", "handle", "download 50",
                         "download VBX_OK", "foreign", "data", "package"};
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
  // Frames of another origin (a page, a data: frame) have no `app` and reach not their parent's.
  EXPECT_EQ(client->reports["foreign"], "undefined undefined blocked blocked blocked");
  EXPECT_EQ(client->reports["data"], "undefined undefined blocked blocked");
  EXPECT_EQ(client->reports["package"], "1");

  CloseBrowserLayer(browser);
}

// Pages served from a table of paths, under whatever scheme and host they are registered for.
class TablePages : public SchemeHandlerFactory {
 public:
  RefPtr<ResourceHandler> Create(RefPtr<Browser>, RefPtr<Frame>, const std::string&, RefPtr<Request> request) override {
    UrlParts url;
    ParseUrl(request->GetURL(), url);
    auto it = pages.find(url.path);
    return it == pages.end() ? nullptr : MakeRef<PageHandler>(it->second);
  }
  std::map<std::string, std::string> pages;
};

// A loopback site of another origin: "/report?who=..&r=.." records what the pages report.
class ReportingSite {
 public:
  ReportingSite() {
    server.Get("/report", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mu_);
      reports_[req.get_param_value("who")] = req.get_param_value("r");
      res.status = 204;
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    if (port > 0) base = "http://127.0.0.1:" + std::to_string(port);
  }
  bool Has(std::initializer_list<const char*> who) {
    std::lock_guard lock(mu_);
    for (const char* w : who)
      if (!reports_.count(w)) return false;
    return true;
  }
  std::map<std::string, std::string> Reports() {
    std::lock_guard lock(mu_);
    return reports_;
  }

  httplib::Server server;  // its pages added before it is served
  std::string base;        // "" when it could not listen

 private:
  std::mutex mu_;
  std::map<std::string, std::string> reports_;
};

// Our pages get the page API only where every frame above them is ours: a page of another
// origin framing our http address, or a foreign frame of our page framing it, chooses the
// address of a page that gets none; our scheme's address it cannot frame at all. Each probe
// reports to the loopback site under its scheme and fragment.
TEST(RendererInWebKit, PageApiOnlyWhereEveryFrameAboveIsOurs) {
  vbx_fixtures::TempDir temp("vbx-renderer-framed");
  ReportingSite reporting;
  ASSERT_FALSE(reporting.base.empty());
  httplib::Server& site = reporting.server;
  const std::string base = reporting.base;
  site.Get("/framer.html", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content("<!doctype html><iframe src=\"http://webapps/web/probe.html#framed\"></iframe>"
                    "<iframe src=\"vbxapp://webapps/web/probe.html#framed\"></iframe>", "text/html");
  });
  site.Get("/holder.html", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content("<!doctype html><iframe src=\"http://webapps/web/probe.html#deep\"></iframe>", "text/html");
  });
  Serving serving(site);
  const std::string probe = "<script>new Image().src = '" + base +
                            "/report?who=' + encodeURIComponent(location.protocol + location.hash) + '&r=' + "
                            "encodeURIComponent(typeof app + ' ' + typeof vbxQuery);</script>";
  auto pages = MakeRef<TablePages>();
  pages->pages["/web/probe.html"] = "<!doctype html><html><body>" + probe + "</body></html>";
  pages->pages["/web/host.html"] = "<!doctype html><html><body>" + probe +
                                   "<iframe src=\"vbxapp://webapps/web/probe.html#inner\"></iframe>"
                                   "<iframe src=\"" + base + "/holder.html\"></iframe></body></html>";
  ASSERT_TRUE(Initialize(ProgramSettings(temp.path()), MakeRef<TestApp>()));
  RegisterSchemeHandlerFactory("http", "webapps", pages);
  RegisterSchemeHandlerFactory("vbxapp", "webapps", pages);
  auto has = [&](std::initializer_list<const char*> who) { return reporting.Has(who); };
  auto client = MakeRef<TestClient>();
  WindowInfo info;
  info.bounds = {0, 0, 400, 300};
  auto browser = CreateBrowserSync(info, client, "http://webapps/web/host.html#host", BrowserSettings());
  ASSERT_TRUE(browser);
  EXPECT_TRUE(RunUntil([&] { return has({"http:#host", "vbxapp:#inner", "http:#deep"}); }, 40));
  browser->GetMainFrame()->LoadURL(base + "/framer.html");
  EXPECT_TRUE(RunUntil([&] { return has({"http:#framed"}); }, 20));
  RunUntil([] { return false; }, 1);  // the other framed page would have reported by now
  CloseBrowserLayer(browser);

  auto reports = reporting.Reports();
  EXPECT_EQ(reports["http:#host"], "object function");
  EXPECT_EQ(reports["vbxapp:#inner"], "object function");
  EXPECT_EQ(reports["http:#deep"], "undefined undefined");
  EXPECT_EQ(reports["http:#framed"], "undefined undefined");
  EXPECT_EQ(reports.count("vbxapp:#framed"), 0u) << "a page of another origin loads no page of our scheme";
}

// A frame of our page that a document of another origin sends to our page (the foreign frame
// itself, with or without a Referer) holds it without the page API; a frame of ours sending
// itself to another address there at the same time keeps it.
TEST(RendererInWebKit, NoPageApiWhereADocumentOfAnotherOriginSentTheFrame) {
  vbx_fixtures::TempDir temp("vbx-renderer-sent");
  ReportingSite reporting;
  ASSERT_FALSE(reporting.base.empty());
  const std::string base = reporting.base;
  for (const std::string ref : {"", "-noreferrer"})
    reporting.server.Get("/sender" + ref + ".html", [ref](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string("<!doctype html>") + (ref.empty() ? "" : "<meta name=\"referrer\" content=\"no-referrer\">") +
                          "<script>location = 'http://webapps/web/probe.html#sent" + ref + "';</script>",
                      "text/html");
    });
  Serving serving(reporting.server);
  auto pages = MakeRef<TablePages>();
  pages->pages["/web/probe.html"] = "<!doctype html><script>new Image().src = '" + base +
                                    "/report?who=' + location.hash.substr(1) + '&r=' + "
                                    "encodeURIComponent(typeof app + ' ' + typeof vbxQuery);</script>";
  pages->pages["/web/ours.html"] = "<!doctype html><script>location = 'http://webapps/web/probe.html?ours#ours';</script>";
  pages->pages["/web/host.html"] = "<!doctype html><iframe src=\"" + base + "/sender.html\"></iframe><iframe src=\"" + base +
                                   "/sender-noreferrer.html\"></iframe><iframe src=\"http://webapps/web/ours.html\"></iframe>";
  ASSERT_TRUE(Initialize(ProgramSettings(temp.path()), MakeRef<TestApp>()));
  RegisterSchemeHandlerFactory("http", "webapps", pages);
  auto client = MakeRef<TestClient>();
  WindowInfo info;
  info.bounds = {0, 0, 400, 300};
  auto browser = CreateBrowserSync(info, client, "http://webapps/web/host.html", BrowserSettings());
  ASSERT_TRUE(browser);
  EXPECT_TRUE(RunUntil([&] { return reporting.Has({"sent", "sent-noreferrer", "ours"}); }, 40));
  CloseBrowserLayer(browser);

  auto reports = reporting.Reports();
  EXPECT_EQ(reports["sent"], "undefined undefined");
  EXPECT_EQ(reports["sent-noreferrer"], "undefined undefined");
  EXPECT_EQ(reports["ours"], "object function");
}

// The program's browser road with the page's reports kept.
class QueriesClient : public RoadClient {
 public:
  bool OnProcessMessageReceived(RefPtr<Browser> b, ProcessId source, RefPtr<ProcessMessage> m) override {
    if (m->GetName() != "Page.Report") return RoadClient::OnProcessMessageReceived(b, source, m);
    reports[m->GetArgumentList()->GetString(0)] = m->GetArgumentList()->GetString(1);
    return true;
  }
  std::map<std::string, std::string> reports;
};

std::string Sqlite(const std::string& file, const std::string& statement) {
  int status = -1;
  std::string out = vbx_fixtures::ProgramOutput({"sqlite3", file, statement}, &status);
  EXPECT_EQ(status, 0) << statement;
  return out;
}

// A page of ours asks the browser process through `vbxQuery`: it sets and reads the books, saves
// a cartoon score whose recording is staged, asks the school-service double for a paper's detail
// and sends an exam message to the companion. Its frame of a loopback origin has no `vbxQuery`.
TEST(RendererInWebKit, PageQueriesAnswerOurPagesOnly) {
  for (const char* program : {"sqlite3", "ffprobe", "espeak-ng", "sox"})
    ASSERT_TRUE(vbx_fixtures::HaveProgram(program)) << program;
  vbx_fixtures::TempDir dir("vbx-renderer-queries");
  const std::string app_dir = dir.path();
  char runtime[] = "/tmp/vbx_rt_XXXXXX";
  ASSERT_NE(mkdtemp(runtime), nullptr);
  setenv("XDG_RUNTIME_DIR", runtime, 1);  // the companion's window of this test alone
  Companion companion;
  ASSERT_TRUE(companion.listening());

  // The frame's page from a loopback origin.
  httplib::Server frames;
  const std::string frame = ReadPage("foreign_frame.html");
  frames.Get("/frame.html",
             [&](const httplib::Request&, httplib::Response& res) { res.set_content(frame, "text/html"); });
  const int port = frames.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  Serving serving(frames);
  std::string page = ReadPage("queries_e2e.html");
  page.replace(page.find("%PORT%"), 6, std::to_string(port));
  std::filesystem::create_directories(app_dir + "/web");
  std::filesystem::create_directories(app_dir + "/temp");
  ASSERT_TRUE(vbx_fixtures::WriteFile(app_dir + "/web/queries_e2e.html", page));
  const std::string pcm = vbx_fixtures::SpeechPcm("I like reading books in the morning.", app_dir);
  ASSERT_FALSE(pcm.empty());
  ASSERT_TRUE(vbx_fixtures::WriteFile(app_dir + "/temp/k1.wav", vbx_fixtures::WavFile(pcm)));

  school_service::SchoolService service;
  ASSERT_TRUE(service.Start());
  VbxRunner runner;
  runner.SetAppFolder(path::FsPath::FromSystem(app_dir));
  runner.StartMainCurlPool();
  runner.SetServerUrl(service.BaseUrl());
  runner.SetApiUrl(service.BaseUrl());
  runner.SetSessionKey(77);
  runner.GetSysDatabase();
  Sqlite(app_dir + "/sys.db",
         "INSERT INTO vbx_user (userId, username, pwd, isRememberMe, curBookId) VALUES (10321, 'u', '', 0, 0);"
         "INSERT INTO vbx_user_ext (userId, curBookExtId, curBookPhonicsId) VALUES (10321, 0, 0);");
  runner.SetCurUserId(10321);
  ASSERT_TRUE(runner.GetUserDatabase()->isOpen());

  ASSERT_TRUE(Initialize(ProgramSettings(app_dir), MakeRef<TestApp>()));
  auto client = MakeRef<QueriesClient>();
  WindowInfo info;
  info.bounds = {0, 0, 400, 300};
  auto browser = CreateBrowserSync(info, client, "http://webapps/web/queries_e2e.html", BrowserSettings());
  ASSERT_TRUE(browser);
  RunUntil([&] { return client->reports.count("done") && client->reports.count("foreign"); }, 60);
  auto& r = client->reports;
  EXPECT_EQ(r["query"], "function");
  EXPECT_EQ(r["setBook"], "ok:");
  EXPECT_EQ(r["book"], "ok:{\"bookId\": 12, \"bookIdExt\": 0, \"bookIdPhonics\": 0, \"bookIdExercise\": 0}");
  EXPECT_EQ(r["badBook"], "fail:-1:参数错误，请重试");
  EXPECT_TRUE(std::regex_match(r["cartoon"], std::regex("ok:[0-9a-f-]{36}"))) << r["cartoon"];
  EXPECT_EQ(r["paper"], "ok:{\"encryptKey\":\"\",\"submitEvalMode\":0,\"zip_ready\":0}");
  EXPECT_EQ(r["exam"], "ok:");
  EXPECT_EQ(r["foreign"], "undefined undefined blocked blocked blocked");
  CloseBrowserLayer(browser);

  EXPECT_EQ(Sqlite(app_dir + "/sys.db", "SELECT curBookId, curBookName FROM vbx_user WHERE userId = 10321"),
            "12|" + codepage::Utf8ToAnsi("三年级上") + "\n");
  // The cartoon's recording staged as its track: MP3, mono, 16 kHz, 32 kbit/s.
  const std::string track = app_dir + "/task_wav_up/k1/k1@10321@0@k1@855@1@0.mp3";
  EXPECT_EQ(vbx_fixtures::ProgramOutput({"ffprobe", "-v", "error", "-show_entries",
                                         "stream=codec_name,channels,sample_rate,bit_rate", "-of", "csv=p=0", track}),
            "mp3,16000,1,32000\n");
  EXPECT_EQ(Sqlite(app_dir + "/10321.db", "SELECT type, fraction FROM vbx_resultlist"), "41|85.5\n");
  EXPECT_EQ(service.RequestsTo("vbxGate/api/data/listenSpeakExam/getPaperDetail").size(), 1u);
  int32_t msg_id = 0;
  std::string text;
  ASSERT_TRUE(companion.WaitFirstMessage(msg_id, text));
  EXPECT_EQ(msg_id, 7);
  EXPECT_EQ(text, std::string("{\"a\":[1,\"b\"]}") + '\0');

  service.Stop();
  std::filesystem::remove_all(runtime);
}

// The page's process writes the user's rows through `app` while the browser process writes rows
// of the same table: SQLite's locking keeps both, and each process sees the other's rows.
class RowsClient : public TestClient {
 public:
  RowsClient(VbxRunner& runner, int rows) : runner_(runner), rows_(rows) {}
  ~RowsClient() override {
    if (writer_.joinable()) writer_.join();
  }
  bool OnProcessMessageReceived(RefPtr<Browser> b, ProcessId source, RefPtr<ProcessMessage> m) override {
    if (m->GetName() != "Page.Ready") return TestClient::OnProcessMessageReceived(b, source, m);
    LoginInfo login;
    login.userId = kUser;
    login.userName = "student";
    auto info = ProcessMessage::Create("Process.LoginInfo");
    info->GetArgumentList()->SetString(0, WriteLoginInfo(login));
    b->SendProcessMessage(ProcessId::kRenderer, info);
    auto go = ProcessMessage::Create(m->GetArgumentList()->GetString(0));
    go->GetArgumentList()->SetString(0, std::to_string(rows_));
    b->SendProcessMessage(ProcessId::kRenderer, go);
    writer_ = std::thread([this] {
      for (int i = 0; i < rows_; ++i) {
        if (runner_.SaveEvalScore("", 2, i, 2, 3, 70, 1, 0).empty()) ++browser_failures;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      browser_done = true;
    });
    return true;
  }
  static constexpr int kUser = 5;
  std::atomic<int> browser_failures{0};
  std::atomic<bool> browser_done{false};

 private:
  VbxRunner& runner_;
  const int rows_;
  std::thread writer_;
};

TEST(RendererInWebKit, PageAndBrowserWriteTheUsersRowsTogether) {
  ASSERT_TRUE(vbx_fixtures::HaveProgram("sqlite3"));
  vbx_fixtures::TempDir dir("vbx-renderer-rows");
  // The browser process makes the files, as at a login.
  VbxRunner runner;
  runner.SetAppFolder(path::FsPath::FromSystem(dir.path()));
  runner.SetCurUserId(RowsClient::kUser);
  ASSERT_TRUE(runner.GetUserDatabase()->isOpen());
  ASSERT_TRUE(sql::Table(runner.GetSysDatabase()->getHandle(), "vbx_user", vbx_user_fields)
                  .query("INSERT INTO vbx_user (userId, username, userNames, pwd, isRememberMe, picurl, gradeName, "
                         "area, className, curBookId, bookCatalogTimeStamp, testHistoryTimeStamp) VALUES (5, "
                         "'student', 'S', '', 0, '', '', '', '', 0, '', '')"));
  PrivateRuntime runtime;
  // The page's book choice is the browser runner's.
  ASSERT_TRUE(runner.StartAnsweringPages());
  StartBrowserLayer(dir.path());

  constexpr int kRows = 60;
  auto client = MakeRef<RowsClient>(runner, kRows);
  WindowInfo info;
  info.bounds = {0, 0, 400, 300};
  auto browser = CreateBrowserSync(info, client, "http://webapps/web/db_e2e.html", BrowserSettings());
  ASSERT_TRUE(browser);
  EXPECT_TRUE(RunUntil([&] { return client->reports.count("done") && client->browser_done; }, 60));
  EXPECT_EQ(client->reports["book"], "true");
  EXPECT_EQ(client->reports["saved"], std::to_string(kRows));
  EXPECT_EQ(client->reports["curBook"], "3");
  EXPECT_EQ(client->browser_failures, 0);
  CloseBrowserLayer(browser);

  // The sqlite3 program reads every row of both processes.
  int status = -1;
  const std::string rows = vbx_fixtures::ProgramOutput(
      {"sqlite3", dir / "5.db", "SELECT objId, count(*) FROM vbx_resultlist GROUP BY objId ORDER BY objId"}, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(rows, "1|" + std::to_string(kRows) + "\n2|" + std::to_string(kRows) + "\n");
  const std::string book =
      vbx_fixtures::ProgramOutput({"sqlite3", dir / "sys.db", "SELECT curBookId FROM vbx_user WHERE userId = 5"}, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(book, "3\n");
  // The browser process sees the page's rows.
  EXPECT_EQ(runner.GetUserCurBook(), 3);
  sql::Table results(runner.GetUserDatabase()->getHandle(), "vbx_resultlist", vbx_resultlist_fields);
  ASSERT_TRUE(results.open("objId == 1"));
  EXPECT_EQ(results.recordCount(), kRows);
  runner.StopAnsweringPages();
}

// Answers "Page.Ready" with the login information of user 5 and the page's go.
class LoginClient : public TestClient {
 public:
  bool OnProcessMessageReceived(RefPtr<Browser> b, ProcessId source, RefPtr<ProcessMessage> m) override {
    if (m->GetName() != "Page.Ready") return TestClient::OnProcessMessageReceived(b, source, m);
    LoginInfo login;
    login.userId = 5;
    auto info = ProcessMessage::Create("Process.LoginInfo");
    info->GetArgumentList()->SetString(0, WriteLoginInfo(login));
    b->SendProcessMessage(ProcessId::kRenderer, info);
    b->SendProcessMessage(ProcessId::kRenderer, ProcessMessage::Create(m->GetArgumentList()->GetString(0)));
    return true;
  }
};

// What the browser process owns, the page's process asks of it: with a remembered login in the
// system file, the page reads no login and writes no last user; its book choice, its next upload,
// its clearing and its logout are the browser runner's, whose synced flag and unit map the
// clearing resets.
TEST(RendererInWebKit, PageAsksTheBrowserProcessForWhatItOwns) {
  ASSERT_TRUE(vbx_fixtures::HaveProgram("sqlite3"));
  vbx_fixtures::TempDir dir("vbx-renderer-owner");
  const std::string app_dir = dir.path();
  PrivateRuntime runtime;
  VbxRunner runner;
  runner.SetAppFolder(path::FsPath::FromSystem(app_dir));
  runner.GetSysDatabase();
  const std::string sys = app_dir + "/sys.db";
  Sqlite(sys, "INSERT INTO vbx_user (userId, username, userNames, pwd, isRememberMe, curBookId) VALUES "
              "(5, 'student', 'S', 'remembered-pw', 1, 0);"
              "INSERT INTO vbx_user_ext (userId, curBookExtId, curBookPhonicsId) VALUES (5, 0, 0);"
              "INSERT INTO vbx_system (lastLoginUserId, zipLogTimeStamp) VALUES (9, '');"
              "INSERT INTO vbx_wordExBookCatalog (bookId, bookName) VALUES (1, 'w');");
  runner.SetCurUserId(5);
  ASSERT_TRUE(runner.GetUserDatabase()->isOpen());
  Sqlite(app_dir + "/5.db",
         "INSERT INTO vbx_resultlist (resultUuid, objId, unitId, type, actionType, fraction, taskTime, isLocalOnly, "
         "isReady, state, fileNo, isUploaded, sendData) VALUES ('r1', 5, 1, 1, 0, 90, '20260101000000', 0, 1, 0, 0, "
         "0, 'a@s1@1@0@0')");
  // "JsExt.LoadResultWavList" loads the browser's queue; a package is ready; the book list synced.
  ASSERT_TRUE(runner.LoadUploadJobs());
  std::filesystem::create_directories(app_dir + "/unit_zip_dl/4/20");
  std::ofstream(app_dir + "/unit_zip_dl/4/20/__vbx__").put('x');
  runner.AddUnitZipFile(4, 20);
  runner.SetBookListSynced(true);
  runner.SetLoggedIn(true);
  ASSERT_TRUE(runner.StartAnsweringPages());
  StartBrowserLayer(app_dir);

  auto client = MakeRef<LoginClient>();
  WindowInfo info;
  info.bounds = {0, 0, 400, 300};
  auto browser = CreateBrowserSync(info, client, "http://webapps/web/owner_e2e.html", BrowserSettings());
  ASSERT_TRUE(browser);
  EXPECT_TRUE(RunUntil([&] { return client->reports.count("done") > 0; }, 60));
  auto& r = client->reports;
  EXPECT_EQ(r["loginInfo"], "");
  EXPECT_EQ(r["userInfo"], "");
  EXPECT_EQ(r["setBook"], "true");
  EXPECT_EQ(r["book"], "3");
  EXPECT_EQ(r["next"], "{\"uploadid\":1,\"nextresultwav\":\"r1@5@a@s1@1@0@0\" }");
  EXPECT_EQ(r["clear"], "true");
  EXPECT_EQ(r["bookAfter"], "0");
  EXPECT_EQ(r["logout"], "true");
  CloseBrowserLayer(browser);
  runner.StopAnsweringPages();

  EXPECT_FALSE(runner.IsLoggedIn());
  EXPECT_FALSE(runner.IsBookListSynced());
  EXPECT_FALSE(runner.IsUnitZipFileReady(4, 20));
  EXPECT_EQ(Sqlite(sys, "SELECT lastLoginUserId FROM vbx_system"), "9\n");
  EXPECT_EQ(Sqlite(sys, "SELECT pwd, isRememberMe, curBookId FROM vbx_user WHERE userId = 5"), "remembered-pw|1|0\n");
  EXPECT_EQ(Sqlite(sys, "SELECT count(*) FROM vbx_wordExBookCatalog"), "0\n");
}

// The page's own process records from the test device (the web process inherits the ALSA
// configuration), keeps the microphone choice in setting.db and joins WAV files of a unit.
TEST(RendererInWebKit, PageRecordsAndKeepsItsMicrophoneSettings) {
  vbx_fixtures::TempDir temp("vbx-renderer-rec");
  const std::string temp_dir = temp.path();
  std::string pcm;
  for (int i = 0; i < 16000 * 3; ++i) {
    int16_t v = static_cast<int16_t>((i * 29) % 20000 - 10000);
    pcm.append(reinterpret_cast<const char*>(&v), 2);
  }
  vbx_fixtures::AlsaDevices devices(temp_dir);
  devices.AddCapture("default", 16000, pcm);
  ASSERT_TRUE(devices.Install(0, 0));
  {
    // "setting.db" as the browser process makes it at its start.
    VbxRecording browser_side;
    browser_side.SetSettingsFolder(path::FsPath::FromSystem(temp_dir));
    browser_side.OpenSettingsDatabase();
  }
  std::filesystem::create_directories(temp_dir + "/unit_zip_dl/3/9");
  std::filesystem::create_directories(temp_dir + "/temp");
  ASSERT_TRUE(vbx_fixtures::WriteFile(temp_dir + "/unit_zip_dl/3/9/a.wav", vbx_fixtures::WavFile(pcm.substr(0, 16000))));
  ASSERT_TRUE(vbx_fixtures::WriteFile(temp_dir + "/unit_zip_dl/3/9/b.wav", vbx_fixtures::WavFile(pcm.substr(0, 32000))));

  ASSERT_TRUE(Initialize(ProgramSettings(temp_dir), MakeRef<TestApp>()));
  RegisterSchemeHandlerFactory("http", "webapps", MakeRef<Pages>());
  auto client = MakeRef<TestClient>();
  WindowInfo info;
  info.bounds = {0, 0, 400, 300};
  auto browser = CreateBrowserSync(info, client, "http://webapps/web/recording_e2e.html", BrowserSettings());
  ASSERT_TRUE(browser);
  const char* kKeys[] = {"handle", "levels", "final", "file", "browser", "mic", "devices", "playlist", "join"};
  // A first web process on a busy machine is slow to start.
  RunUntil([&] {
    for (auto k : kKeys)
      if (!client->reports.count(k)) return false;
    return true;
  }, 120);
  for (auto k : kKeys) EXPECT_TRUE(client->reports.count(k)) << "missing report " << k;
  EXPECT_TRUE(std::regex_match(client->reports["handle"], std::regex("recording#[0-9a-f-]{36}")));
  EXPECT_EQ(client->reports["levels"], "true");
  EXPECT_EQ(client->reports["final"], "[\"JsExt.Recording\",\"VBX_OK\",true,0,\"\",16000]");
  EXPECT_EQ(client->reports["browser"], std::to_string(browser->GetIdentifier()));
  const std::string raw = vbx_fixtures::ReadFile(temp_dir + "/temp/" + client->reports["file"]);
  EXPECT_GT(raw.size(), 16000u * 2);
  EXPECT_EQ(raw, pcm.substr(0, raw.size()));
  EXPECT_EQ(client->reports["mic"], "true,true,true,false,[240,960]");
  EXPECT_EQ(devices.Volume(), 153);
  EXPECT_EQ(client->reports["devices"], "default");
  EXPECT_EQ(client->reports["playlist"], "[\"\",false,false]") << "no user database in a page process";
  EXPECT_EQ(client->reports["join"], "true");
  EXPECT_EQ(vbx_fixtures::ProgramOutput({"sqlite3", temp_dir + "/setting.db",
                                         "SELECT userId, isDefaultDevice, deviceId, deviceVolume FROM vbx_microphoneInfo"}),
            "0|1|-1|60\n");
  EXPECT_EQ(vbx_fixtures::ProgramOutput({"ffprobe", "-v", "error", "-show_entries",
                                         "stream=codec_name,sample_rate,channels:format=duration", "-of", "csv=p=0",
                                         temp_dir + "/unit_zip_dl/3/9/ab.wav"}),
            "pcm_s16le,16000,1\n1.500000\n");

  CloseBrowserLayer(browser);
}

// The program's bindings answer the page; its reports are kept.
class RouterClient : public TestClient {
 public:
  bool OnProcessMessageReceived(RefPtr<Browser> b, ProcessId source, RefPtr<ProcessMessage> m) override {
    if (m->GetName() == "Page.Report") return TestClient::OnProcessMessageReceived(b, source, m);
    return router_.OnProcessMessageReceived(b, source, m);
  }

 private:
  VbxMessageRouter router_;
};

// The scorer's model file and unit 7's sentence file ("the cat is big") in the application folder.
bool WriteScorerUnit(const std::string& app_dir, const scorer_models::ModelFile& model,
                     const std::vector<std::string>& words) {
  scorer_models::TextFormSentence sentence{"the cat is big", words, {1, 1, 1, 1}, scorer_models::PhoneSequence(model, words)};
  const std::vector<uint8_t> sents = scorer_models::TextFormFile({sentence}, localengine::SentenceFileKeySetting());
  std::filesystem::create_directories(app_dir + "/unit_zip_dl/2/7");
  return scorer_models::WriteFile(app_dir + "/zefhmms.dll", model.bytes) &&
         scorer_models::WriteFile(app_dir + "/unit_zip_dl/2/7/sents.dat", sents);
}

// A page in its own process has audio scored: handed over and saved, then scored on FILE and
// as an exam-part job; and recorded from the test device playing a rendered sentence, saved
// with "JsExt.RecordSave" and scored with "JsExt.SpeechEval".
TEST(RendererInWebKit, PageHasItsAudioAndItsRecordingScored) {
  vbx_fixtures::TempDir dir("vbx-renderer-eval");
  const std::string app_dir = dir.path();
  char runtime[] = "/tmp/vbx_rt_XXXXXX";
  ASSERT_NE(mkdtemp(runtime), nullptr);
  setenv("XDG_RUNTIME_DIR", runtime, 1);
  const scorer_models::ModelFile model = scorer_models::BuildModelFile();
  const std::vector<std::string> words = {"the", "cat", "is", "big"};
  ASSERT_TRUE(WriteScorerUnit(app_dir, model, words));
  std::filesystem::create_directories(app_dir + "/unit_zip_dl/3/1207");
  ASSERT_TRUE(scorer_models::WriteExamUnit(app_dir + "/unit_zip_dl/3/1207",
                                           {{"1", "PA", 4, {"the cat is big"}, "the cat is big"}}, model,
                                           localengine::SentenceFileKeySetting()));
  VbxRunner runner;
  runner.SetAppFolder(path::FsPath::FromSystem(app_dir));
  runner.Init("");
  std::filesystem::copy_file(app_dir + "/unit_zip_dl/3/1207/1.wav", app_dir + "/temp/exam1.wav");

  std::vector<int16_t> spoken = scorer_models::RenderText("the cat is big");
  g_page_audio.assign(Base64EncodeLen(spoken.size() * 2), '\0');
  g_page_audio.resize(size_t(Base64Encode(g_page_audio.data(), reinterpret_cast<const unsigned char*>(spoken.data()),
                                          spoken.size() * 2)) - 1);
  spoken.resize(16000 * 4, 0);  // the device plays the sentence, then silence
  vbx_fixtures::AlsaDevices devices(app_dir);
  devices.AddCapture("default", 16000, std::string(reinterpret_cast<const char*>(spoken.data()), spoken.size() * 2));
  ASSERT_TRUE(devices.Install(0, 0));
  {
    VbxRecording browser_side;
    browser_side.SetSettingsFolder(path::FsPath::FromSystem(app_dir));
    browser_side.OpenSettingsDatabase();
  }
  StartBrowserLayer(app_dir);
  auto client = MakeRef<RouterClient>();
  WindowInfo info;
  info.bounds = {0, 0, 400, 300};
  auto browser = CreateBrowserSync(info, client, "http://webapps/web/eval_e2e.html", BrowserSettings());
  ASSERT_TRUE(browser);
  const char* kKeys[] = {"save", "plus", "abc", "saved", "eval"};
  RunUntil([&] {
    for (auto k : kKeys)
      if (!client->reports.count(k)) return false;
    return true;
  }, 60);
  for (auto k : kKeys) EXPECT_TRUE(client->reports.count(k)) << "missing report " << k;
  EXPECT_TRUE(std::regex_match(client->reports["save"], std::regex("[0-9a-f-]{36}")));
  std::smatch m;
  const std::string plus = client->reports["plus"];
  ASSERT_TRUE(std::regex_match(plus, m, std::regex(R"re(\["([0-9.]+)","([0-9.]+(,[0-9.]+){3})",""\])re"))) << plus;
  EXPECT_GT(std::stod(m[1]), 60) << plus;
  const std::string abc = client->reports["abc"];
  ASSERT_TRUE(std::regex_match(abc, m, std::regex(R"re(\["([0-4]\.[0-9])","PA",""\])re"))) << abc;
  EXPECT_GT(std::stod(m[1]), 2) << abc;
  EXPECT_FALSE(client->reports["saved"].empty());
  const std::string eval = client->reports["eval"];
  ASSERT_TRUE(std::regex_match(eval, m, std::regex(R"re(\["([0-9.]+)",\[\],""\])re"))) << eval;
  EXPECT_GT(std::stod(m[1]), 50) << eval;

  CloseBrowserLayer(browser);
  runner.Shutdown();
  {
    localengine::ScoringLock lock;
    ZeFESpeechEval_release();
  }
  std::filesystem::remove_all(runtime);
}

// A page in its own process syncs the picture-book list of a version and grade, reads one
// book's detail and checks the listening library, through the bindings and the school-service
// double; the catalog rows are in the user's database.
TEST(RendererInWebKit, PageSyncsThePictureBookCatalog) {
  vbx_fixtures::TempDir dir("vbx-renderer-catalog");
  const std::string app_dir = dir.path();
  school_service::SchoolService service;
  ASSERT_TRUE(service.Start());
  VbxRunner runner;
  runner.SetAppFolder(path::FsPath::FromSystem(app_dir));
  runner.Init("");
  runner.SetServerUrl(service.BaseUrl());
  runner.SetApiUrl(service.BaseUrl());
  runner.SetVbxAccessToken("VBXTOKEN123");
  runner.SetCurUserId(10086);
  runner.SetSessionKey(4242);
  ASSERT_TRUE(runner.GetUserDatabase()->isOpen());
  StartBrowserLayer(app_dir);
  auto client = MakeRef<RouterClient>();
  WindowInfo info;
  info.bounds = {0, 0, 400, 300};
  auto browser = CreateBrowserSync(info, client, "http://webapps/web/catalog_e2e.html", BrowserSettings());
  ASSERT_TRUE(browser);
  const char* kKeys[] = {"list", "detail", "pages", "library"};
  RunUntil([&] {
    for (auto k : kKeys)
      if (!client->reports.count(k)) return false;
    return true;
  }, 40);
  for (auto k : kKeys) EXPECT_TRUE(client->reports.count(k)) << "missing report " << k;
  EXPECT_EQ(client->reports["list"], "[true]");
  EXPECT_EQ(client->reports["detail"], R"([true,41,"[{\"level\":3,\"done\":true}]"])");
  EXPECT_EQ(client->reports["pages"], "4");
  EXPECT_EQ(client->reports["library"], "[false]");
  EXPECT_EQ(service.RequestsTo("vbxGate/api/data/picturebook/getBookList").at(0).Param("categoryId"), "gradeId@1006");
  EXPECT_EQ(vbx_fixtures::ProgramOutput({"sqlite3", app_dir + "/10086.db",
                                         "SELECT objId || '|' || myStar || '|' || totalStar FROM vbx_pictureBookCatalog "
                                         "ORDER BY objId"}),
            "41|6|15\n42|0|0\n");
  EXPECT_TRUE(runner.IsListenLibChecked());

  CloseBrowserLayer(browser);
  runner.Shutdown();
  service.Stop();
}

// A page in its own process checks the network under its caller tag, at once and delayed: the
// ping reaches the double, the runner is online and a cloud-failure count of 3 or more restarts.
TEST(RendererInWebKit, PageChecksTheNetwork) {
  vbx_fixtures::TempDir dir("vbx-renderer-network");
  const std::string app_dir = dir.path();
  school_service::SchoolService service;
  ASSERT_TRUE(service.Start());
  VbxRunner runner;
  runner.SetAppFolder(path::FsPath::FromSystem(app_dir));
  runner.Init("");
  runner.SetApiUrl(service.BaseUrl());
  runner.SetOnline(false);
  runner.SetCloudEvalFailCount(4);
  StartBrowserLayer(app_dir);
  auto client = MakeRef<RouterClient>();
  WindowInfo info;
  info.bounds = {0, 0, 400, 300};
  auto browser = CreateBrowserSync(info, client, "http://webapps/web/network_e2e.html", BrowserSettings());
  ASSERT_TRUE(browser);
  RunUntil([&] { return client->reports.count("delayed") != 0; }, 40);
  EXPECT_EQ(client->reports["tagged"], "true");
  EXPECT_EQ(client->reports["online"], "[true]");
  EXPECT_EQ(client->reports["waited"], "true");
  EXPECT_EQ(client->reports["delayed"], "[true]");
  EXPECT_EQ(service.RequestsTo("voxbeeweb/index/ping.do").size(), 2u);
  EXPECT_TRUE(runner.IsOnline());
  EXPECT_EQ(runner.GetCloudEvalFailCount(), 0);
  EXPECT_TRUE(service.Problems().empty()) << service.Problems().front();

  CloseBrowserLayer(browser);
  runner.Shutdown();
  service.Stop();
}

// A page in its own process downloads a unit package from the school-service double through
// the download binding: its callback hears percentages, "100" and "VBX_OK", the unit becomes
// ready and its folder holds what unzip lists; a hostile package ends in "VBX_ERROR".
TEST(RendererInWebKit, PageDownloadsAUnitPackageIntoItsLayout) {
  vbx_fixtures::TempDir dir("vbx-renderer-download");
  const std::string app_dir = dir.path() + "/app", work = dir.path() + "/work";
  std::filesystem::create_directories(work + "/src");
  std::string data(400 * 1024, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 2654435761u) >> 13);
  ASSERT_TRUE(vbx_fixtures::WriteFile(work + "/src/data.bin", data));
  ASSERT_TRUE(vbx_fixtures::WriteFile(work + "/src/list.xml", "<list/>"));
  ASSERT_EQ(vbx_fixtures::RunProgram({"/usr/bin/python3", "-c",
                                      "import subprocess,sys; subprocess.check_call(['zip','-q','-0','-r',sys.argv[2],'.'],"
                                      " cwd=sys.argv[1])",
                                      work + "/src", work + "/unit.zip"}),
            0);
  ASSERT_EQ(vbx_fixtures::RunProgram({"/usr/bin/python3", "-c",
                                      "import zipfile,sys; z=zipfile.ZipFile(sys.argv[1],'w'); z.writestr('ok.txt','ok');"
                                      " z.writestr('../escaped.txt','x'); z.close()",
                                      work + "/hostile.zip"}),
            0);
  school_service::SchoolService service;
  service.fixture().downloads["unit.zip"] = vbx_fixtures::ReadFile(work + "/unit.zip");
  service.fixture().downloads["hostile.zip"] = vbx_fixtures::ReadFile(work + "/hostile.zip");
  ASSERT_TRUE(service.Start());
  g_download_base = service.BaseUrl();
  std::filesystem::create_directories(app_dir);
  VbxRunner runner;
  runner.SetAppFolder(path::FsPath::FromSystem(app_dir));
  runner.Init("");
  StartBrowserLayer(app_dir);
  auto client = MakeRef<RouterClient>();
  WindowInfo info;
  info.bounds = {0, 0, 400, 300};
  auto browser = CreateBrowserSync(info, client, "http://webapps/web/download_e2e.html", BrowserSettings());
  ASSERT_TRUE(browser);
  RunUntil([&] { return client->reports.count("hostileReady") && client->reports.count("ready"); }, 60);
  EXPECT_EQ(client->reports["before"], "false");
  EXPECT_TRUE(std::regex_match(client->reports["good"], std::regex("([1-9][0-9]?,)+(100,)?100,VBX_OK")))
      << client->reports["good"];
  EXPECT_EQ(client->reports["ready"], "true");
  EXPECT_EQ(client->reports["hostile"], "100,VBX_ERROR");
  EXPECT_EQ(client->reports["hostileReady"], "false");
  // The unit folder holds what unzip lists, and the marker.
  std::string listed = vbx_fixtures::ProgramOutput({"unzip", "-Z1", work + "/unit.zip"});
  std::string found = vbx_fixtures::ProgramOutput({"find", app_dir + "/unit_zip_dl/5/21", "-mindepth", "1", "-printf", "%P\\n"});
  EXPECT_EQ(found.size(), listed.size() + std::string("__vbx__\n").size()) << found;
  for (const char* name : {"data.bin", "list.xml", "__vbx__"}) EXPECT_NE(found.find(name), std::string::npos) << name;
  EXPECT_TRUE(vbx_fixtures::ReadFile(app_dir + "/unit_zip_dl/5/21/data.bin") == data);
  EXPECT_EQ(vbx_fixtures::ProgramOutput({"find", dir.path(), "-name", "escaped.txt"}), "");

  CloseBrowserLayer(browser);
  runner.Shutdown();
  service.Stop();
}

// The same page road to the trelv cloud: the page's audio saved by "JsExt.TrelvSaveAudio" and
// scored by "JsExt.TrelvSpeechEval#p" through libtrelv.so and the double.
TEST(RendererInWebKit, PageHasItsAudioScoredByTheTrelvCloud) {
  vbx_fixtures::TempDir dir("vbx-renderer-trelv");
  const std::string app_dir = dir.path();
  char runtime[] = "/tmp/vbx_rt_XXXXXX";
  ASSERT_NE(mkdtemp(runtime), nullptr);
  setenv("XDG_RUNTIME_DIR", runtime, 1);
  const scorer_models::ModelFile model = scorer_models::BuildModelFile();
  const std::vector<std::string> words = {"the", "cat", "is", "big"};
  ASSERT_TRUE(WriteScorerUnit(app_dir, model, words));
  trelv_cloud::Server server;
  server.SetResultScript([](const trelv_cloud::Evaluation&) {
    return std::string(R"({"recordId":"rid-9","result":{"overall":88,"words":[]}})");
  });
  setenv("TRELV_APPDATA_DIR", app_dir.c_str(), 1);
  setenv("TRELV_SERVER", server.WsUrl().c_str(), 1);
  setenv("TRELV_SERVER_LIST", server.WsUrl().c_str(), 1);
  setenv("TRELV_SDK_CFG_ADDR", (server.HttpUrl() + "/sdk.cfg").c_str(), 1);
  setenv("TRELV_LOG_SERVER", (server.HttpUrl() + "/bus").c_str(), 1);
  VbxRunner runner;
  runner.SetAppFolder(path::FsPath::FromSystem(app_dir));
  runner.Init("");
  runner.SetTrelvAppKeyOpen(DesEncryptToHex("test-app"));
  runner.SetTrelvSecretKeyOpen(DesEncryptToHex("test-secret"));

  const std::vector<int16_t> spoken = scorer_models::RenderText("the cat is big");
  g_page_audio.assign(Base64EncodeLen(spoken.size() * 2), '\0');
  g_page_audio.resize(size_t(Base64Encode(g_page_audio.data(), reinterpret_cast<const unsigned char*>(spoken.data()),
                                          spoken.size() * 2)) - 1);
  StartBrowserLayer(app_dir);
  auto client = MakeRef<RouterClient>();
  WindowInfo info;
  info.bounds = {0, 0, 400, 300};
  auto browser = CreateBrowserSync(info, client, "http://webapps/web/trelv_e2e.html", BrowserSettings());
  ASSERT_TRUE(browser);
  RunUntil([&] { return client->reports.count("eval") != 0; }, 60);
  EXPECT_TRUE(std::regex_match(client->reports["save"], std::regex("[0-9a-f-]{36}")));
  EXPECT_EQ(client->reports["eval"], R"(["88.0",[],""])");
  const auto evaluations = server.Evaluations();
  ASSERT_EQ(evaluations.size(), 1u);
  EXPECT_NE(evaluations[0].start_json.find(R"("refText":"the cat is big ")"), std::string::npos);

  CloseBrowserLayer(browser);
  runner.Shutdown();
  server.Stop();
  {
    localengine::ScoringLock lock;
    ZeFESpeechEval_release();
  }
  std::filesystem::remove_all(runtime);
}

// A page asks for the export; the real folder chooser opens over the browser's window, the test
// answers it, and the recordings land in the chosen folder (diff -r) while the page gets the
// destination.
TEST(RendererInWebKit, PageExportsTheExamRecordingsIntoTheChosenFolder) {
  vbx_fixtures::TempDir dir("vbx-renderer-export");
  const std::string app_dir = dir.path();
  std::filesystem::create_directories(app_dir + "/exam_backup/1207");
  std::ofstream(app_dir + "/exam_backup/1207/1.wav", std::ios::binary) << std::string(30000, '\x21');
  std::ofstream(app_dir + "/exam_backup/eval.log") << "log";
  const std::string chosen = app_dir + "/chosen";
  std::filesystem::create_directories(chosen);
  VbxRunner runner;
  runner.SetAppFolder(path::FsPath::FromSystem(app_dir));
  runner.Init("");
  StartBrowserLayer(app_dir);
  dialogs::SetPicker(dialogs::MakeGtkPicker());
  auto client = MakeRef<RouterClient>();
  WindowInfo info;
  info.bounds = {0, 0, 400, 300};
  auto browser = CreateBrowserSync(info, client, "http://webapps/web/export_e2e.html", BrowserSettings());
  ASSERT_TRUE(browser);
  ASSERT_TRUE(RunUntil([] { return vbx_fixtures::OpenFileChooser() != nullptr; }, 40));
  GtkWidget* chooser = vbx_fixtures::OpenFileChooser();
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(browser->GetHost()->GetWindowHandle()));
  EXPECT_EQ(GTK_WIDGET(gtk_window_get_transient_for(GTK_WINDOW(chooser))), top);
  EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(chooser)), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
  EXPECT_EQ(client->reports.count("export"), 0u);
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), chosen.c_str());
  RunUntil([&] {
    gchar* f = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser));
    const bool there = f != nullptr && std::string(f) == chosen;
    g_free(f);
    return there;
  }, 10);
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
  ASSERT_TRUE(RunUntil([&] { return client->reports.count("export") != 0; }, 20));
  std::smatch m;
  const std::string reply = client->reports["export"];
  ASSERT_TRUE(std::regex_match(reply, m, std::regex(R"re(\[true,"(.*/voxbee/[0-9a-f-]{36})"\])re"))) << reply;
  EXPECT_EQ(m[1].str().rfind(chosen + "/voxbee/", 0), 0u) << reply;
  EXPECT_EQ(vbx_fixtures::ProgramOutput({"diff", "-r", app_dir + "/exam_backup", m[1].str()}), "");
  EXPECT_TRUE(std::filesystem::exists(m[1].str() + "/1207/1.wav"));

  CloseBrowserLayer(browser);
  dialogs::Shutdown();
  runner.Shutdown();
}

}  // namespace
}  // namespace embed
