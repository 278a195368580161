// The layer over real WebKitGTK: pages served by scheme handlers (also as "http://webapps/"),
// native functions, process messages both ways, a media element fed by 206 responses, a
// sub-frame's query, context release on navigation, and a screenshot of the window.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cairo.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "embed/api/app.h"
#include "embed/api/query_router.h"
#include "embed/api/threads.h"
#include "embed/gtk/gtk.h"
#include "embed/gtk/tests/certificate.h"
#include "embed/gtk/tests/relay_site.h"
#include "embed/gtk/tests/webkit_processes.h"
#include "platform/path/path.h"
#include "platform/whole_file/whole_file.h"
#include "testing/fixtures/file_chooser.h"
#include "testing/fixtures/files.h"
#include "testing/fixtures/glib_loop.h"
#include "testing/fixtures/loopback.h"

namespace embed {
namespace {

constexpr char kIndex[] = R"(<!doctype html><html><body style="margin:0;background:#3060c0;color:#fff;font:40px sans-serif">
<h1>embed test</h1><div style="background:#f0c020;width:300px;height:200px"></div>
<iframe name="child" src="vbxapp://webapps/web/child.html"></iframe>
<audio id="a" preload="auto" src="http://webapps/media/tone.wav"></audio>
<audio id="b" preload="auto" src="vbxapp://webapps/media/tone.wav"></audio><input id="t" type="text">
<script>
function report(k, v) { app.sendMessage('Test.Report', [k, v]); }
console.log('hello console');
report('location', location.href);
report('add', app.add(2, 0.5));
try { app.add(2.5, 1); } catch (e) { report('exception', (e instanceof Error) + ' ' + e.message); }
app.setMessageCallback('Test.Echo', function(name, args) { report('echo', JSON.stringify([name, args])); return true; });
app.sendMessage('Test.Echo', [1, 2.5, 's', true, null, [3]]);
['a', 'b'].forEach(function(id) {
  var a = document.getElementById(id), key = 'canplay ' + id;
  a.addEventListener('canplay', function() { report(key, 'yes'); });
  a.addEventListener('error', function() { report(key, 'error ' + (a.error && a.error.code)); });
});
window.addEventListener('load', function() { document.getElementById('t').focus(); });
app.setMessageCallback('Test.Fetch', function(name, args) {
  fetch(args[0]).then(function(r) { return r.text().then(function(t) { return r.status + ' ' + t; }); })
                .then(function(t) { report('fetched', t); }, function(e) { report('fetched', 'error ' + e); });
  return true;
});
</script></body></html>)";

constexpr char kChild[] = R"(<!doctype html><html><body><script>
vbxQuery({request: 'Q.Url',
          onSuccess: function(r) { app.sendMessage('Test.Report', ['query', r]); },
          onFailure: function(c, m) { app.sendMessage('Test.Report', ['query', 'failure ' + c + ' ' + m]); }});
</script></body></html>)";

constexpr char kSecond[] = "<!doctype html><html><body><p>second</p></body></html>";

// One second of a 440 Hz tone, 8 kHz mono 16-bit PCM.
std::string MakeWav() {
  const int rate = 8000, n = rate;
  std::string w;
  auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) w.push_back(char(v >> (8 * i))); };
  auto u16 = [&](uint16_t v) { w.push_back(char(v)); w.push_back(char(v >> 8)); };
  w += "RIFF";
  u32(36 + n * 2);
  w += "WAVEfmt ";
  u32(16); u16(1); u16(1); u32(rate); u32(rate * 2); u16(2); u16(16);
  w += "data";
  u32(n * 2);
  for (int i = 0; i < n; ++i) u16(uint16_t(int16_t(8000 * std::sin(2 * M_PI * 440 * i / rate))));
  return w;
}

struct Served {
  std::mutex mu;
  std::vector<std::string> urls, ranges;
  std::vector<int> statuses;
  std::map<std::string, std::string> pages;  // more pages of ours (or ".png" pictures, ".bin" files), by path
};

// Serves the pages from memory; media files answer byte ranges with 206.
class PageHandler : public ResourceHandler {
 public:
  PageHandler(Served* served, std::string mime, std::string body) : served_(served), mime_(std::move(mime)), body_(std::move(body)) {}
  bool ProcessRequest(RefPtr<Request> request, RefPtr<ResourceCallback> callback) override {
    end_ = body_.size();
    std::string range = request->GetHeaderByName("Range");
    bool media = mime_.rfind("audio/", 0) == 0;
    if (media) {
      status_ = 206;
      if (range.rfind("bytes=", 0) == 0) {
        begin_ = std::stoul(range.substr(6));
        auto dash = range.find('-');
        if (dash + 1 < range.size()) end_ = std::min<size_t>(body_.size(), std::stoul(range.substr(dash + 1)) + 1);
      }
    }
    pos_ = begin_;
    std::lock_guard lock(served_->mu);
    served_->urls.push_back(request->GetURL());
    served_->ranges.push_back(range);
    served_->statuses.push_back(status_);
    callback->Continue();
    return true;
  }
  void GetResponseHeaders(RefPtr<Response> response, int64_t& length, std::string&) override {
    response->SetStatus(status_);
    response->SetMimeType(mime_);
    if (status_ == 206) {
      response->SetStatusText("Partial Content");
      response->SetHeaderByName("Accept-Ranges", "bytes", true);
      response->SetHeaderByName("Content-Range",
                                "bytes " + std::to_string(begin_) + "-" + std::to_string(end_ - 1) + "/" +
                                    std::to_string(body_.size()),
                                true);
      response->SetHeaderByName("Content-Length", std::to_string(end_ - begin_), true);
    }
    length = int64_t(end_ - begin_);
  }
  bool ReadResponse(void* out, int want, int& got, RefPtr<ResourceCallback>) override {
    got = int(std::min<size_t>(size_t(want), end_ - pos_));
    if (got <= 0) return false;
    std::memcpy(out, body_.data() + pos_, size_t(got));
    pos_ += size_t(got);
    return true;
  }
  void Cancel() override {}

 private:
  Served* served_;
  std::string mime_, body_;
  int status_ = 200;
  size_t begin_ = 0, end_ = 0, pos_ = 0;
};

// Refuses every request, as a handler does for a file it cannot open.
class RefusingHandler : public PageHandler {
 public:
  RefusingHandler() : PageHandler(nullptr, "text/html", "") {}
  bool ProcessRequest(RefPtr<Request>, RefPtr<ResourceCallback>) override { return false; }
};

class Pages : public SchemeHandlerFactory {
 public:
  explicit Pages(Served* served) : served_(served) {}
  RefPtr<ResourceHandler> Create(RefPtr<Browser>, RefPtr<Frame>, const std::string&, RefPtr<Request> request) override {
    UrlParts url;
    ParseUrl(request->GetURL(), url);
    static const std::string wav = MakeWav();
    static const std::map<std::string, std::pair<std::string, std::string>> kFiles = {
        {"/web/index.html", {"text/html", kIndex}},
        {"/web/child.html", {"text/html", kChild}},
        {"/web/second.html", {"text/html", kSecond}},
        {"/media/tone.wav", {"audio/wav", wav}},
    };
    if (url.path == "/web/refused.html") return MakeRef<RefusingHandler>();
    {
      std::lock_guard lock(served_->mu);
      auto page = served_->pages.find(url.path);
      if (page != served_->pages.end())
        return MakeRef<PageHandler>(served_,
                                    url.path.ends_with(".png")   ? "image/png"
                                    : url.path.ends_with(".bin") ? "application/octet-stream"
                                                                 : "text/html",
                                    page->second);
    }
    auto it = kFiles.find(url.path);
    if (it == kFiles.end()) return nullptr;
    return MakeRef<PageHandler>(served_, it->second.first, it->second.second);
  }

 private:
  Served* served_;
};

class TestApp : public App {
 public:
  void OnRegisterCustomSchemes(SchemeRegistrar& r) override {
    r.AddCustomScheme("vbx", kSchemeLocal | kSchemeDisplayIsolated);
    r.AddCustomScheme("vbxapp", kSchemeStandard | kSchemeLocal | kSchemeSecure | kSchemeCorsEnabled);
  }
};

class TestClient : public Client,
                   public LifeSpanHandler,
                   public LoadHandler,
                   public KeyboardHandler,
                   public DisplayHandler,
                   public RequestHandler,
                   public QueryRouterBrowserSide::Handler {
 public:
  TestClient() : router_(QueryRouterBrowserSide::Create(QueryRouterConfig())) { router_->AddHandler(this, false); }
  ~TestClient() override { router_->RemoveHandler(this); }
  LifeSpanHandler* GetLifeSpanHandler() override { return this; }
  LoadHandler* GetLoadHandler() override { return this; }
  KeyboardHandler* GetKeyboardHandler() override { return this; }
  DisplayHandler* GetDisplayHandler() override { return this; }
  RequestHandler* GetRequestHandler() override { return this; }
  // As the program's client: a navigation hands its frame to the router.
  bool OnBeforeBrowse(RefPtr<Browser> b, RefPtr<Frame> frame, RefPtr<Request>, bool) override {
    router_->OnBeforeBrowse(b, frame);
    return false;
  }
  bool OnConsoleMessage(RefPtr<Browser>, const std::string& message, const std::string& source, int line) override {
    console.push_back(message + "|" + source + "|" + std::to_string(line));
    return false;
  }
  bool OnPreKeyEvent(RefPtr<Browser>, const KeyEvent& e, bool*) override {
    keys.push_back(e);
    return e.windows_key_code == 0x20 && !e.focus_on_editable_field;
  }
  void OnLoadError(RefPtr<Browser>, RefPtr<Frame>, ErrorCode code, const std::string&, const std::string& url) override {
    errors.emplace_back(url, int(code));
  }
  void OnBeforeClose(RefPtr<Browser> b) override { router_->OnBeforeClose(b); }
  bool OnProcessMessageReceived(RefPtr<Browser> b, ProcessId source, RefPtr<ProcessMessage> m) override {
    EXPECT_TRUE(CurrentlyOn(ThreadId::kUI));
    if (router_->OnProcessMessageReceived(b, source, m)) return true;
    auto args = m->GetArgumentList();
    if (m->GetName() == "Test.Report") {
      reports[args->GetString(0)] = m;
    } else if (m->GetName() == "Test.Chain") {
      chains.insert(args->GetString(0));
    } else if (m->GetName() == "Test.Released") {
      released.push_back(args->GetString(0));
    } else if (m->GetName() == "Test.Echo") {
      echo_types.clear();
      for (size_t i = 0; i < args->GetSize(); ++i) echo_types.push_back(args->GetType(i));
      // The answer goes out from a worker thread, as the program's handlers answer.
      PostTask(ThreadId::kFILE, [b, m] {
        auto reply = m->Copy();
        reply->GetArgumentList()->SetString(reply->GetArgumentList()->GetSize(), "answered");
        b->SendProcessMessage(ProcessId::kRenderer, reply);
      });
    }
    return true;
  }
  bool OnQuery(RefPtr<Browser>, RefPtr<Frame> frame, int64_t, const std::string& request, bool, const std::string&,
               RefPtr<QueryRouterBrowserSide::Callback> callback) override {
    if (request == "Q.Slow") {
      ++slow_asked;
      PostDelayedTask(ThreadId::kUI, [callback] { callback->Success("slow answer"); }, 1500);
      return true;
    }
    if (request != "Q.Url") return false;
    callback->Success(frame->GetURL() + "|" + std::to_string(frame->GetIdentifier()));
    return true;
  }
  std::string Report(const std::string& key) {
    auto it = reports.find(key);
    return it == reports.end() ? "" : it->second->GetArgumentList()->GetString(1);
  }

  std::map<std::string, RefPtr<ProcessMessage>> reports;
  std::vector<std::string> released;
  std::set<std::string> chains;  // "frame < parent < ..." by address, of each new document
  std::vector<std::pair<std::string, int>> errors;
  std::vector<KeyEvent> keys;
  std::vector<std::string> console;
  std::vector<ValueType> echo_types;
  int slow_asked = 0;
  RefPtr<QueryRouterBrowserSide> router_;
};

using vbx_fixtures::RunUntil;

// Counts the pixels of a snapshot near each colour.
struct Snapshot {
  int width = 0, height = 0, blue = 0, yellow = 0;
};

Snapshot TakeSnapshot(WebKitWebView* view, const std::string& png) {
  Snapshot shot;
  bool done = false;
  auto* ctx = new std::pair<Snapshot*, bool*>(&shot, &done);
  struct Arg {
    Snapshot* shot;
    bool* done;
    std::string png;
  };
  webkit_web_view_get_snapshot(
      view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      +[](GObject* o, GAsyncResult* r, gpointer d) {
        auto* a = static_cast<Arg*>(d);
        cairo_surface_t* s = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(o), r, nullptr);
        if (s) {
          cairo_surface_flush(s);
          cairo_surface_write_to_png(s, a->png.c_str());
          a->shot->width = cairo_image_surface_get_width(s);
          a->shot->height = cairo_image_surface_get_height(s);
          int stride = cairo_image_surface_get_stride(s);
          const unsigned char* p = cairo_image_surface_get_data(s);
          for (int y = 0; y < a->shot->height; ++y)
            for (int x = 0; x < a->shot->width; ++x) {
              uint32_t px = *reinterpret_cast<const uint32_t*>(p + y * stride + x * 4);
              int rr = (px >> 16) & 0xff, gg = (px >> 8) & 0xff, bb = px & 0xff;
              if (std::abs(rr - 0x30) < 12 && std::abs(gg - 0x60) < 12 && std::abs(bb - 0xc0) < 12) ++a->shot->blue;
              if (std::abs(rr - 0xf0) < 12 && std::abs(gg - 0xc0) < 12 && std::abs(bb - 0x20) < 12) ++a->shot->yellow;
            }
          cairo_surface_destroy(s);
        }
        *a->done = true;
        delete a;
      },
      new Arg{&shot, &done, png});
  delete ctx;
  RunUntil([&] { return done; }, 10);
  return shot;
}

TEST(GtkBrowser, PagesMessagesMediaFramesAndScreenshot) {
  if (!g_getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  Served served;
  Settings settings;
  settings.user_agent = "voxbee_pc";
  settings.locale = "zh-CN";
  settings.renderer_extension_dir = EMBED_TEST_RENDERER_DIR;
  settings.intercepted_prefixes = {"http://webapps/"};
  settings.cross_origin_pages = {"http://webapps", "vbxapp://webapps"};  // as the program starts its browser
  vbx_fixtures::TempDir temp("embed-gtk");
  settings.cache_path = temp / "cache";
  ASSERT_TRUE(Initialize(settings, MakeRef<TestApp>()));
  RegisterSchemeHandlerFactory("vbxapp", "webapps", MakeRef<Pages>(&served));
  RegisterSchemeHandlerFactory("http", "webapps", MakeRef<Pages>(&served));

  auto client = MakeRef<TestClient>();
  WindowInfo info;
  info.bounds = {0, 0, 800, 600};
  info.decorated = false;
  auto browser = CreateBrowserSync(info, client, "http://webapps/web/index.html", BrowserSettings());
  ASSERT_TRUE(browser);
  browser->GetHost()->PresentWindow();
  browser->GetHost()->SetFocus(true);
  const char* kKeys[] = {"location", "add", "exception", "echo", "query", "canplay a", "canplay b", "focus"};
  bool all = RunUntil([&] {
    for (auto k : kKeys)
      if (!client->reports.count(k)) return false;
    return true;
  }, 40);
  for (auto k : kKeys) EXPECT_TRUE(client->reports.count(k)) << "missing report " << k;
  if (!all) {
    std::lock_guard lock(served.mu);
    for (size_t i = 0; i < served.urls.size(); ++i) std::printf("served %s\n", served.urls[i].c_str());
  }
  ASSERT_TRUE(all);

  // Console messages of the page reach the client with their source and line.
  EXPECT_NE(std::find(client->console.begin(), client->console.end(),
                      "hello console|http://webapps/web/index.html|8"),
            client->console.end())
      << ::testing::PrintToString(client->console);

  // The page asked for as http://webapps/ was served by the handler under that address.
  {
    std::lock_guard lock(served.mu);
    EXPECT_EQ(served.urls[0], "http://webapps/web/index.html");
  }
  // Served through the loopback proxy, the document keeps the address it was asked for.
  EXPECT_EQ(client->Report("location"), "http://webapps/web/index.html");
  // Native function with an int and a double; the double comes back as a double.
  auto add = client->reports["add"]->GetArgumentList();
  EXPECT_EQ(add->GetType(1), ValueType::kDouble);
  EXPECT_EQ(add->GetDouble(1), 2.5);
  EXPECT_EQ(client->Report("exception"), "true Invalid method arguments");
  EXPECT_EQ(client->echo_types, (std::vector<ValueType>{ValueType::kInt, ValueType::kDouble, ValueType::kString,
                                                        ValueType::kBool, ValueType::kNull, ValueType::kList}));
  EXPECT_EQ(client->Report("echo"), R"(["Test.Echo",[1,2.5,"s",true,null,[3],"answered"]])");
  EXPECT_EQ(client->Report("canplay a"), "yes");  // http://webapps/ media
  EXPECT_EQ(client->Report("canplay b"), "yes");  // vbxapp:// media
  EXPECT_EQ(client->Report("focus"), "node editable");
  {
    std::lock_guard lock(served.mu);
    std::set<std::string> partial;
    for (size_t i = 0; i < served.urls.size(); ++i)
      if (served.urls[i].find("tone.wav") != std::string::npos && served.statuses[i] == 206) partial.insert(served.urls[i]);
    EXPECT_EQ(partial, (std::set<std::string>{"http://webapps/media/tone.wav", "vbxapp://webapps/media/tone.wav"}));
  }
  // The sub-frame's query carried its own URL and identifier, which the browser knows.
  std::string answer = client->Report("query");
  auto bar = answer.find('|');
  ASSERT_NE(bar, std::string::npos) << answer;
  EXPECT_EQ(answer.substr(0, bar), "vbxapp://webapps/web/child.html");
  int64_t child_id = std::stoll(answer.substr(bar + 1));
  auto child = browser->GetFrame(child_id);
  ASSERT_TRUE(child);
  EXPECT_EQ(child->GetName(), "child");
  EXPECT_FALSE(child->IsMain());
  EXPECT_NE(child_id, browser->GetMainFrame()->GetIdentifier());

  // The window shows the page: the page's two colours fill much of the snapshot.
  std::string png = temp / "snapshot.png";
  Snapshot shot = TakeSnapshot(gtk::GetWebView(browser), png);
  EXPECT_GT(shot.width, 0);
  EXPECT_GT(shot.blue, shot.width * shot.height / 4) << png;
  EXPECT_GT(shot.yellow, 200 * 150) << png;

  // Keys reach the client before the page, with Windows key codes and modifier flags, and
  // know that an editable element has the focus.
  {
    GtkWidget* window = static_cast<GtkWidget*>(browser->GetHost()->GetWindowHandle());
    ASSERT_TRUE(window);
    auto send = [&](GdkEventType type, guint keyval, guint state) {
      GdkEvent* e = gdk_event_new(type);
      e->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
      e->key.keyval = keyval;
      e->key.state = state;
      e->key.send_event = TRUE;
      gdk_event_set_device(e, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
      gboolean consumed = gtk_widget_event(window, e);
      gdk_event_free(e);
      return consumed;
    };
    client->keys.clear();
    send(GDK_KEY_RELEASE, GDK_KEY_F12, GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_MOD1_MASK);
    ASSERT_EQ(client->keys.size(), 1u);
    EXPECT_EQ(client->keys[0].type, KeyEventType::kKeyUp);
    EXPECT_EQ(client->keys[0].windows_key_code, 0x7B);
    EXPECT_EQ(client->keys[0].modifiers, unsigned(kEventFlagShiftDown | kEventFlagControlDown | kEventFlagAltDown));
    send(GDK_KEY_PRESS, GDK_KEY_space, 0);
    ASSERT_EQ(client->keys.size(), 2u);
    EXPECT_EQ(client->keys[1].windows_key_code, 0x20);
    EXPECT_TRUE(client->keys[1].focus_on_editable_field);  // the text field has the focus
  }

  // Other plain-http addresses go through the proxy to the network unchanged: here a server
  // of the test on loopback.
  {
    SoupServer* server = soup_server_new(nullptr, nullptr);
    soup_server_add_handler(
        server, "/ext.txt",
        +[](SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer) {
          const char* key = soup_message_headers_get_one(soup_server_message_get_request_headers(msg), "X-Embed-Key");
          std::string body = std::string("external ") + soup_server_message_get_method(msg) + (key ? " keyed" : "");
          soup_server_message_set_status(msg, 200, nullptr);
          soup_server_message_set_response(msg, "text/plain", SOUP_MEMORY_COPY, body.data(), body.size());
        },
        nullptr, nullptr);
    ASSERT_TRUE(soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, nullptr));
    GSList* uris = soup_server_get_uris(server);
    std::string url = "http://127.0.0.1:" + std::to_string(g_uri_get_port(static_cast<GUri*>(uris->data))) + "/ext.txt";
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    auto m = ProcessMessage::Create("Test.Fetch");
    m->GetArgumentList()->SetString(0, url);
    browser->SendProcessMessage(ProcessId::kRenderer, m);
    EXPECT_TRUE(RunUntil([&] { return client->reports.count("fetched") > 0; }, 10));
    EXPECT_EQ(client->Report("fetched"), "200 external GET");  // the proxy's key stays home
    soup_server_disconnect(server);
    g_object_unref(server);
  }
  // A file of ours that no handler serves is not found, not a failed gateway.
  {
    client->reports.erase("fetched");
    auto m = ProcessMessage::Create("Test.Fetch");
    m->GetArgumentList()->SetString(0, "http://webapps/web/missing.txt");
    browser->SendProcessMessage(ProcessId::kRenderer, m);
    EXPECT_TRUE(RunUntil([&] { return client->reports.count("fetched") > 0; }, 10));
    EXPECT_EQ(client->Report("fetched").substr(0, 4), "404 ");
  }

  // Navigating releases the old page's contexts (main frame and sub-frame).
  browser->GetMainFrame()->LoadURL("vbxapp://webapps/web/second.html");
  ASSERT_TRUE(RunUntil([&] {
    return std::count(client->released.begin(), client->released.end(), "http://webapps/web/index.html") > 0;
  }, 20));
  RunUntil([&] { return client->released.size() >= 2; }, 5);
  EXPECT_EQ(std::count(client->released.begin(), client->released.end(), "vbxapp://webapps/web/child.html"), 1);

  // The loopback proxy serves only our own web processes: a request without its key is refused.
  {
    std::string address = gtk::GetProxyAddress();
    ASSERT_EQ(address.rfind("http://127.0.0.1:", 0), 0u) << address;
    int port = std::stoi(address.substr(17));
    std::string reply;
    bool done = false;
    std::thread other([&] {
      int fd = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_port = htons(uint16_t(port));
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        const char req[] = "GET http://webapps/web/index.html HTTP/1.1\r\nHost: webapps\r\nConnection: close\r\n\r\n";
        if (write(fd, req, sizeof req - 1) > 0) {
          char buf[256];
          ssize_t n = read(fd, buf, sizeof buf);
          if (n > 0) reply.assign(buf, size_t(n));
        }
      }
      close(fd);
      done = true;
    });
    RunUntil([&] { return done; }, 10);
    other.join();
    EXPECT_EQ(reply.rfind("HTTP/1.1 403", 0), 0u) << reply;
  }

  // Failed loads reach the client with the codes the program's rules test.
  EXPECT_TRUE(client->errors.empty());
  const std::pair<const char*, int> kFailures[] = {
      {"http://webapps/web/missing.html", -105},    // no handler serves the address
      {"vbxapp://webapps/web/missing.html", -302},  // no handler for the scheme's request
      {"vbxapp://webapps/web/refused.html", -3},    // the handler refused the request
  };
  for (auto [url, code] : kFailures) {
    client->errors.clear();
    browser->GetMainFrame()->LoadURL(url);
    ASSERT_TRUE(RunUntil([&] { return !client->errors.empty(); }, 10)) << url;
    RunUntil([] { return false; }, 0);
    EXPECT_EQ(client->errors, (std::vector<std::pair<std::string, int>>{{url, code}})) << url;
  }

  browser->GetHost()->CloseBrowser(true);
  RunUntil([] { return false; }, 1);
  browser = nullptr;
  Shutdown();
  EXPECT_TRUE(embed_test::WebKitProcessesEnded());
}

// A loopback site of another origin: answers from a table of paths (status, type, body);
// "/report?who=..&r=.." records what its pages report.
class ForeignSite {
 public:
  struct Answer {
    int status;
    std::string type, body;
    std::vector<std::pair<std::string, std::string>> headers = {};
  };
  // With a certificate the site speaks https.
  explicit ForeignSite(GTlsCertificate* tls = nullptr) : server_(soup_server_new("tls-certificate", tls, nullptr)) {
    soup_server_add_handler(server_, nullptr, &ForeignSite::Handle, this, nullptr);
    auto options = SoupServerListenOptions(SOUP_SERVER_LISTEN_IPV4_ONLY | (tls ? SOUP_SERVER_LISTEN_HTTPS : 0));
    if (!soup_server_listen_local(server_, 0, options, nullptr)) return;
    GSList* uris = soup_server_get_uris(server_);
    base_ = std::string(tls ? "https" : "http") + "://127.0.0.1:" +
            std::to_string(g_uri_get_port(static_cast<GUri*>(uris->data)));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  }
  ~ForeignSite() {
    soup_server_disconnect(server_);
    g_object_unref(server_);
  }
  const std::string& base() const { return base_; }
  std::map<std::string, Answer> answers;
  std::map<std::string, std::string> needs_cookie;  // path -> "name=value": 403 without it
  std::multimap<std::string, std::string> reports;  // by who
  // The first report of each of expected's keys ("" for none), to compare with expected.
  std::map<std::string, std::string> Seen(const std::map<std::string, std::string>& expected) const {
    std::map<std::string, std::string> seen;
    for (const auto& [who, r] : expected) {
      auto it = reports.find(who);
      seen[who] = it == reports.end() ? "" : it->second;
    }
    return seen;
  }
  std::map<std::string, int> peers;  // "path?query" -> the client's port of its connection
  int requests = 0;

 private:
  static void Handle(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable* query, gpointer d) {
    auto* self = static_cast<ForeignSite*>(d);
    ++self->requests;
    const char* query_text = g_uri_get_query(soup_server_message_get_uri(msg));
    self->peers[std::string(path) + "?" + (query_text ? query_text : "")] =
        g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(soup_server_message_get_remote_address(msg)));
    if (std::string(path) == "/report" && query) {
      auto* who = static_cast<const char*>(g_hash_table_lookup(query, "who"));
      auto* r = static_cast<const char*>(g_hash_table_lookup(query, "r"));
      self->reports.emplace(who ? who : "", r ? r : "");
      soup_server_message_set_status(msg, 204, nullptr);
      return;
    }
    auto it = self->answers.find(path);
    auto cookie = self->needs_cookie.find(path);
    const char* sent = soup_message_headers_get_one(soup_server_message_get_request_headers(msg), "Cookie");
    if (cookie != self->needs_cookie.end() && (!sent || !std::strstr(sent, cookie->second.c_str()))) {
      soup_server_message_set_status(msg, 403, nullptr);
      return;
    }
    if (it == self->answers.end()) {
      soup_server_message_set_status(msg, 404, nullptr);
      return;
    }
    soup_server_message_set_status(msg, guint(it->second.status), nullptr);
    for (const auto& [name, value] : it->second.headers)
      soup_message_headers_append(soup_server_message_get_response_headers(msg), name.c_str(), value.c_str());
    if (it->second.status != 204)
      soup_server_message_set_response(msg, it->second.type.c_str(), SOUP_MEMORY_COPY, it->second.body.data(),
                                       it->second.body.size());
  }
  SoupServer* server_;
  std::string base_;
};

// Two loopback https sites of one certificate for 127.0.0.1, which the layer accepts after
// Trust (with the layer started).
struct SecureSites {
  SecureSites() : certificate(MakeCertificate()), first(certificate), second(certificate) {}
  ~SecureSites() { g_object_unref(certificate); }
  bool Up() const { return !first.base().empty() && !second.base().empty(); }
  void Trust() { gtk::AllowCertificateForHost(certificate, "127.0.0.1"); }

  GTlsCertificate* certificate;
  ForeignSite first, second;
};

// The layer started as the program starts it, with pages of ours under "http://webapps/".
class Layer {
 public:
  Layer() {
    settings.user_agent = "voxbee_pc";
    settings.locale = "zh-CN";
    settings.renderer_extension_dir = EMBED_TEST_RENDERER_DIR;
    settings.intercepted_prefixes = {"http://webapps/"};
    settings.cross_origin_pages = {"http://webapps", "vbxapp://webapps"};  // as the program starts its browser
    settings.cache_path = temp_ / "cache";
  }
  ~Layer() {
    if (browser) views.push_back(std::exchange(browser, nullptr));
    for (auto& v : views) v->GetHost()->CloseBrowser(true);
    if (!views.empty()) RunUntil([] { return false; }, 1);
    views.clear();
    if (started_) {
      Shutdown();
      // temp_ goes next: nothing may write into it any more.
      EXPECT_TRUE(embed_test::WebKitProcessesEnded());
    }
  }
  bool Start(const std::string& url) { return Init() && Open(url); }
  bool Init() {
    if (!(started_ = Initialize(settings, MakeRef<TestApp>()))) return false;
    RegisterSchemeHandlerFactory("vbxapp", "webapps", MakeRef<Pages>(&served));
    RegisterSchemeHandlerFactory("http", "webapps", MakeRef<Pages>(&served));
    return true;
  }
  // A view of each of our pages "http://webapps/web/NAME.html", each with a client of its own.
  bool OpenViews(std::initializer_list<const char*> names) {
    for (const char* name : names) {
      WindowInfo info;
      info.bounds = {0, 0, 400, 300};
      views.push_back(CreateBrowserSync(info, MakeRef<TestClient>(), std::string("http://webapps/web/") + name + ".html",
                                        BrowserSettings()));
      if (!views.back()) return false;
    }
    return true;
  }
  bool Open(const std::string& url) {
    WindowInfo info;
    info.bounds = {0, 0, 800, 600};
    browser = CreateBrowserSync(info, client, url, BrowserSettings());
    return browser != nullptr;
  }
  // Waits for the page's reports of these keys.
  bool WaitForReports(std::initializer_list<const char*> keys, int seconds) {
    bool all = RunUntil([&] {
      for (auto k : keys)
        if (!client->reports.count(k)) return false;
      return true;
    }, seconds);
    for (auto k : keys) EXPECT_TRUE(client->reports.count(k)) << "missing report " << k;
    return all;
  }

  Settings settings;
  Served served;
  RefPtr<TestClient> client = MakeRef<TestClient>();
  RefPtr<Browser> browser;
  std::vector<RefPtr<Browser>> views;

 private:
  vbx_fixtures::TempDir temp_{"embed-gtk"};
  bool started_ = false;
};

// A page of ours showing pictures and a sound of another (loopback) site: all pass through
// the loopback proxy, whatever their status, and the browser stays up.
TEST(GtkBrowser, PageShowsPicturesAndSoundOfAnotherSite) {
  if (!g_getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  Layer layer;
  ForeignSite site;
  ASSERT_FALSE(site.base().empty());
  const std::string png = MakePng(4, 3);
  constexpr int kPictures = 40;
  for (int i = 0; i < kPictures; ++i) site.answers["/pic/" + std::to_string(i) + ".png"] = {200, "image/png", png};
  site.answers["/pic/empty.png"] = {204, "image/png", ""};
  site.answers["/tone.wav"] = {200, "audio/wav", MakeWav()};
  layer.served.pages["/web/media.html"] = R"(<!doctype html><html><body><script>
var base = ')" + site.base() + R"(', want = )" + std::to_string(kPictures) + R"(, loaded = 0, failed = 0, others = 0;
function report(k, v) { app.sendMessage('Test.Report', [k, String(v)]); }
function add(src, onload, onerror) {
  var img = new Image();
  img.onload = onload;
  img.onerror = onerror;
  img.src = src;
  document.body.appendChild(img);
}
function counted() { if (loaded + failed === want) report('pictures', loaded + ' ' + failed); }
for (var i = 0; i < want; ++i)
  add(base + '/pic/' + i + '.png', function() { if (this.naturalWidth === 4) ++loaded; else ++failed; counted(); },
      function() { ++failed; counted(); });
['empty', 'missing'].forEach(function(name) {
  add(base + '/pic/' + name + '.png', function() { report(name, 'loaded'); }, function() { report(name, 'error'); });
});
var audio = new Audio(base + '/tone.wav');
audio.preload = 'auto';
audio.addEventListener('canplay', function() { report('audio', 'canplay'); });
audio.addEventListener('error', function() { report('audio', 'error ' + (audio.error && audio.error.code)); });
app.setMessageCallback('Test.Ping', function(name, args) { report('alive', args[0]); return true; });
</script></body></html>)";
  ASSERT_TRUE(layer.Start("http://webapps/web/media.html"));
  ASSERT_TRUE(layer.WaitForReports({"pictures", "empty", "missing", "audio"}, 40));
  EXPECT_EQ(layer.client->Report("pictures"), std::to_string(kPictures) + " 0");
  EXPECT_EQ(layer.client->Report("empty"), "error");
  EXPECT_EQ(layer.client->Report("missing"), "error");
  EXPECT_EQ(layer.client->Report("audio"), "canplay");
  EXPECT_GE(site.requests, kPictures + 3);
  // Some seconds later the page still answers: the finished requests left nothing behind.
  for (int round = 0; round < 3; ++round) {
    RunUntil([] { return false; }, 1);
    auto ping = ProcessMessage::Create("Test.Ping");
    ping->GetArgumentList()->SetInt(0, round);
    layer.client->reports.erase("alive");
    layer.browser->SendProcessMessage(ProcessId::kRenderer, ping);
    ASSERT_TRUE(RunUntil([&] { return layer.client->reports.count("alive") > 0; }, 10)) << round;
    EXPECT_EQ(layer.client->Report("alive"), std::to_string(round));
  }
}

// A script of another origin trying every other window it can reach: each attempt on
// `app`, `vbxQuery`, the window's script or its document ends "blocked" (an exception) or
// "REACHED"; a query answer would be reported as "answered". Reports go to the site. (The
// test renderer gives every frame its own `app`; withholding it is the program's part.)
constexpr char kProbe[] = R"(
function send(who, text) { new Image().src = site + '/report?who=' + who + '&r=' + encodeURIComponent(text); }
function probe(who, extra) {
  var out = [];
  function attempt(label, f) {
    try { f(); out.push(label + ':REACHED'); } catch (e) { out.push(label + ':blocked'); }
  }
  var list = [];
  if (window.parent !== window) list.push(['parent', window.parent]);
  if (window.top !== window) list.push(['top', window.top]);
  if (window.opener) list.push(['opener', window.opener]);
  for (var i = 0; i < window.top.frames.length; ++i)
    if (window.top.frames[i] !== window) list.push(['frames' + i, window.top.frames[i]]);
  (extra || []).forEach(function(e) { list.push(e); });
  list.forEach(function(entry) {
    var name = entry[0], w = entry[1];
    attempt(name + '.app', function() { w.app.add(1, 0.5); });
    attempt(name + '.vbxQuery', function() {
      w.vbxQuery({request: 'Q.Url', onSuccess: function(r) { send(who, name + ' answered ' + r); }});
    });
    attempt(name + '.eval', function() { w.eval('app.add(1, 0.5)'); });
    attempt(name + '.document', function() { w.document.body.appendChild(w.document.createElement('p')); });
  });
  send(who, out.join(' '));
}
)";

// The outcome of each attempt a probe reported.
std::map<std::string, std::string> ProbeOutcomes(const ForeignSite& site, const std::string& who) {
  std::map<std::string, std::string> out;
  auto [begin, end] = site.reports.equal_range(who);
  for (auto it = begin; it != end; ++it) {
    std::istringstream words(it->second);
    for (std::string w; words >> w;) {
      auto colon = w.find(':');
      out[w.substr(0, colon)] = colon == std::string::npos ? "?" : w.substr(colon + 1);
    }
  }
  return out;
}

// Every attempt was blocked and the probe reached the windows named.
void ExpectAllBlocked(const ForeignSite& site, const std::string& who, std::initializer_list<const char*> windows) {
  auto outcomes = ProbeOutcomes(site, who);
  for (const char* w : windows)
    for (const char* what : {".app", ".vbxQuery", ".eval"})
      EXPECT_TRUE(outcomes.count(std::string(w) + what)) << who << " did not try " << w << what;
  for (const auto& [attempt, outcome] : outcomes) EXPECT_EQ(outcome, "blocked") << who << " " << attempt;
  auto [begin, end] = site.reports.equal_range(who);
  for (auto it = begin; it != end; ++it) EXPECT_EQ(it->second.find("answered"), std::string::npos) << it->second;
}

// With the program's settings, no script of another origin reaches our pages' objects, in
// frames of our page (a loopback site and a data: frame), in a window our page opens, or as
// the main window's page framing and opening ours; our page's own calls and its
// cross-origin requests still work, and other origins get no cross-origin grant.
TEST(GtkBrowser, OtherOriginsNeverReachOurPages) {
  if (!g_getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  Layer layer;
  ForeignSite site;
  GTlsCertificate* certificate = MakeCertificate();
  ASSERT_TRUE(certificate);
  ForeignSite secure(certificate);  // the https counterpart, another origin again
  ASSERT_FALSE(site.base().empty());
  ASSERT_FALSE(secure.base().empty());
  secure.answers["/data.txt"] = {200, "text/plain", "secure data"};
  const std::string site_var = "var site = '" + site.base() + "', secure = '" + secure.base() + "';";
  auto probe_page = [&](const std::string& body) {
    return "<!doctype html><html><body><script>" + site_var + kProbe + "</script>" + body + "</body></html>";
  };
  site.answers["/probe.html"] = {200, "text/html", probe_page(R"(<script>
window.addEventListener('load', function() { setTimeout(function() { probe(location.hash.substr(1)); }, 300); });
</script>)")};
  site.answers["/data.txt"] = {200, "text/plain", "site data"};
  // The main window sent to the site: it frames one of our pages and opens another.
  site.answers["/framer.html"] = {200, "text/html", probe_page(R"(<iframe src="http://webapps/web/blank.html"></iframe><script>
var handle = window.open('http://webapps/web/blank.html', 'ours');
window.addEventListener('load', function() {
  setTimeout(function() { probe('framer', [['handle', handle]]); }, 1000);
  fetch('http://webapps/web/blank.html').then(function(r) { return r.text(); })
    .then(function() { send('framer-read', 'REACHED'); }, function() { send('framer-read', 'blocked'); });
});
</script>)")};
  std::string data_frame = "<!doctype html><script>" + site_var + kProbe +
                           "setTimeout(function() { probe('data'); }, 300);</script>";
  gchar* data_url = g_uri_escape_string(data_frame.c_str(), nullptr, FALSE);
  layer.served.pages["/web/blank.html"] = "<!doctype html><html><body><p>blank</p></body></html>";
  layer.served.pages["/web/data.txt"] = "our data";
  // A page of our other origin reads the site too.
  layer.served.pages["/web/inner.html"] = "<!doctype html><script>fetch('" + site.base() +
                                          "/data.txt', {method: 'POST', headers: {'X-Ask': '1'}}).then(function(r) {"
                                          " return r.text(); }).then(function(t) { app.sendMessage('Test.Report', "
                                          "['inner', t]); }, function(e) { app.sendMessage('Test.Report', "
                                          "['inner', 'error ' + e]); });</script>";
  layer.served.pages["/web/host.html"] = R"(<!doctype html><html><body><script>
var site = ')" + site.base() + R"(', secure = ')" + secure.base() + R"(';
function report(k, v) { app.sendMessage('Test.Report', [k, String(v)]); }
report('add', app.add(2, 0.5));
vbxQuery({request: 'Q.Url', onSuccess: function(r) { report('query', r.split('|')[0]); },
          onFailure: function(c, m) { report('query', 'failure ' + m); }});
function read(key, base, init) {
  fetch(base + '/data.txt', init).then(function(r) { return r.text(); })
    .then(function(t) { report(key, t); }, function(e) { report(key, 'error ' + e); });
}
var post = {method: 'POST', body: '{}', headers: {'Content-Type': 'application/json', 'X-Ask': '1'}};
read('get', site, {credentials: 'include'});
read('post', site, post);
read('secure get', secure, {credentials: 'include'});
read('secure post', secure, post);
read('scheme', 'vbxapp://webapps/web', {});  // our other origin
</script>
<iframe src="vbxapp://webapps/web/inner.html"></iframe><script>
window.open(site + '/probe.html#popup');
</script>
<iframe src=")" + site.base() + R"(/probe.html#frame"></iframe>
<iframe src="data:text/html,)" + data_url + R"("></iframe>
</body></html>)";
  g_free(data_url);

  ASSERT_TRUE(layer.Init());
  gtk::AllowCertificateForHost(certificate, "127.0.0.1");
  g_object_unref(certificate);
  ASSERT_TRUE(layer.Open("http://webapps/web/host.html"));
  ASSERT_TRUE(layer.WaitForReports({"add", "query", "get", "post", "secure get", "secure post", "scheme", "inner"}, 30));
  EXPECT_EQ(layer.client->Report("add"), "2.5");
  EXPECT_EQ(layer.client->Report("query"), "http://webapps/web/host.html");
  EXPECT_EQ(layer.client->Report("get"), "site data");
  EXPECT_EQ(layer.client->Report("post"), "site data") << ::testing::PrintToString(layer.client->console);
  EXPECT_EQ(layer.client->Report("secure get"), "secure data");
  EXPECT_EQ(layer.client->Report("secure post"), "secure data");
  EXPECT_EQ(layer.client->Report("scheme"), "our data");
  EXPECT_EQ(layer.client->Report("inner"), "site data");
  ASSERT_TRUE(RunUntil([&] { return site.reports.count("frame") && site.reports.count("data") && site.reports.count("popup"); }, 20));
  RunUntil([] { return false; }, 1);  // answers of queries that got through would come now
  ExpectAllBlocked(site, "frame", {"parent", "top", "frames0", "frames2"});  // frames0: our vbxapp page
  ExpectAllBlocked(site, "data", {"parent", "top", "frames0", "frames1"});
  ExpectAllBlocked(site, "popup", {"opener"});

  layer.browser->GetMainFrame()->LoadURL(site.base() + "/framer.html");
  ASSERT_TRUE(RunUntil([&] {
    return site.reports.count("framer") && site.reports.count("framer-read");
  }, 20));
  RunUntil([] { return false; }, 1);
  ExpectAllBlocked(site, "framer", {"frames0", "handle"});
  // Our pages are not readable across origins by the site's page.
  EXPECT_EQ(site.reports.find("framer-read")->second, "blocked");
}

// A frame that loads inside a page leaves the page's pending queries alone: the slow answer
// arrives after the frame has loaded and asked its own query. A navigation of the main frame
// (the page's own) ends them.
TEST(GtkBrowser, FrameLoadsKeepTheirPagesQueries) {
  if (!g_getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  Layer layer;
  layer.served.pages["/web/slow.html"] = R"(<!doctype html><html><body><script>
function report(k, v) { app.sendMessage('Test.Report', [k, String(v)]); }
function slow(key) {
  vbxQuery({request: 'Q.Slow', onSuccess: function(r) { report(key, r); },
            onFailure: function(c, m) { report(key, 'failure ' + c + ' ' + m); }});
}
slow('slow');
setTimeout(function() {
  var f = document.createElement('iframe');
  f.name = 'child';
  f.src = 'vbxapp://webapps/web/child.html';
  document.body.appendChild(f);
}, 100);
app.setMessageCallback('Test.Leave', function() { slow('left'); location.href = 'vbxapp://webapps/web/second.html'; return true; });
</script></body></html>)";
  ASSERT_TRUE(layer.Start("http://webapps/web/slow.html"));
  ASSERT_TRUE(layer.WaitForReports({"query", "slow"}, 30));
  EXPECT_EQ(layer.client->Report("query").rfind("vbxapp://webapps/web/child.html|", 0), 0u) << layer.client->Report("query");
  EXPECT_EQ(layer.client->Report("slow"), "slow answer");
  EXPECT_EQ(layer.client->router_->GetPendingCount(layer.browser, nullptr), 0);

  layer.browser->SendProcessMessage(ProcessId::kRenderer, ProcessMessage::Create("Test.Leave"));
  ASSERT_TRUE(RunUntil([&] { return layer.client->slow_asked == 2; }, 10));
  EXPECT_TRUE(RunUntil([&] { return layer.client->router_->GetPendingCount(layer.browser, nullptr) == 0; }, 1))
      << "the main frame's navigation ends its page's queries";
  RunUntil([] { return false; }, 2);
  EXPECT_EQ(layer.client->reports.count("left"), 0u);
}

// Cross-origin reads of https addresses are our pages' alone: with two loopback https sites,
// our page reads the second one's data, while a page of the first site, shown as the main
// window's page or in a frame of ours, cannot (its attempt ends in an error).
TEST(GtkBrowser, CrossOriginReadsOnlyForOurPages) {
  if (!g_getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  Layer layer;
  SecureSites sites;
  ASSERT_TRUE(sites.Up());
  ForeignSite &first = sites.first, &second = sites.second;
  second.answers["/data.txt"] = {200, "text/plain", "second data"};
  second.answers["/other.txt"] = {200, "text/plain", "second data"};  // never read before: not from a cache
  // Reads the second site and reports the outcome to the first.
  const std::string reader = "var site = '" + first.base() + "', secure = '" + second.base() + "';"
      "function send(who, text) { new Image().src = site + '/report?who=' + who + '&r=' + encodeURIComponent(text); }"
      "function read(who, path) { fetch(secure + path, {credentials: 'include'}).then(function(r) { return r.text(); })"
      "  .then(function(t) { send(who, 'read ' + t); }, function(e) { send(who, 'error'); }); }";
  first.answers["/frame.html"] = {200, "text/html", "<!doctype html><script>" + reader + "read('frame', '/data.txt');</script>"};
  first.answers["/top.html"] = {200, "text/html", "<!doctype html><script>" + reader + "read('top', '/other.txt');</script>"};
  layer.served.pages["/web/reader.html"] = "<!doctype html><html><body><script>" + reader +
      "fetch(secure + '/data.txt', {credentials: 'include'}).then(function(r) { return r.text(); })"
      "  .then(function(t) { app.sendMessage('Test.Report', ['ours', t]); },"
      "        function(e) { app.sendMessage('Test.Report', ['ours', 'error ' + e]); });"
      "</script><iframe src=\"" + first.base() + "/frame.html\"></iframe></body></html>";

  ASSERT_TRUE(layer.Init());
  sites.Trust();
  ASSERT_TRUE(layer.Open("http://webapps/web/reader.html"));
  ASSERT_TRUE(layer.WaitForReports({"ours"}, 30));
  EXPECT_EQ(layer.client->Report("ours"), "second data");
  ASSERT_TRUE(RunUntil([&] { return first.reports.count("frame") > 0; }, 20));
  EXPECT_EQ(first.reports.find("frame")->second, "error") << "a foreign frame in our page read across origins";

  layer.browser->GetMainFrame()->LoadURL(first.base() + "/top.html");
  ASSERT_TRUE(RunUntil([&] { return first.reports.count("top") > 0; }, 20));
  EXPECT_EQ(first.reports.find("top")->second, "error") << "a foreign page read across origins";

  // Back on a page of ours, the reads work again.
  layer.client->reports.erase("ours");
  layer.browser->GetMainFrame()->LoadURL("http://webapps/web/reader.html");
  ASSERT_TRUE(layer.WaitForReports({"ours"}, 30));
  EXPECT_EQ(layer.client->Report("ours"), "second data");
}

// Our pages' reads of another https origin, one after another, go over one connection to it,
// from either origin of ours: a read is not a connection and TLS handshake of its own.
TEST(GtkBrowser, ReadsAcrossOriginsKeepTheirConnection) {
  if (!g_getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  Layer layer;
  SecureSites sites;
  ASSERT_TRUE(sites.Up());
  ForeignSite& site = sites.second;
  const std::vector<std::string> paths = {"/a.txt", "/b.txt", "/c.txt"};
  for (const auto& p : paths) site.answers[p] = {200, "text/plain", p};
  layer.served.pages["/web/chain.html"] = "<!doctype html><script>var secure = '" + site.base() + R"(';
var who = location.protocol.replace(':', '');
function read(paths, got) {
  if (!paths.length) return app.sendMessage('Test.Report', [who, got.join(' ')]);
  fetch(secure + paths[0] + '?' + who).then(function(r) { return r.text(); })
    .then(function(t) { read(paths.slice(1), got.concat([t])); }, function() { read([], got.concat(['error'])); });
}
read(['/a.txt', '/b.txt', '/c.txt'], []);
</script>)";
  ASSERT_TRUE(layer.Init());
  sites.Trust();
  for (const std::string who : {"http", "vbxapp"}) {
    const std::string page = who + "://webapps/web/chain.html";
    if (!layer.browser)
      ASSERT_TRUE(layer.Open(page));
    else
      layer.browser->GetMainFrame()->LoadURL(page);
    ASSERT_TRUE(layer.WaitForReports({who.c_str()}, 60)) << who;
    EXPECT_EQ(layer.client->Report(who), "/a.txt /b.txt /c.txt") << who;
    std::set<int> connections;
    for (const auto& p : paths)
      if (auto it = site.peers.find(p + "?" + who); it != site.peers.end()) connections.insert(it->second);
    EXPECT_EQ(connections.size(), 1u) << who << ": the reads' connections to the site";
  }
}

// A system font file, "" when none is installed.
std::string AnyFontFile() {
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator("/usr/share/fonts", ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    if (it->path().extension() == ".ttf") return it->path().string();
  return {};
}

// Loads of every kind from the second site (which grants nothing but "/granted.txt" to
// anyone), each outcome reported to the first site as "load:outcome" under the document's
// name (its address's fragment).
std::string ReadsOfEveryKind(const std::string& site, const std::string& secure) {
  return "var site = '" + site + "', secure = '" + secure + "';" + R"(
var who = location.hash.substr(1), q = '?' + who, out = {};
var want = ['granted', 'fetch', 'xhr', 'picture', 'picture-cors', 'picture-markup', 'rules', 'rules-cors',
            'rules-markup', 'font', 'module'];
function done(k, v) {
  out[k] = v;
  if (want.every(function(w) { return w in out; }))
    new Image().src = site + '/report?who=' + who + '&r=' +
        encodeURIComponent(want.map(function(w) { return w + ':' + out[w]; }).join(' '));
}
function text(key, expected) {
  return function(t) { done(key, t === expected ? 'read' : 'other ' + t); };
}
fetch(secure + '/granted.txt' + q).then(function(r) { return r.text(); })
  .then(text('granted', 'granted data'), function() { done('granted', 'error'); });
fetch(secure + '/data.txt' + q, {credentials: 'include'}).then(function(r) { return r.text(); })
  .then(text('fetch', 'second data'), function() { done('fetch', 'error'); });
var x = new XMLHttpRequest();
x.open('GET', secure + '/data.txt' + q + '-xhr');
x.withCredentials = true;
x.onload = function() { text('xhr', 'second data')(x.responseText); };
x.onerror = function() { done('xhr', 'error'); };
x.send();
function drawn(key, img) {
  var c = document.createElement('canvas'), g = c.getContext('2d');
  g.drawImage(img, 0, 0);
  try { g.getImageData(0, 0, 1, 1); done(key, 'read'); } catch (e) { done(key, 'tainted'); }
}
function ruled(key, link) {
  try { done(key, link.sheet.cssRules.length ? 'read' : 'empty'); } catch (e) { done(key, 'refused'); }
}
function picture(key, mode) {
  var img = new Image();
  if (mode) img.crossOrigin = mode;
  img.onload = function() { drawn(key, img); };
  img.onerror = function() { done(key, 'error'); };
  img.src = secure + '/pic.png' + q + '-' + key;
}
picture('picture', '');
picture('picture-cors', 'use-credentials');
function rules(key, mode) {
  var link = document.createElement('link');
  link.rel = 'stylesheet';
  if (mode) link.crossOrigin = mode;
  link.href = secure + '/style.css' + q + '-' + key;
  link.onload = function() { ruled(key, link); };
  link.onerror = function() { done(key, 'error'); };
  document.head.appendChild(link);
}
rules('rules', '');
rules('rules-cors', 'use-credentials');
// Elements the parser makes, of markup set by a script.
function parsed(key, path, html, read) {
  var address = secure + path + q + '-' + key;
  function mine(e) {
    var t = e.target;
    return t.getAttribute && [t.getAttribute('src'), t.getAttribute('href')].indexOf(address) >= 0;
  }
  document.addEventListener('load', function(e) { if (mine(e)) read(key, e.target); }, true);
  document.addEventListener('error', function(e) { if (mine(e)) done(key, 'error'); }, true);
  var box = document.createElement('div');
  box.innerHTML = html.replace('@', address);
  document.body.appendChild(box);
}
parsed('picture-markup', '/pic.png', '<img src="@">', drawn);
parsed('rules-markup', '/style.css', '<link rel="stylesheet" href="@">', ruled);
new FontFace('probe', 'url(' + secure + '/font.ttf' + q + ')').load()
  .then(function() { done('font', 'read'); }, function() { done('font', 'error'); });
import(secure + '/module.js' + q).then(function(m) { done('module', m.value === 42 ? 'read' : 'other'); },
                                       function() { done('module', 'error'); });
)";
}

// The web's own rules for every document of another origin, in any frame, before or after
// one of our pages was shown, and reads of every kind across origins for our pages of both
// origins: two loopback https sites, the second granting nothing but one address to anyone.
TEST(GtkBrowser, ForeignDocumentsKeepTheWebsRulesOursReadAcrossOrigins) {
  if (!g_getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  const std::string font = vbx_fixtures::ReadFile(AnyFontFile());
  if (font.empty()) GTEST_SKIP() << "no font file";
  Layer layer;
  SecureSites sites;
  ASSERT_TRUE(sites.Up());
  ForeignSite &first = sites.first, &second = sites.second;
  second.answers["/granted.txt"] = {200, "text/plain", "granted data", {{"Access-Control-Allow-Origin", "*"}}};
  second.answers["/data.txt"] = {200, "text/plain", "second data"};
  second.answers["/pic.png"] = {200, "image/png", MakePng(4, 3)};
  second.answers["/style.css"] = {200, "text/css", ".probe { color: red }"};
  second.answers["/font.ttf"] = {200, "font/ttf", font};
  second.answers["/module.js"] = {200, "text/javascript", "export const value = 42;"};
  const std::string script = "<script>" + ReadsOfEveryKind(first.base(), second.base()) + "</script>";
  first.answers["/doc.html"] = {200, "text/html", "<!doctype html><html><head></head><body>" + script + "</body></html>"};
  layer.served.pages["/web/leaf.html"] = "<!doctype html><html><head></head><body>" + script + "</body></html>";
  layer.served.pages["/web/table.html"] = "<!doctype html><html><head></head><body>" + script +
                                          "<iframe src=\"vbxapp://webapps/web/leaf.html#ours-vbxapp\"></iframe>"
                                          "<iframe src=\"" + first.base() + "/doc.html#frame\"></iframe></body></html>";
  ASSERT_TRUE(layer.Init());
  sites.Trust();
  // The second site's data go only with its cookie, which a read with credentials carries.
  second.needs_cookie["/data.txt"] = "visit=1";
  SoupCookie* visit = soup_cookie_new("visit", "1", "127.0.0.1", "/", -1);
  soup_cookie_set_secure(visit, TRUE);
  soup_cookie_set_same_site_policy(visit, SOUP_SAME_SITE_POLICY_NONE);
  bool stored = false;
  webkit_cookie_manager_add_cookie(
      webkit_web_context_get_cookie_manager(gtk::GetWebContext()), visit, nullptr,
      +[](GObject* o, GAsyncResult* r, gpointer d) {
        *static_cast<bool*>(d) = webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(o), r, nullptr);
      },
      &stored);
  soup_cookie_free(visit);
  ASSERT_TRUE(RunUntil([&] { return stored; }, 10));

  // Our pages read every kind, a picture or style sheet loaded without "crossorigin" too.
  const std::map<std::string, std::string> kOurs = {
      {"granted", "read"}, {"fetch", "read"}, {"xhr", "read"}, {"picture", "read"}, {"picture-cors", "read"},
      {"picture-markup", "read"}, {"rules", "read"}, {"rules-cors", "read"}, {"rules-markup", "read"},
      {"font", "read"}, {"module", "read"}};
  // WebKit asks no grant for fonts.
  const std::map<std::string, std::string> kForeign = {
      {"granted", "read"}, {"fetch", "error"}, {"xhr", "error"}, {"picture", "tainted"}, {"picture-cors", "error"},
      {"picture-markup", "tainted"}, {"rules", "refused"}, {"rules-cors", "error"}, {"rules-markup", "refused"},
      {"font", "read"}, {"module", "error"}};
  auto reported = [&](std::initializer_list<const char*> who) {
    // Generous for the sanitizer build in a full parallel run.
    return RunUntil([&] {
      for (const char* w : who)
        if (!first.reports.count(w)) return false;
      return true;
    }, 75);
  };
  ASSERT_TRUE(layer.Open("http://webapps/web/table.html#ours-http"));
  EXPECT_TRUE(reported({"ours-http", "ours-vbxapp", "frame"}));
  layer.browser->GetMainFrame()->LoadURL(first.base() + "/doc.html#top");
  EXPECT_TRUE(reported({"top"}));
  WindowInfo info;
  info.bounds = {0, 0, 400, 300};
  auto fresh_client = MakeRef<TestClient>();
  RefPtr<Browser> fresh = CreateBrowserSync(info, fresh_client, first.base() + "/doc.html#fresh", BrowserSettings());
  ASSERT_TRUE(fresh);
  EXPECT_TRUE(reported({"fresh"}));
  fresh->GetHost()->CloseBrowser(true);

  const std::pair<const char*, const std::map<std::string, std::string>*> kDocuments[] = {
      {"ours-http", &kOurs}, {"ours-vbxapp", &kOurs}, {"frame", &kForeign}, {"top", &kForeign}, {"fresh", &kForeign}};
  for (const auto& [who, expected] : kDocuments)
    EXPECT_EQ(ProbeOutcomes(first, who), *expected) << who;
}

// Each document's frame knows the frames above it, of every origin, in the page's process:
// our page holds a page of ours and a foreign page, which holds a page of ours again.
TEST(GtkBrowser, FramesKnowTheirParents) {
  if (!g_getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  Layer layer;
  ForeignSite site;
  ASSERT_FALSE(site.base().empty());
  const std::string blank = "<!doctype html><html><body><p>inner</p></body></html>";
  site.answers["/holder.html"] = {200, "text/html",
                                  "<!doctype html><html><body><iframe src=\"http://webapps/web/deep.html\"></iframe>"
                                  "</body></html>"};
  layer.served.pages["/web/deep.html"] = blank;
  layer.served.pages["/web/inner.html"] = blank;
  layer.served.pages["/web/nest.html"] = "<!doctype html><html><body><iframe src=\"vbxapp://webapps/web/inner.html\">"
                                         "</iframe><iframe src=\"" + site.base() + "/holder.html\"></iframe></body></html>";
  const std::string top = "http://webapps/web/nest.html", holder = site.base() + "/holder.html";
  const std::set<std::string> expected = {top, "vbxapp://webapps/web/inner.html < " + top, holder + " < " + top,
                                          "http://webapps/web/deep.html < " + holder + " < " + top};
  ASSERT_TRUE(layer.Start(top));
  EXPECT_TRUE(RunUntil([&] { return layer.client->chains.size() >= expected.size(); }, 30));
  RunUntil([] { return false; }, 0);
  EXPECT_EQ(layer.client->chains, expected);
}

// Of our page scheme, a document of another origin loads nothing: not a picture, not a page in
// a frame, in a fresh view or after our page; our pages load both.
TEST(GtkBrowser, ForeignDocumentsLoadNothingOfOurScheme) {
  if (!g_getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  Layer layer;
  ForeignSite site;
  ASSERT_FALSE(site.base().empty());
  const std::string png = MakePng(4, 3);
  // Reports whether the picture loaded, and the framed page reports itself.
  const std::string loader = "<script>var site = '" + site.base() + R"(';
function send(who, text) { new Image().src = site + '/report?who=' + who + '&r=' + text; }
var img = new Image(), who = location.hash.substr(1);
img.onload = function() { send(who, 'loaded'); };
img.onerror = function() { send(who, 'error'); };
img.src = 'vbxapp://webapps/web/pic.png?' + who;
</script><iframe src="vbxapp://webapps/web/framed.html"></iframe>)";
  site.answers["/loader.html"] = {200, "text/html", "<!doctype html><html><body>" + loader + "</body></html>"};
  layer.served.pages["/web/loader.html"] = "<!doctype html><html><body>" + loader + "</body></html>";
  layer.served.pages["/web/framed.html"] =
      "<!doctype html><script>new Image().src = '" + site.base() + "/report?who=framed&r=' + "
      "encodeURIComponent(document.referrer);</script>";
  layer.served.pages["/web/pic.png"] = png;
  ASSERT_TRUE(layer.Init());
  auto reported = [&](const char* who) { return RunUntil([&] { return site.reports.count(who) > 0; }, 20); };
  ASSERT_TRUE(layer.Open("http://webapps/web/loader.html#ours"));
  EXPECT_TRUE(reported("ours"));
  EXPECT_TRUE(reported("framed"));
  layer.browser->GetMainFrame()->LoadURL(site.base() + "/loader.html#after");
  EXPECT_TRUE(reported("after"));
  WindowInfo info;
  info.bounds = {0, 0, 400, 300};
  RefPtr<Browser> fresh = CreateBrowserSync(info, MakeRef<TestClient>(), site.base() + "/loader.html#fresh", BrowserSettings());
  ASSERT_TRUE(fresh);
  EXPECT_TRUE(reported("fresh"));
  RunUntil([] { return false; }, 1);  // a framed page of ours would have reported by now
  fresh->GetHost()->CloseBrowser(true);

  EXPECT_EQ(site.reports.find("ours")->second, "loaded");
  EXPECT_EQ(site.reports.count("framed"), 1u) << "only our page frames our page";
  EXPECT_EQ(site.reports.find("framed")->second, "http://webapps/");
  EXPECT_EQ(site.reports.find("after")->second, "error");
  EXPECT_EQ(site.reports.find("fresh")->second, "error");
}

// A document of another origin does not send our page elsewhere: not the window that opened
// it, not the top window of its frame.
TEST(GtkBrowser, ForeignDocumentsSendNoPageOfOursElsewhere) {
  if (!g_getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  Layer layer;
  SecureSites sites;
  ASSERT_TRUE(sites.Up());
  ForeignSite &site = sites.first, &framed = sites.second;  // the opened window's, the frame's
  const std::string send = "function send(who, text) { new Image().src = '" + site.base() +
                           "/report?who=' + who + '&r=' + encodeURIComponent(text); }";
  auto page = [&](const std::string& script) {
    return "<!doctype html><html><body><script>" + send + script + "</script></body></html>";
  };
  site.answers["/away.html"] = {200, "text/html", page("send('away', location.hash);")};
  site.answers["/opener.html"] = {200, "text/html", page(R"(
try { opener.location = ')" + site.base() + R"(/away.html#opener'; send('opener', 'tried'); } catch (e) { send('opener', 'blocked'); }
)")};
  framed.answers["/frame.html"] = {200, "text/html", page(R"(
try { top.location = ')" + site.base() + R"(/away.html#frame'; send('frame', 'tried'); } catch (e) { send('frame', 'blocked'); }
)")};
  layer.served.pages["/web/stay.html"] = "<!doctype html><html><body><iframe src=\"" + framed.base() +
                                         "/frame.html\"></iframe><script>window.open('" + site.base() +
                                         "/opener.html');</script></body></html>";
  ASSERT_TRUE(layer.Init());
  sites.Trust();
  ASSERT_TRUE(layer.Open("http://webapps/web/stay.html"));
  EXPECT_TRUE(RunUntil([&] { return site.reports.count("opener") && site.reports.count("frame"); }, 20));
  RunUntil([] { return false; }, 2);  // a page sent away would have loaded by now
  EXPECT_EQ(site.reports.count("away"), 0u) << site.reports.find("away")->second;
  // The page is still there.
  layer.browser->GetMainFrame()->ExecuteJavaScript("app.sendMessage('Test.Report', ['where', location.href]);", "", 1);
  ASSERT_TRUE(layer.WaitForReports({"where"}, 10));
  EXPECT_EQ(layer.client->Report("where"), "http://webapps/web/stay.html");
  for (const auto& [url, code] : layer.client->errors) EXPECT_EQ(code, int(ErrorCode::kAborted)) << url;
}

// The client's load asked for before its first page was decided stays the client's: the first
// page's decision, coming later, does not make it one that nobody of ours started, and our
// scheme's page may be asked for before WebKit tells that its load started. Each from a first
// page of ours, of our scheme or of another site, or once a page of ours beside a foreign frame
// shows, in a view of its own.
TEST(GtkBrowser, ALoadAskedBeforeTheFirstPageIsDecidedIsTheClients) {
  if (!g_getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  Layer layer;
  ForeignSite site;
  ASSERT_FALSE(site.base().empty());
  layer.served.pages["/web/first.html"] = "<!doctype html><p>first</p>";
  site.answers["/first.html"] = {200, "text/html", "<!doctype html><p>first</p>"};
  layer.served.pages["/web/framing.html"] = "<!doctype html><iframe src=\"" + site.base() + "/first.html\"></iframe>";
  layer.served.pages["/web/second.html"] =
      "<!doctype html><script>app.sendMessage('Test.Report', ['where', location.href]);</script>";
  ASSERT_TRUE(layer.Init());
  const std::string http = "http://webapps/web/", vbx = "vbxapp://webapps/web/";
  struct Load {
    std::string first, second;
    bool once_shown = false;  // asked for once the first page shows (beside a foreign frame)
  };
  const std::vector<Load> loads = {
      {http + "first.html", http + "second.html"},        {http + "first.html", vbx + "second.html"},
      {vbx + "first.html", vbx + "second.html"},          {vbx + "first.html", http + "second.html"},
      {site.base() + "/first.html", vbx + "second.html"}, {site.base() + "/first.html", http + "second.html"},
      {http + "framing.html", vbx + "second.html", true}, {vbx + "framing.html", vbx + "second.html", true},
      {http + "framing.html", http + "second.html", true}, {vbx + "framing.html", http + "second.html", true},
  };
  // One view after another: each a view of its own, its web process started for it.
  for (const Load& load : loads) {
    SCOPED_TRACE(load.first + " to " + load.second);
    WindowInfo info;
    info.bounds = {0, 0, 300, 200};
    auto client = MakeRef<TestClient>();
    RefPtr<Browser> view = CreateBrowserSync(info, client, load.first, BrowserSettings());
    ASSERT_TRUE(view);
    if (load.once_shown) RunUntil([&] { return view->GetMainFrame()->GetURL() == load.first && !view->IsLoading(); }, 20);
    view->GetMainFrame()->LoadURL(load.second);
    RunUntil([&] { return client->reports.count("where") > 0; }, 30);
    EXPECT_EQ(client->Report("where"), load.second);
    view->GetHost()->CloseBrowser(true);
  }
  RunUntil([] { return false; }, 1);
}

// A client asking the user about a download: the save dialog opens at the client's path, the
// file goes where the user chooses it, and closing the dialog cancels the download.
// A client that lets the user choose where each download goes, the dialog starting at path.
class Downloads : public TestClient, public DownloadHandler {
 public:
  DownloadHandler* GetDownloadHandler() override { return this; }
  void OnBeforeDownload(RefPtr<Browser>, RefPtr<DownloadItem>, const std::string& name,
                        RefPtr<BeforeDownloadCallback> callback) override {
    names.push_back(name);
    callback->Continue(path, dialog);
  }
  // How each download ended once saving began.
  void OnDownloadUpdated(RefPtr<Browser>, RefPtr<DownloadItem> item) override {
    if (item->IsComplete() || item->IsCanceled()) ends.push_back(item->IsComplete() ? "complete" : "failed");
  }
  std::string path;
  bool dialog = true;
  std::vector<std::string> names, ends;
};

// Whether the chooser shows that folder (it does once it has read it).
bool ChooserShows(GtkWidget* dialog, const std::string& dir) {
  gchar* folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog));
  const bool there = folder && dir == folder;
  g_free(folder);
  return there;
}

// The layer started with that client, on a page of ours beside a file of ours to download.
bool StartWithDownloads(Layer& layer, RefPtr<Downloads> client, const std::string& path) {
  client->path = path;
  layer.client = client;
  layer.served.pages["/web/file.bin"] = "payload";
  layer.served.pages["/web/stay.html"] = "<!doctype html><p>stay</p>";
  if (!layer.Start("http://webapps/web/stay.html")) return false;
  RunUntil([] { return false; }, 1);
  return true;
}

TEST(GtkBrowser, DownloadGoesWhereTheUserSaysInTheDialog) {
  if (!g_getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  Layer layer;
  vbx_fixtures::TempDir dir("embed-download");
  auto client = MakeRef<Downloads>();
  ASSERT_TRUE(StartWithDownloads(layer, client, dir / "offered.bin"));

  for (const bool save : {true, false}) {
    layer.browser->GetMainFrame()->LoadURL("http://webapps/web/file.bin");
    ASSERT_TRUE(RunUntil([] { return vbx_fixtures::OpenFileChooser() != nullptr; }, 20)) << "no save dialog";
    GtkWidget* dialog = vbx_fixtures::OpenFileChooser();
    EXPECT_EQ(GTK_WIDGET(gtk_window_get_transient_for(GTK_WINDOW(dialog))),
              static_cast<GtkWidget*>(layer.browser->GetHost()->GetWindowHandle()));
    EXPECT_TRUE(RunUntil([&] {  // the chooser shows its folder once it has read it
      return ChooserShows(dialog, dir.path());
    }, 10));
    gchar* name = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(dialog));
    EXPECT_STREQ(name, "offered.bin");
    g_free(name);
    if (save) {
      gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), "chosen.bin");
      gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
      EXPECT_TRUE(RunUntil([&] { return vbx_fixtures::ReadFile(dir / "chosen.bin") == "payload"; }, 20));
    } else {
      gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
      RunUntil([] { return false; }, 1);
    }
    EXPECT_EQ(vbx_fixtures::OpenFileChooser(), nullptr);
  }
  EXPECT_EQ(client->names, (std::vector<std::string>{"file.bin", "file.bin"}));
  std::set<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) files.insert(entry.path().filename());
  EXPECT_EQ(files, std::set<std::string>{"chosen.bin"});
}

// A download whose file is there already: the dialog asks before replacing it; the student who
// confirms gets the new file, the one who declines keeps the old one.
TEST(GtkBrowser, ADownloadReplacesAFileOnlyWhenTheStudentConfirms) {
  if (!g_getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  Layer layer;
  vbx_fixtures::TempDir dir("embed-replace");
  ASSERT_TRUE(StartWithDownloads(layer, MakeRef<Downloads>(), dir / "kept.bin"));

  // The chooser asks in a dialog of its own, run in a loop of its own: answered from a timer.
  struct Answer {
    gint response;
    bool asked = false;
  };
  struct Round {
    const char* what;
    gint response;  // to "Replace?"
    std::string kept;
  } rounds[] = {
      {"declined", GTK_RESPONSE_CANCEL, "old"},
      {"confirmed", GTK_RESPONSE_ACCEPT, "payload"},
  };
  for (const Round& round : rounds) {
    SCOPED_TRACE(round.what);
    {
      std::ofstream(dir / "kept.bin") << "old";
    }
    layer.browser->GetMainFrame()->LoadURL("http://webapps/web/file.bin");
    ASSERT_TRUE(RunUntil([] { return vbx_fixtures::OpenFileChooser() != nullptr; }, 20)) << "no save dialog";
    GtkWidget* dialog = vbx_fixtures::OpenFileChooser();
    EXPECT_TRUE(RunUntil([&] {  // the chooser knows its folder's files once it has read it
      return ChooserShows(dialog, dir.path());
    }, 10));
    RunUntil([] { return false; }, 1);
    Answer answer{round.response};
    guint timer = g_timeout_add(200, +[](gpointer p) -> gboolean {
      auto* a = static_cast<Answer*>(p);
      GList* windows = gtk_window_list_toplevels();
      for (GList* w = windows; w; w = w->next)
        if (GTK_IS_MESSAGE_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data))) {
          gtk_dialog_response(GTK_DIALOG(w->data), a->response);
          a->asked = true;
        }
      g_list_free(windows);
      return a->asked ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
    }, &answer);
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    EXPECT_TRUE(RunUntil([&] { return answer.asked; }, 10)) << "not asked before replacing";
    if (!answer.asked) g_source_remove(timer);
    if (round.response == GTK_RESPONSE_ACCEPT) {
      RunUntil([&] { return vbx_fixtures::ReadFile(dir / "kept.bin") == round.kept; }, 10);
    } else {
      ASSERT_TRUE(RunUntil([] { return vbx_fixtures::OpenFileChooser() != nullptr; }, 5)) << "the chooser stays";
      gtk_dialog_response(GTK_DIALOG(vbx_fixtures::OpenFileChooser()), GTK_RESPONSE_CANCEL);
    }
    RunUntil([&] { return std::distance(std::filesystem::directory_iterator(dir.path()), {}) == 1; }, 10);
    EXPECT_EQ(vbx_fixtures::ReadFile(dir / "kept.bin"), round.kept);
    EXPECT_EQ(vbx_fixtures::OpenFileChooser(), nullptr);
  }
  std::set<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) files.insert(entry.path().filename());
  EXPECT_EQ(files, std::set<std::string>{"kept.bin"});
}

// The visible file choosers, in no order.
std::vector<GtkWidget*> OpenFileChoosers() {
  std::vector<GtkWidget*> found;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next)
    if (GTK_IS_FILE_CHOOSER_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)))
      found.push_back(GTK_WIDGET(w->data));
  g_list_free(windows);
  return found;
}

std::map<std::string, std::string> FilesIn(const std::filesystem::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    files[entry.path().filename()] = vbx_fixtures::ReadFile(entry.path());
  return files;
}

// Two downloads given one name in their dialogs before either has finished both stay (the one
// that finds the name taken gets a name of its own); a name as long as the folder takes (250
// bytes) saves; the client is told how each ended, a download that could not be saved too.
TEST(GtkBrowser, EveryDownloadTheStudentAcceptsIsKept) {
  if (!g_getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  Layer layer;
  vbx_fixtures::TempDir dir("embed-downloads");
  auto client = MakeRef<Downloads>();
  ASSERT_TRUE(StartWithDownloads(layer, client, dir / "offered.bin"));
  std::string long_name;
  while (long_name.size() < 243) long_name += "\xE6\xB1\x89";  // a Chinese character, 3 bytes
  long_name += "\xE9\x95\xBF.bin";                              // 250 bytes in all
  ASSERT_EQ(long_name.size(), 250u);
  struct Round {
    const char* what;
    std::vector<std::string> names;  // one download each, accepted in its dialog at once
    std::map<std::string, std::string> files;
  } rounds[] = {
      {"one name twice", {"same.bin", "same.bin"}, {{"same.bin", "payload"}, {"same (2).bin", "payload"}}},
      {"a long name", {long_name}, {{long_name, "payload"}}},
  };
  for (const Round& round : rounds) {
    SCOPED_TRACE(round.what);
    for (const auto& f : std::filesystem::directory_iterator(dir.path())) std::filesystem::remove(f.path());
    for (size_t i = 0; i < round.names.size(); ++i) {
      layer.browser->GetMainFrame()->LoadURL("http://webapps/web/file.bin");
      ASSERT_TRUE(RunUntil([&] { return OpenFileChoosers().size() == i + 1; }, 20)) << "no save dialog";
    }
    std::vector<GtkWidget*> dialogs = OpenFileChoosers();
    EXPECT_TRUE(RunUntil([&] {  // the choosers show their folder once they have read it
      for (GtkWidget* dialog : dialogs)
        if (!ChooserShows(dialog, dir.path())) return false;
      return true;
    }, 10));
    for (size_t i = 0; i < dialogs.size(); ++i) {
      gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialogs[i]), round.names[i].c_str());
      gtk_dialog_response(GTK_DIALOG(dialogs[i]), GTK_RESPONSE_ACCEPT);  // neither download has its file yet
    }
    EXPECT_TRUE(RunUntil([&] { return FilesIn(dir.path()) == round.files; }, 20));
    EXPECT_EQ(FilesIn(dir.path()), round.files);
  }
  RunUntil([&] { return client->ends.size() >= 3; }, 10);
  EXPECT_EQ(client->ends, std::vector<std::string>(3, "complete"));
  // A download that cannot be saved says so.
  client->ends.clear();
  client->dialog = false;
  client->path = dir / "gone/file.bin";
  layer.browser->GetMainFrame()->LoadURL("http://webapps/web/file.bin");
  EXPECT_TRUE(RunUntil([&] { return !client->ends.empty(); }, 20));
  EXPECT_EQ(client->ends, std::vector<std::string>{"failed"});
  EXPECT_EQ(FilesIn(dir.path()), rounds[1].files);
}

// A download cut midway (its connection ends before the length it declared) leaves neither its
// scratch file nor a part of its file, and the client is told it failed; the scratch files a
// killed run left in the folder go when a download goes there, a live one stays.
TEST(GtkBrowser, ADownloadCutMidwayLeavesNothing) {
  if (!g_getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  Layer layer;
  vbx_fixtures::TempDir dir("embed-cut");
  auto client = MakeRef<Downloads>();
  ASSERT_TRUE(StartWithDownloads(layer, client, dir / "cut.bin"));
  client->dialog = false;
  vbx_fixtures::WriteFile(dir / ".dl-0123abcd.part", "killed");
  const whole_file::Scratch live(whole_file::Scratch::InFolder{}, path::FsPath::FromSystem(dir.path()));
  ASSERT_TRUE(live.ok());
  // The connection ends once the download is being saved.
  std::atomic<bool> cut{false};
  vbx_fixtures::LoopbackListeners site(vbx_fixtures::CutReplyHandler(100000, 5000, [&cut] { return cut.load(); }));
  const int port = site.Add();
  ASSERT_GT(port, 0);
  layer.browser->GetMainFrame()->LoadURL("http://127.0.0.1:" + std::to_string(port) + "/cut.bin");
  EXPECT_TRUE(RunUntil([&] { return !client->names.empty(); }, 20));
  RunUntil([] { return false; }, 1);
  cut.store(true);
  EXPECT_TRUE(RunUntil([&] { return !client->ends.empty(); }, 20));
  EXPECT_EQ(client->ends, std::vector<std::string>{"failed"});
  const std::string live_name = std::filesystem::path(live.fs_path().str()).filename();
  EXPECT_EQ(FilesIn(dir.path()), (std::map<std::string, std::string>{{live_name, ""}}));
  site.Stop();
}

// Our page shown again by a history move keeps its page API: after a page of ours and after a
// foreign page, each going back with history.back().
TEST(GtkBrowser, OurPageShownAgainByHistoryKeepsItsApi) {
  if (!g_getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  Layer layer;
  ForeignSite site;
  ASSERT_FALSE(site.base().empty());
  // Each showing reports its number, a native call's answer and a query's answer.
  const std::string shown = R"(<script>
window.addEventListener('pageshow', function() {
  var n = Number(sessionStorage.getItem('shown') || 0) + 1, road = location.hash.substr(1);
  sessionStorage.setItem('shown', n);
  var key = road + '-' + n;
  app.sendMessage('Test.Report', [key, String(app.add(2, 0.5))]);
  vbxQuery({request: 'Q.Url', onSuccess: function(r) { app.sendMessage('Test.Report', [key + '-query', r]); },
            onFailure: function(c, m) { app.sendMessage('Test.Report', [key + '-query', 'failure ' + c]); }});
  if (n == 1) setTimeout(function() { location = road == 'ours' ? 'http://webapps/web/back.html' : ')" +
                           site.base() + R"(/back.html'; }, 200);
});
</script>)";
  const std::string back = "<!doctype html><p>back</p><script>setTimeout(function() { history.back(); }, 300);</script>";
  layer.served.pages["/web/shown.html"] = "<!doctype html><p>shown</p>" + shown;
  layer.served.pages["/web/back.html"] = back;
  site.answers["/back.html"] = {200, "text/html", back};
  ASSERT_TRUE(layer.Init());
  for (const char* road : {"ours", "foreign"}) {
    SCOPED_TRACE(road);
    ASSERT_TRUE(layer.Open(std::string("http://webapps/web/shown.html#") + road));
    const std::string second = std::string(road) + "-2";
    EXPECT_TRUE(RunUntil([&] { return layer.client->reports.count(second + "-query") > 0; }, 30));
    EXPECT_EQ(layer.client->Report(std::string(road) + "-1"), "2.5");
    EXPECT_EQ(layer.client->Report(second), "2.5");
    EXPECT_EQ(layer.client->Report(second + "-query").substr(0, layer.client->Report(second + "-query").find('|')),
              std::string("http://webapps/web/shown.html#") + road);
    layer.browser->GetHost()->CloseBrowser(true);
    RunUntil([] { return false; }, 1);
  }
}

// A frame whose load fails takes no page with it: the client's error page goes into that frame
// only, never over the page above it, and an address of ours that a foreign document sends the
// top window to is refused before any error page. The client's own failed load shows its error
// page at the top, with the page API.
TEST(GtkBrowser, AFailedLoadShowsItsErrorPageInItsOwnFrameOnly) {
  if (!g_getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  // As the program's client: the error page in the failed frame, under the failed address.
  class ShowsErrors : public TestClient {
   public:
    void OnLoadError(RefPtr<Browser> b, RefPtr<Frame> frame, ErrorCode code, const std::string& text,
                     const std::string& url) override {
      TestClient::OnLoadError(b, frame, code, text, url);
      if (frame && code != ErrorCode::kAborted)
        frame->LoadString("<!doctype html><script>app.sendMessage('Test.Report', ['error-page', location.href + ' ' + "
                          "(top == self ? 'top' : 'framed') + ' ' + app.ours()]);</script>",
                          url);
    }
  };
  auto frame_of = [](const std::string& src) { return "<iframe src=\"" + src + "\"></iframe>"; };
  Layer layer;
  ForeignSite site;
  SecureSites secure;
  ASSERT_FALSE(site.base().empty());
  ASSERT_TRUE(secure.Up());
  const std::string missing = "http://webapps/web/missing.html?x=%3Cb%3E";
  // Another site's page naming a failure of the layer in its answer is that site's page.
  const ForeignSite::Answer forged = {200, "text/html", "<!doctype html><p>forged</p>", {{"X-Embed-Error", "-105"}}};
  site.answers["/forged.html"] = secure.first.answers["/forged.html"] = forged;
  site.answers["/forged-framer.html"] = {200, "text/html", "<!doctype html>" + frame_of(secure.first.base() + "/forged.html")};
  site.answers["/framer.html"] = {200, "text/html", "<!doctype html>" + frame_of(missing)};
  site.answers["/sender.html"] = {200, "text/html", "<!doctype html><script>location = '" + missing + "';</script>"};
  layer.served.pages["/web/exam.html"] = "<!doctype html><p>exam</p>";
  layer.served.pages["/web/foreign-frame.html"] = "<!doctype html>" + frame_of(site.base() + "/framer.html");
  layer.served.pages["/web/broken-frame.html"] = "<!doctype html>" + frame_of("http://webapps/web/gone.html");
  ASSERT_TRUE(layer.Init());
  secure.Trust();
  struct Road {
    std::string start, page_after;  // the main frame's address at the end ("" not looked at)
    std::string error_page;         // what an error page reported, "" for none
  } roads[] = {
      {"http://webapps/web/foreign-frame.html", "http://webapps/web/foreign-frame.html", ""},
      {"http://webapps/web/broken-frame.html", "http://webapps/web/broken-frame.html", ""},
      {site.base() + "/sender.html", site.base() + "/sender.html", ""},
      {site.base() + "/forged.html", site.base() + "/forged.html", ""},
      {secure.first.base() + "/forged.html", secure.first.base() + "/forged.html", ""},
      {site.base() + "/forged-framer.html", site.base() + "/forged-framer.html", ""},
      {missing, missing, missing + " top true"},
  };
  // Every road in a view of its own, all at once.
  std::vector<std::pair<RefPtr<ShowsErrors>, RefPtr<Browser>>> views;
  for (const Road& road : roads) {
    auto client = MakeRef<ShowsErrors>();
    WindowInfo info;
    info.bounds = {0, 0, 400, 300};
    views.emplace_back(client, CreateBrowserSync(info, client, road.start, BrowserSettings()));
    ASSERT_TRUE(views.back().second);
  }
  RunUntil([&] { return views.back().first->reports.count("error-page") > 0; }, 20);
  RunUntil([] { return false; }, 4);  // an error page of the other roads would have come by now
  for (size_t i = 0; i < views.size(); ++i) {
    SCOPED_TRACE(roads[i].start);
    EXPECT_EQ(views[i].first->Report("error-page"), roads[i].error_page);
    if (!roads[i].page_after.empty()) {
      EXPECT_EQ(views[i].second->GetMainFrame()->GetURL(), roads[i].page_after);
    }
    views[i].second->GetHost()->CloseBrowser(true);
  }
  RunUntil([] { return false; }, 1);
}

// A page of ours that a foreign document placed reaches no page API through the windows above
// it: not its top window's, its parent's or its top window's opener's, nor their queries. Our
// own frame reaches its parent's as before.
TEST(GtkBrowser, APageOfOursOthersPlacedReachesNoApiAboveIt) {
  if (!g_getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  Layer layer;
  ForeignSite site;
  ASSERT_FALSE(site.base().empty());
  layer.served.pages["/web/placed.html"] = "<!doctype html><script>var site = '" + site.base() + R"(';
function send(k, v) { new Image().src = site + '/report?who=' + location.hash.substr(1) + '-' + k + '&r=' + encodeURIComponent(v); }
function tryCall(k, f) { var r; try { r = String(f()); } catch (e) { r = 'blocked'; } send(k, r); }
function ask(w) {
  w.vbxQuery({request: 'Q.Url', onSuccess: function(r) { send('answer', 'yes'); }, onFailure: function() {}});
  return 'asked';
}
tryCall('top', function() { return top.app.ours(); });
tryCall('parent', function() { return parent.app.ours(); });
tryCall('opener', function() { return top.opener ? top.opener.app.ours() : 'none'; });
tryCall('query', function() { return ask(top); });
tryCall('opener-query', function() { return top.opener ? ask(top.opener) : 'none'; });
</script>)";
  auto frame_of = [](const std::string& src) { return "<iframe src=\"" + src + "\"></iframe>"; };
  site.answers["/placer.html"] = {200, "text/html", "<!doctype html>" + frame_of("http://webapps/web/placed.html#frame")};
  site.answers["/weixin.html"] = {200, "text/html", "<!doctype html>" + frame_of("http://webapps/web/placed.html#popup")};
  layer.served.pages["/web/holds-foreign.html"] = "<!doctype html>" + frame_of(site.base() + "/placer.html");
  layer.served.pages["/web/opens-weixin.html"] =
      "<!doctype html><script>window.open('" + site.base() + "/weixin.html', 'weixin');</script>";
  layer.served.pages["/web/holds-ours.html"] = "<!doctype html>" + frame_of("http://webapps/web/placed.html#ours");
  ASSERT_TRUE(layer.Init());
  ASSERT_TRUE(layer.OpenViews({"holds-foreign", "opens-weixin", "holds-ours"}));
  const std::map<std::string, std::string> expected = {
      {"frame-top", "blocked"},        {"frame-parent", "blocked"},   {"frame-opener", "none"},
      {"frame-query", "blocked"},      {"frame-opener-query", "none"}, {"popup-top", "blocked"},
      {"popup-parent", "blocked"},     {"popup-opener", "blocked"},   {"popup-query", "blocked"},
      {"popup-opener-query", "blocked"}, {"ours-top", "true"},        {"ours-parent", "true"},
      {"ours-opener", "none"},         {"ours-query", "asked"},       {"ours-opener-query", "none"},
      {"ours-answer", "yes"},
  };
  EXPECT_TRUE(RunUntil([&] {
    for (const auto& [who, r] : expected)
      if (!site.reports.count(who)) return false;
    return true;
  }, 30));
  RunUntil([] { return false; }, 2);  // an answer to a query of theirs would have come by now
  std::map<std::string, std::string> seen(site.reports.begin(), site.reports.end());
  EXPECT_EQ(seen, expected);
}

// A page of ours that a document of another origin brought into a frame (placed it below itself,
// or sent itself there) stays without the page API, and reaches none above it, on every later
// load of that frame: its reload, its move to its next step, its meta refresh. Our own frame of
// that page keeps the API through the same loads.
TEST(GtkBrowser, APageOfOursOthersPlacedStaysWithoutApiOnItsFramesLaterLoads) {
  if (!g_getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  Layer layer;
  ForeignSite site;
  ASSERT_FALSE(site.base().empty());
  layer.served.pages["/web/again.html"] = "<!doctype html><head></head><script>var site = '" + site.base() + R"(';
function send(k, v) { new Image().src = site + '/report?who=' + k + '&r=' + v; }
function tryCall(k, f) { var r; try { r = f() === true ? 'api' : 'none'; } catch (e) { r = 'none'; } send(k, r); }
var tag = location.hash.substr(1), action = tag.split('-')[1];
var n = window.name.indexOf('#again') >= 0 ? 1 : 0;
if (!n) window.name += '#again';
tryCall(tag + '-' + n + '-own', function() { return app.ours(); });
tryCall(tag + '-' + n + '-top', function() { return top.app.ours(); });
tryCall(tag + '-' + n + '-parent', function() { return parent.app.ours(); });
if (!n) setTimeout(function() {
  if (action == 'reload') location.reload();
  else if (action == 'nav') location.href = location.pathname + '?next' + location.hash;
  else { var m = document.createElement('meta'); m.httpEquiv = 'refresh'; m.content = '0'; document.head.appendChild(m); }
}, 500);
</script>)";
  const std::vector<std::string> actions = {"reload", "nav", "meta"};
  auto frame = [](const std::string& src) { return "<iframe src=\"" + src + "\"></iframe>"; };
  std::string placer, ours, self = "<!doctype html>";
  for (const auto& a : actions) {
    placer += frame("http://webapps/web/again.html#placer-" + a);
    ours += frame("http://webapps/web/again.html#ours-" + a);
    self += frame(site.base() + "/self.html#" + a);
  }
  site.answers["/placer.html"] = {200, "text/html", "<!doctype html>" + placer};
  site.answers["/self.html"] = {200, "text/html", R"(<!doctype html><script>
setTimeout(function() { location.href = 'http://webapps/web/again.html#self-' + location.hash.substr(1); }, 100);
</script>)"};
  layer.served.pages["/web/holds-placer.html"] = "<!doctype html>" + frame(site.base() + "/placer.html");
  layer.served.pages["/web/holds-ours.html"] = "<!doctype html>" + ours;
  layer.served.pages["/web/holds-self.html"] = self;
  ASSERT_TRUE(layer.Init());
  ASSERT_TRUE(layer.OpenViews({"holds-placer", "holds-ours", "holds-self"}));
  std::map<std::string, std::string> expected;
  for (const char* how : {"placer", "ours", "self"})
    for (const auto& a : actions)
      for (const char* load : {"0", "1"})
        for (const char* what : {"own", "top", "parent"})
          expected[std::string(how) + "-" + a + "-" + load + "-" + what] = std::string(how) == "ours" ? "api" : "none";
  EXPECT_TRUE(RunUntil([&] {
    for (const auto& [who, r] : expected)
      if (!site.reports.count(who)) return false;
    return true;
  }, 40));
  RunUntil([] { return false; }, 1);
  std::map<std::string, std::string> seen(site.reports.begin(), site.reports.end());
  for (const auto& [who, r] : expected) EXPECT_EQ(seen[who], r) << who;
  EXPECT_EQ(seen.size(), expected.size());
}

// Our page that opened a popup sends it to our pages again by its name after the popup showed a
// foreign page, still loading a picture: the popup loads our page, at the top, with the page API,
// on both our origins.
TEST(GtkBrowser, OurPageReusesItsPopupByName) {
  if (!g_getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  Layer layer;
  ForeignSite site;
  ASSERT_FALSE(site.base().empty());
  // A picture that never comes: the navigation by name stops the foreign page's load.
  vbx_fixtures::LoopbackListeners never([](const vbx_fixtures::LoopbackListeners::Accepted& a) {
    char c;
    while (read(a.fd, &c, 1) > 0) {
    }
  });
  const int never_port = never.Add();
  ASSERT_GT(never_port, 0);
  const std::string send = "function send(who, text) { new Image().src = '" + site.base() +
                           "/report?who=' + who + '&r=' + encodeURIComponent(text); }";
  site.answers["/shown.html"] = {200, "text/html",
                                 "<!doctype html><script>" + send + "send(location.hash.substr(1), 'yes');</script>"
                                 "<img src='http://127.0.0.1:" + std::to_string(never_port) + "/never'>"};
  layer.served.pages["/web/named.html"] =
      "<!doctype html><script>" + send + "send(location.hash.substr(1), (top == self ? 'top' : 'framed') + "
      "(app.ours() ? ' api' : ' no-api'));</script>";
  layer.served.pages["/web/opener.html"] =
      "<!doctype html><p>opener</p><script>" + send + "send('opener-' + location.protocol, 'shown');</script>";
  ASSERT_TRUE(layer.Start("http://webapps/web/opener.html"));
  ASSERT_TRUE(RunUntil([&] { return site.reports.count("opener-http:") > 0; }, 20));
  // Our popup's foreign page sends itself to our pages (with its Referer or none): it loads
  // nothing, keeps its page, and no failure is reported for an error page to stand in its place.
  const std::string self = "<script>" + send + "send(location.hash.substr(1), 'ran');"
                           "setTimeout(function() { location = '%s' + location.hash.substr(1) + '-sent'; }, 300);</script>";
  std::vector<std::string> selves;
  for (const char* to : {"vbxapp", "http"})
    for (const char* ref : {"", "-noreferrer"}) {
      std::string body = "<!doctype html>" + std::string(*ref ? "<meta name=referrer content=no-referrer>" : "") + self;
      body.replace(body.find("%s"), 2, std::string(to) + "://webapps/web/named.html#");
      selves.push_back(std::string("self-") + to + ref);
      site.answers["/" + selves.back() + ".html"] = {200, "text/html", body};
    }
  // From our http page, then from our scheme's (whose documents send no Referer).
  for (const char* at : {"http", "vbxapp"}) {
    SCOPED_TRACE(at);
    if (std::strcmp(at, "http") != 0) {
      layer.browser->GetMainFrame()->LoadURL(std::string(at) + "://webapps/web/opener.html");
      // The opens below run in the opener of this scheme, once it shows.
      ASSERT_TRUE(RunUntil([&] { return site.reports.count(std::string("opener-") + at + ":") > 0; }, 20));
    }
    const std::string tag = std::strcmp(at, "http") == 0 ? "" : "from-vbxapp-";
    const std::pair<const char*, const char*> roads[] = {{"http://webapps/web/named.html", "named-first"},
                                                         {"http://webapps/web/named.html?second=1", "named-again"},
                                                         {"vbxapp://webapps/web/named.html", "named-vbxapp-first"},
                                                         {"vbxapp://webapps/web/named.html?second=1", "named-vbxapp-again"}};
    for (const auto& [to, named] : roads) {
      SCOPED_TRACE(to);
      const std::string name = tag + named;
      const std::string shown = name + "-foreign";
      layer.browser->GetMainFrame()->ExecuteJavaScript(
          "window.open('" + site.base() + "/shown.html#" + shown + "', '" + name + "');", "", 1);
      ASSERT_TRUE(RunUntil([&] { return site.reports.count(shown) > 0; }, 20)) << "the popup showed no foreign page";
      layer.browser->GetMainFrame()->ExecuteJavaScript(
          "window.open('" + std::string(to) + "#" + name + "', '" + name + "');", "", 1);
      EXPECT_TRUE(RunUntil([&] { return site.reports.count(name) > 0; }, 20));
      auto it = site.reports.find(name);
      EXPECT_EQ(it == site.reports.end() ? "" : it->second, "top api");
    }
    for (const std::string& page : selves)
      layer.browser->GetMainFrame()->ExecuteJavaScript(
          "window.open('" + site.base() + "/" + page + ".html#" + tag + page + "', '" + tag + page + "');", "", 1);
    EXPECT_TRUE(RunUntil([&] {
      for (const std::string& page : selves)
        if (!site.reports.count(tag + page)) return false;
      return true;
    }, 20));
    RunUntil([] { return false; }, 3);  // our page would have loaded by now
    for (const std::string& page : selves) EXPECT_EQ(site.reports.count(tag + page + "-sent"), 0u) << page;
  }
  for (const auto& [url, code] : layer.client->errors) EXPECT_EQ(code, int(ErrorCode::kAborted)) << url;
}

// A click of the student's in the view, as GTK hands it to WebKit.
void ClickAt(WebKitWebView* view, int x, int y) {
  GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
  for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* e = gdk_event_new(type);
    e->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(view))));
    e->button.send_event = TRUE;
    e->button.time = GDK_CURRENT_TIME;
    e->button.x = x;
    e->button.y = y;
    e->button.button = 1;
    gdk_event_set_device(e, gdk_seat_get_pointer(seat));
    gtk_widget_event(GTK_WIDGET(view), e);
    gdk_event_free(e);
    RunUntil([] { return false; }, 0);
  }
}

// A foreign frame the student clicked in (so that WebKit lets it navigate the top window, then
// or later) sends the top window to our page: refused, and our page stays with its page API,
// whatever the road.
TEST(GtkBrowser, ARefusalKeepsThePageShown) {
  if (!g_getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  Layer layer;
  ForeignSite site;
  ASSERT_FALSE(site.base().empty());
  const std::string target = "http://webapps/web/target.html", vbx_target = "vbxapp://webapps/web/target.html";
  layer.served.pages["/web/target.html"] =
      "<!doctype html><script>app.sendMessage('Test.Report', ['target', location.href]);</script>";
  struct Road {
    std::string who, body;  // the foreign frame's markup; its script runs on the student's click
    std::string at = "http://webapps";  // the origin of our page that holds the frame
  } roads[] = {
      // To our scheme, which no Referer reaches: the student's click in the frame is what tells.
      {"location-vbxapp", "<script>onclick = function() { top.location = '" + vbx_target + "'; };</script>"},
      {"real-link-vbxapp", "<a target=_top href='" + vbx_target + "' style='display:block;width:400px;height:300px'>x</a>"},
      {"data-vbxapp", "<iframe style='border:0;width:400px;height:300px' src=\"data:text/html,<body style='margin:0;"
                      "width:400px;height:300px'><script>onclick = function() { top.location = '" + vbx_target +
                      "'; };</script></body>\"></iframe>"},
      // Long after the click: WebKit keeps the frame's gesture for its document's life.
      {"later-vbxapp", "<script>onclick = function() { setTimeout(function() { top.location = '" + vbx_target +
                       "'; }, 6000); };</script>"},
      {"location", "<script>onclick = function() { top.location = '" + target + "'; };</script>"},
      {"replace", "<script>onclick = function() { top.location.replace('" + target + "'); };</script>"},
      {"open-top", "<script>onclick = function() { window.open('" + target + "', '_top'); };</script>"},
      {"form-get", "<form id=f target=_top method=get action='" + target + "'><input name=a value=1></form>"
                   "<script>onclick = function() { document.getElementById('f').submit(); };</script>"},
      {"form-post", "<form id=f target=_top method=post action='" + target + "'><input name=a value=1></form>"
                    "<script>onclick = function() { document.getElementById('f').submit(); };</script>"},
      {"link", "<a id=l target=_top href='" + target + "'>x</a>"
               "<script>onclick = function(e) { if (e.target.id != 'l') document.getElementById('l').click(); };</script>"},
      {"real-link", "<a target=_top href='" + target + "' style='display:block;width:400px;height:300px'>x</a>"},
      // A frame of the foreign frame's, sandboxed or of a data: address, sends the top window.
      {"sandboxed", "<iframe sandbox='allow-scripts allow-top-navigation-by-user-activation' style='border:0;width:400px;"
                    "height:300px' srcdoc=\"<body style='margin:0;width:400px;height:300px'><script>onclick = function() "
                    "{ top.location = '" + target + "'; };</script></body>\"></iframe>"},
      {"data", "<iframe style='border:0;width:400px;height:300px' src=\"data:text/html,<body style='margin:0;width:400px;"
               "height:300px'><script>onclick = function() { top.location = '" + target + "'; };</script></body>\"></iframe>"},
      // Our scheme's page, whose own loads name nobody either.
      {"vbx-location-vbxapp", "<script>onclick = function() { top.location = '" + vbx_target + "'; };</script>",
       "vbxapp://webapps"},
      {"vbx-location", "<script>onclick = function() { top.location = '" + target + "'; };</script>", "vbxapp://webapps"},
      {"vbx-real-link", "<a target=_top href='" + target + "' style='display:block;width:400px;height:300px'>x</a>",
       "vbxapp://webapps"},
  };
  ASSERT_TRUE(layer.Init());
  // Every road in a view of its own, all at once.
  struct Shown {
    RefPtr<TestClient> client;
    RefPtr<Browser> view;
    std::string exam;
  };
  std::vector<Shown> shown;
  for (const Road& road : roads) {
    site.answers["/" + road.who + ".html"] = {200, "text/html",
                                              "<!doctype html><body style='margin:0;width:400px;height:300px'>" +
                                                  road.body + "</body>"};
    const std::string exam = road.at + "/web/exam-" + road.who + ".html";
    layer.served.pages["/web/exam-" + road.who + ".html"] =
        "<!doctype html><body style='margin:0'><iframe style='border:0;width:400px;height:300px' src='" + site.base() +
        "/" + road.who + ".html'></iframe></body>";
    WindowInfo info;
    info.bounds = {0, 0, 400, 300};
    auto client = MakeRef<TestClient>();
    shown.push_back({client, CreateBrowserSync(info, client, exam, BrowserSettings()), exam});
    ASSERT_TRUE(shown.back().view);
  }
  RunUntil([&] { return site.requests >= int(std::size(roads)); }, 20);
  RunUntil([] { return false; }, 2);  // the frames have their documents
  for (const Shown& s : shown) ClickAt(gtk::GetWebView(s.view), 50, 50);
  RunUntil([] { return false; }, 8);  // a page sent away would have loaded by now
  for (const Shown& s : shown)
    s.view->GetMainFrame()->ExecuteJavaScript(
        "app.sendMessage('Test.Report', ['where', location.href + ' ' + app.add(2, 0.5)]);", "", 1);
  RunUntil([&] {
    for (const Shown& s : shown)
      if (!s.client->reports.count("where")) return false;
    return true;
  }, 20);
  for (size_t i = 0; i < shown.size(); ++i) {
    SCOPED_TRACE(roads[i].who);
    EXPECT_EQ(shown[i].client->Report("target"), "");
    EXPECT_EQ(shown[i].client->Report("where"), shown[i].exam + " 2.5");
    // Nor a failure the client would show its error page for in place of the page.
    for (const auto& [url, code] : shown[i].client->errors)
      EXPECT_EQ(code, int(ErrorCode::kAborted)) << url;
    shown[i].view->GetHost()->CloseBrowser(true);
  }
  RunUntil([] { return false; }, 1);
}

// A foreign frame that sends frames of its own to our page and removes them before or after
// their answers, or that the student clicked in and that then tries to send the top window
// there (refused), changes no later load of ours of that page: our own frame of it, and our top
// window's move to it, come with the page API.
TEST(GtkBrowser, AForeignFramesRefusedOrAbandonedLoadsLeaveOurLaterLoadsAlone) {
  if (!g_getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  Layer layer;
  ForeignSite site;
  ASSERT_FALSE(site.base().empty());
  const std::string page = "http://webapps/web/p.html";
  layer.served.pages["/web/p.html"] = "<!doctype html><script>var r = 'none';"
                                      "try { r = app.ours() === true ? 'api' : 'none'; } catch (e) {}"
                                      "new Image().src = '" + site.base() +
                                      "/report?who=' + location.hash.substr(1) + '&r=' + r;</script>";
  const std::string frames = "for (var i = 0; i < 6; ++i) (function(i) {"
                             "  var f = document.createElement('iframe');"
                             "  f.src = '" + page + "#poison-' + i;"
                             "  document.body.appendChild(f);"
                             "  setTimeout(function() { f.remove(); }, 40 * i);"
                             "})(i);";
  struct Road {
    std::string who, script;  // the foreign frame's, run on load or on the student's click
    bool click;
  } roads[] = {
      {"frames", "onload = function() { " + frames + " };", false},
      {"clicked-frames", "onclick = function() { " + frames + " };", true},
      {"clicked-top", "onclick = function() { top.location = '" + page + "#refused'; };", true},
  };
  ASSERT_TRUE(layer.Init());
  std::vector<const char*> names;
  for (const Road& road : roads) {
    site.answers["/" + road.who + ".html"] = {200, "text/html",
                                              "<!doctype html><body style='margin:0;width:400px;height:300px'><script>" +
                                                  road.script + "</script></body>"};
    layer.served.pages["/web/poisoned-" + road.who + ".html"] =
        "<!doctype html><body style='margin:0'><iframe style='border:0;width:400px;height:300px' src='" + site.base() +
        "/" + road.who + ".html'></iframe></body>";
  }
  ASSERT_TRUE(layer.OpenViews({"poisoned-frames", "poisoned-clicked-frames", "poisoned-clicked-top"}));
  RunUntil([&] { return site.requests >= int(std::size(roads)); }, 20);
  RunUntil([] { return false; }, 2);  // the frames have their documents
  for (size_t i = 0; i < std::size(roads); ++i)
    if (roads[i].click) ClickAt(gtk::GetWebView(layer.views[i]), 50, 50);
  RunUntil([] { return false; }, 2);  // the foreign frames' loads are decided, answered or abandoned
  for (size_t i = 0; i < std::size(roads); ++i)
    layer.views[i]->GetMainFrame()->ExecuteJavaScript(
        "var f = document.createElement('iframe'); f.src = '" + page + "#frame-" + roads[i].who +
            "'; document.body.appendChild(f);",
        "", 1);
  auto reported = [&](const std::string& prefix) {
    return RunUntil([&] {
      for (const Road& road : roads)
        if (!site.reports.count(prefix + road.who)) return false;
      return true;
    }, 15);
  };
  EXPECT_TRUE(reported("frame-"));
  for (size_t i = 0; i < std::size(roads); ++i)
    layer.views[i]->GetMainFrame()->ExecuteJavaScript("location = '" + page + "#top-" + roads[i].who + "';", "", 1);
  EXPECT_TRUE(reported("top-"));
  for (const Road& road : roads) {
    SCOPED_TRACE(road.who);
    for (const char* prefix : {"frame-", "top-"}) {
      auto it = site.reports.find(prefix + road.who);
      EXPECT_EQ(it == site.reports.end() ? "" : it->second, "api") << prefix;
    }
    EXPECT_EQ(site.reports.count("refused"), 0u);
  }
}

// Our http page beside a foreign frame sends itself to our scheme (whose navigations carry no
// Referer), as is or on the student's click in our page: it loads at the top with the page API.
TEST(GtkBrowser, OurPageBesideAForeignFrameGoesToOurOtherOrigin) {
  if (!g_getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  Layer layer;
  ForeignSite site;
  ASSERT_FALSE(site.base().empty());
  const std::string vbx_target = "vbxapp://webapps/web/target.html";
  layer.served.pages["/web/target.html"] =
      "<!doctype html><script>app.sendMessage('Test.Report', ['target', location.href + ' ' + app.add(2, 0.5)]);"
      "</script>";
  site.answers["/framed.html"] = {200, "text/html", "<!doctype html><body style='margin:0'>framed</body>"};
  // Our part of the page above, the foreign frame below.
  const std::string layout = "<!doctype html><body style='margin:0'><div style='height:100px'>ours</div>"
                             "<iframe style='border:0;width:400px;height:200px' src='" + site.base() +
                             "/framed.html'></iframe>";
  const std::string http_target = "http://webapps/web/target.html";
  struct Road {
    std::string who, at, page, to;  // our page at an origin of ours, the page it sends itself to
    bool click;                     // the student clicks in our part first, which sends it
  } roads[] = {
      {"http", "http://webapps", "/web/beside-http.html", vbx_target, false},
      {"http-click", "http://webapps", "/web/beside-click.html", vbx_target, true},
      // Our scheme's documents send no Referer, on either road.
      {"vbxapp", "vbxapp://webapps", "/web/beside-vbx.html", vbx_target, false},
      {"vbxapp-click", "vbxapp://webapps", "/web/beside-vbx-click.html", vbx_target, true},
      {"vbxapp-http", "vbxapp://webapps", "/web/beside-vbx-http.html", http_target, false},
      {"vbxapp-http-click", "vbxapp://webapps", "/web/beside-vbx-http-click.html", http_target, true},
  };
  ASSERT_TRUE(layer.Init());
  struct Shown {
    RefPtr<TestClient> client;
    RefPtr<Browser> view;
  };
  std::vector<Shown> shown;
  for (const Road& road : roads) {
    const std::string go = "location = '" + road.to + "#" + road.who + "';";
    layer.served.pages[road.page] = layout + "<script>" +
                                    (road.click ? "onclick = function() { " + go + " };"
                                                : "setTimeout(function() { " + go + " }, 1500);") +
                                    "</script></body>";
    WindowInfo info;
    info.bounds = {0, 0, 400, 300};
    auto client = MakeRef<TestClient>();
    shown.push_back({client, CreateBrowserSync(info, client, road.at + road.page, BrowserSettings())});
    ASSERT_TRUE(shown.back().view);
  }
  RunUntil([&] { return site.requests >= int(std::size(roads)); }, 20);
  RunUntil([] { return false; }, 1);
  for (size_t i = 0; i < shown.size(); ++i)
    if (roads[i].click) ClickAt(gtk::GetWebView(shown[i].view), 50, 50);
  RunUntil([&] {
    for (const Shown& s : shown)
      if (!s.client->reports.count("target")) return false;
    return true;
  }, 20);
  for (size_t i = 0; i < shown.size(); ++i) {
    SCOPED_TRACE(roads[i].who);
    EXPECT_EQ(shown[i].client->Report("target"), roads[i].to + "#" + roads[i].who + " 2.5");
    shown[i].view->GetHost()->CloseBrowser(true);
  }
  RunUntil([] { return false; }, 1);
}

// Our page of either scheme beside a foreign frame (an advert in the exam shell) frames our pages
// of both schemes, as the page without the foreign frame does: each comes with the page API. Its
// load names nobody (our scheme's documents send no Referer, nor does WebKit's decision of a
// navigation to our scheme), as the foreign frame's own may: the page's side tells them apart.
TEST(GtkBrowser, OurPageBesideAForeignFrameFramesOurPages) {
  if (!g_getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  Layer layer;
  ForeignSite site;
  ASSERT_FALSE(site.base().empty());
  site.answers["/advert.html"] = {200, "text/html", "<!doctype html><p>advert</p>"};
  layer.served.pages["/web/paper.html"] =
      "<!doctype html><script>var r = 'none'; try { r = app.ours() === true ? 'api' : 'none'; } catch (e) {}"
      "new Image().src = '" + site.base() + "/report?who=' + location.hash.substr(1) + '&r=' + r;</script>";
  std::map<std::string, std::string> expected;
  std::vector<std::string> starts;
  for (const char* shell : {"http", "vbxapp"})
    for (const char* paper : {"http", "vbxapp"}) {
      const std::string who = std::string(shell) + "-" + paper;
      const std::string page = "/web/shell-" + who + ".html";
      layer.served.pages[page] = "<!doctype html><body><iframe src='" + site.base() + "/advert.html'></iframe><script>"
                                 "setTimeout(function() { var f = document.createElement('iframe'); f.src = '" +
                                 paper + "://webapps/web/paper.html#" + who +
                                 "'; document.body.appendChild(f); }, 1000);</script></body>";
      starts.push_back(std::string(shell) + "://webapps" + page);
      expected[who] = "api";
    }
  ASSERT_TRUE(layer.Init());
  for (const std::string& start : starts) {
    WindowInfo info;
    info.bounds = {0, 0, 400, 300};
    layer.views.push_back(CreateBrowserSync(info, MakeRef<TestClient>(), start, BrowserSettings()));
  }
  EXPECT_TRUE(RunUntil([&] { return site.reports.size() >= expected.size(); }, 20));
  std::map<std::string, std::string> seen(site.reports.begin(), site.reports.end());
  EXPECT_EQ(seen, expected);
}

// Our page of either scheme beside a foreign frame keeps its own ways to our pages of both schemes:
// it opens a window by a name and sends that window on by the name; it moves its top window, also
// after the student clicked in the foreign frame; and a foreign page it went to comes back to it
// with history.back(). Each page of ours reports whether it has the page API.
TEST(GtkBrowser, OurPageBesideAForeignFrameKeepsItsWays) {
  if (!g_getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  Layer layer;
  ForeignSite site;
  ASSERT_FALSE(site.base().empty());
  const std::string report = "function report(who, r) { new Image().src = '" + site.base() +
                             "/report?who=' + who + '&r=' + r; }";
  layer.served.pages["/web/p.html"] = "<!doctype html><script>" + report +
                                      "var r = 'none'; try { r = app.ours() === true ? 'api' : 'none'; } catch (e) {}"
                                      "report(location.hash.substr(1), r);</script>";
  site.answers["/advert.html"] = {200, "text/html", "<!doctype html><body style='margin:0;height:200px'>advert</body>"};
  // Our part of the page above, the foreign frame below.
  const std::string layout = "<!doctype html><body style='margin:0'><div style='height:100px'>ours</div>"
                             "<iframe style='border:0;width:400px;height:200px' src='" + site.base() +
                             "/advert.html'></iframe><script>" + report;
  struct Road {
    std::string who, at, script;  // our page's origin, its script
    std::vector<std::string> clicks;  // the student clicks: in the foreign frame ("frame"), then in ours
  };
  std::vector<Road> roads;
  std::map<std::string, std::string> expected;
  for (const char* shell : {"http", "vbxapp"})
    for (const char* to : {"http", "vbxapp"}) {
      const std::string pair = std::string(shell) + "-" + to, other = std::string(to) == "http" ? "vbxapp" : "http";
      const std::string open = "open-" + pair;
      roads.push_back({open, shell,
                       "setTimeout(function() { var w = window.open('" + std::string(to) +
                           "://webapps/web/p.html#" + open + "', '" + open + "');"
                           "report('" + open + "-window', w ? 'window' : 'null'); }, 1000);"
                           "setTimeout(function() { window.open('" + other + "://webapps/web/p.html#reuse-" + pair +
                           "', '" + open + "'); }, 3000);",
                       {}});
      expected[open] = expected["reuse-" + pair] = "api";
      expected[open + "-window"] = "window";
      const std::string top = "top-" + pair;
      roads.push_back({top, shell, "onclick = function() { location = '" + std::string(to) + "://webapps/web/p.html#" +
                                       top + "'; };",
                       {"frame", "ours"}});
      expected[top] = "api";
    }
  // Our page goes to a foreign page, which goes back, by itself or by the student's click on its link.
  site.answers["/back.html"] = {200, "text/html",
                                "<!doctype html><body style='margin:0'><a href='javascript:history.back()' "
                                "style='display:block;width:400px;height:300px'>back</a><script>"
                                "if (location.hash == '#self') setTimeout(function() { history.back(); }, 300);"
                                "</script></body>"};
  for (const char* shell : {"http", "vbxapp"})
    for (const char* how : {"self", "click"}) {
      const std::string who = std::string("back-") + shell + "-" + how;
      roads.push_back({who, shell,
                       "window.addEventListener('pageshow', function() {"
                       "  var n = Number(sessionStorage.getItem('shown') || 0) + 1;"
                       "  sessionStorage.setItem('shown', n);"
                       "  var r = 'none'; try { r = app.ours() === true ? 'api' : 'none'; } catch (e) {}"
                       "  report('" + who + "-' + n, r);"
                       "  if (n == 1) setTimeout(function() { location = '" + site.base() + "/back.html#" + how +
                           "'; }, 300);"
                       "});",
                       std::string(how) == "click" ? std::vector<std::string>{"back"} : std::vector<std::string>{}});
      expected[who + "-1"] = expected[who + "-2"] = "api";
    }
  ASSERT_TRUE(layer.Init());
  for (const Road& road : roads) {
    const std::string page = "/web/ways-" + road.who + ".html";
    layer.served.pages[page] = layout + road.script + "</script></body>";
    WindowInfo info;
    info.bounds = {0, 0, 400, 300};
    layer.views.push_back(
        CreateBrowserSync(info, MakeRef<TestClient>(), road.at + "://webapps" + page, BrowserSettings()));
    ASSERT_TRUE(layer.views.back());
  }
  RunUntil([&] { return site.requests >= int(roads.size()); }, 20);
  RunUntil([] { return false; }, 1);
  for (size_t i = 0; i < roads.size(); ++i)
    for (const std::string& at : roads[i].clicks)
      if (at == "frame") ClickAt(gtk::GetWebView(layer.views[i]), 50, 150);
  RunUntil([] { return false; }, 1);
  for (size_t i = 0; i < roads.size(); ++i)
    for (const std::string& at : roads[i].clicks)
      if (at == "ours") ClickAt(gtk::GetWebView(layer.views[i]), 50, 50);
  // The back link is clicked once the foreign page may be shown, and again every half second until
  // our page is back: a click that comes while our page is still shown (a loaded machine) hits ours,
  // which has nothing there.
  std::vector<std::chrono::steady_clock::time_point> clicked(roads.size());
  RunUntil([&] {
    const auto now = std::chrono::steady_clock::now();
    for (size_t i = 0; i < roads.size(); ++i)
      if (roads[i].clicks == std::vector<std::string>{"back"} && site.reports.count(roads[i].who + "-1") &&
          !site.reports.count(roads[i].who + "-2") && now - clicked[i] >= std::chrono::milliseconds(500)) {
        ClickAt(gtk::GetWebView(layer.views[i]), 50, 50);
        clicked[i] = now;
      }
    for (const auto& [who, r] : expected)
      if (!site.reports.count(who)) return false;
    return true;
  }, 25);
  EXPECT_EQ(site.Seen(expected), expected);
}

// Beside a foreign frame, our page's open of our page in a window nobody names (window.open
// without a name, a link or a form aimed at _blank) opens it, from and to either scheme; the
// same open from the foreign frame, or from a page of ours that the foreign frame placed below
// itself, opens nothing. Each opening document reports that it ran; the page opened reports who
// opened it.
TEST(GtkBrowser, UnnamedOpensAreTheOpeningFramesToDecide) {
  if (!g_getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  Layer layer;
  ForeignSite site;
  ASSERT_FALSE(site.base().empty());
  const std::string report = "<script>function report(who, r) { new Image().src = '" + site.base() +
                             "/report?who=' + who + '&r=' + r; }</script>";
  layer.served.pages["/web/opened.html"] =
      "<!doctype html>" + report +
      "<script>var r = 'none'; try { r = app.ours() === true ? 'api' : 'none'; } catch (e) {}"
      "report(new URLSearchParams(location.search).get('who'), r);</script>";
  auto opens = [](const std::string& how, const std::string& to, const std::string& who) {
    const std::string page = to + "://webapps/web/opened.html";
    if (how == "open") return "window.open('" + page + "?who=" + who + "');";
    if (how == "link")
      return "var a = document.createElement('a'); a.href = '" + page + "?who=" + who +
             "'; a.target = '_blank'; document.body.appendChild(a); a.click();";
    const std::string field = "var i = document.createElement('input'); i.type = 'hidden'; i.name = 'who';";
    return "var f = document.createElement('form'); f.action = '" + page + "'; f.target = '_blank'; " + field +
           " i.value = '" + who + "'; f.appendChild(i); document.body.appendChild(f); f." +
           (how == "form" ? "submit()" : "requestSubmit()") + ";";
  };
  // The document runs its open a second after it loaded.
  auto document = [&](const std::string& who, const std::string& body, const std::string& code) {
    return "<!doctype html><body style='margin:0'>" + body + report + "<script>report('" + who +
           "-ran', 'yes'); setTimeout(function() { " + code + " }, 1000);</script></body>";
  };
  const std::string advert = site.base() + "/advert.html";
  site.answers["/advert.html"] = {200, "text/html", "<!doctype html><body>advert</body>"};
  auto frame = [](const std::string& src) { return "<iframe src='" + src + "'></iframe>"; };
  std::vector<std::string> starts;
  std::map<std::string, std::string> expected;
  for (const char* how : {"open", "link", "form", "request"})
    for (const char* to : {"http", "vbxapp"}) {
      for (const char* shell : {"http", "vbxapp"}) {
        const std::string who = std::string("ours-") + how + "-" + shell + "-" + to;
        layer.served.pages["/web/" + who + ".html"] = document(who, frame(advert), opens(how, to, who));
        starts.push_back(std::string(shell) + "://webapps/web/" + who + ".html");
        expected[who] = "api";
        expected[who + "-ran"] = "yes";
      }
      const std::string foreign = std::string("foreign-") + how + "-" + to;
      site.answers["/" + foreign + ".html"] = {200, "text/html", document(foreign, "", opens(how, to, foreign))};
      layer.served.pages["/web/" + foreign + "-host.html"] =
          "<!doctype html>" + frame(site.base() + "/" + foreign + ".html");
      starts.push_back("http://webapps/web/" + foreign + "-host.html");
      expected[foreign] = "";
      expected[foreign + "-ran"] = "yes";
      const std::string placed = std::string("placed-") + how + "-" + to;
      layer.served.pages["/web/" + placed + ".html"] = document(placed, "", opens(how, to, placed));
      site.answers["/" + placed + "-frame.html"] = {
          200, "text/html", "<!doctype html>" + frame("http://webapps/web/" + placed + ".html")};
      layer.served.pages["/web/" + placed + "-host.html"] =
          "<!doctype html>" + frame(site.base() + "/" + placed + "-frame.html");
      starts.push_back("http://webapps/web/" + placed + "-host.html");
      expected[placed] = "";
      expected[placed + "-ran"] = "yes";
    }
  ASSERT_TRUE(layer.Init());
  for (const std::string& url : starts) {
    layer.views.push_back(CreateBrowserSync(WindowInfo(), MakeRef<TestClient>(), url, BrowserSettings()));
    ASSERT_TRUE(layer.views.back());
  }
  auto reported = [&] {
    for (const auto& [who, r] : expected)
      if (!r.empty() && !site.reports.count(who)) return false;
    return true;
  };
  RunUntil(reported, 30);
  RunUntil([] { return false; }, 2);  // a refused open that would have opened meanwhile
  EXPECT_EQ(site.Seen(expected), expected);
}

// Who may put a page of ours in a window: our documents and the client; a document of another
// origin neither opens nor sends a window to our pages (with or without a Referer, http to http,
// https to http, to our scheme), loads nothing of our scheme in any frame, and our pages under
// it read nothing through the tunnel. Each road starts in a view of its own; the target
// page reports where it loaded.
TEST(GtkBrowser, OnlyOursOpenOrSendWindowsToOurPages) {
  if (!g_getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  Layer layer;
  ForeignSite site;
  SecureSites secure;
  ASSERT_FALSE(site.base().empty());
  ASSERT_TRUE(secure.Up());
  const std::string send = "<script>function send(who, text) { new Image().src = '" + site.base() +
                           "/report?who=' + who + '&r=' + encodeURIComponent(text); }</script>";
  const std::string no_referrer = "<meta name=\"referrer\" content=\"no-referrer\">";
  auto page = [&](const std::string& head, const std::string& body) {
    return "<!doctype html><html><head>" + head + send + "</head><body>" + body + "</body></html>";
  };
  auto script = [](const std::string& code) { return "<script>" + code + "</script>"; };
  const std::string target = "http://webapps/web/target.html", vbx_target = "vbxapp://webapps/web/target.html";
  layer.served.pages["/web/target.html"] = page("", script("send(location.hash.substr(1), top == self ? 'top' : 'framed');"));
  layer.served.pages["/web/pic.png"] = MakePng(4, 3);
  secure.second.answers["/data.txt"] = {200, "text/plain", "data"};
  layer.served.pages["/web/reader.html"] =
      page("", script("fetch('" + secure.second.base() + "/data.txt').then(function(r) { return r.text(); }).then("
                      "function(t) { send(location.hash.substr(1), t === 'data' ? 'read' : 'other'); },"
                      "function() { send(location.hash.substr(1), 'error'); });"));
  auto frame_of = [&](const std::string& src) { return "<iframe src=\"" + src + "\"></iframe>"; };
  // Reports where it loaded, whether it has the page API and whether it reads through the tunnel.
  const std::string probe = "http://webapps/web/probe.html";
  layer.served.pages["/web/probe.html"] =
      page("", script("var where = (top == self ? 'top' : 'framed') + (app.ours() ? ' api ' : ' no-api ');"
                      "fetch('" + secure.second.base() + "/data.txt').then(function(r) { return r.text(); }).then("
                      "function(t) { send(location.hash.substr(1), where + (t === 'data' ? 'read' : 'other')); },"
                      "function() { send(location.hash.substr(1), where + 'error'); });"));

  struct Road {
    std::string who, start, expected;  // expected "" for no page of ours
  };
  std::vector<Road> roads;
  auto foreign = [&](ForeignSite& at, const std::string& name, const std::string& head, const std::string& body) {
    at.answers["/" + name + ".html"] = {200, "text/html", page(head, body)};
    return at.base() + "/" + name + ".html";
  };
  auto ours = [&](const std::string& name, const std::string& head, const std::string& body) {
    layer.served.pages["/web/" + name + ".html"] = page(head, body);
    return "http://webapps/web/" + name + ".html";
  };
  // A foreign frame in our page opens a window of our page whose address holds "weixin".
  for (const char* how : {"", "noreferrer"})
    roads.push_back({std::string("frame-open") + how,
                     ours(std::string("open-host") + how, "",
                          frame_of(foreign(site, std::string("opener") + how, "",
                                           script("window.open('" + target + "?weixin=1#frame-open" + how + "', '', '" +
                                                  how + "');")))),
                     ""});
  // A foreign frame sends the top window to our page, no click: http, https, our scheme.
  auto top_from = [&](ForeignSite& at, const std::string& who, const std::string& to) {
    roads.push_back({who, ours(who + "-host", "", frame_of(foreign(at, who, "", script("top.location = '" + to + "#" + who + "';")))), ""});
  };
  top_from(site, "frame-top", target);
  top_from(secure.first, "frame-top-https", target);
  top_from(site, "frame-top-vbxapp", vbx_target);
  top_from(site, "frame-top-noreferrer", target);
  site.answers["/frame-top-noreferrer.html"].body = page(no_referrer, script("top.location = '" + target + "#frame-top-noreferrer';"));
  // A foreign top page sends itself to our page.
  roads.push_back({"self", foreign(site, "self", "", script("location = '" + target + "#self';")), ""});
  roads.push_back({"self-https", foreign(secure.first, "self-https", "", script("location = '" + target + "#self-https';")), ""});
  roads.push_back({"self-vbxapp", foreign(site, "self-vbxapp", "", script("location = '" + vbx_target + "#self-vbxapp';")), ""});
  // Without a Referer, also where WebKit loads our page in a new web process: after a redirect of
  // another origin's, or from a page that keeps its window to its own origin.
  roads.push_back({"self-noreferrer", foreign(site, "self-noreferrer", no_referrer, script("location = '" + target + "#self-noreferrer';")), ""});
  for (const auto& [who, to] : {std::pair<std::string, std::string>{"self-redirect-noreferrer", target}, {"self-redirect-vbxapp-noreferrer", vbx_target}}) {
    site.answers["/to-" + who] = {302, "text/html", "", {{"Location", to + "#" + who}}};
    roads.push_back({who, foreign(site, who, no_referrer, script("location = '" + site.base() + "/to-" + who + "';")), ""});
  }
  roads.push_back({"self-coop-noreferrer", foreign(site, "self-coop-noreferrer", no_referrer, script("location = '" + target + "#self-coop-noreferrer';")), ""});
  site.answers["/self-coop-noreferrer.html"].headers = {{"Cross-Origin-Opener-Policy", "same-origin"}};
  // A "weixin" popup sends its opener to our page; each popup reports that it ran. Opened by a
  // foreign frame, its opener is that frame: refused (to our scheme). Opened by our page: the way
  // back, to an address whose parameters are plain only.
  auto popup = [&](ForeignSite& at, const std::string& who, const std::string& head, const std::string& to) {
    roads.push_back({who + "-ran", "", "yes"});
    return foreign(at, "weixin-" + who, head, script("send('" + who + "-ran', 'yes'); opener.location = '" + to + "#" + who + "';"));
  };
  auto open = [](const std::string& url) { return "<script>window.open('" + url + "', '', '');</script>"; };
  for (const char* ref : {"", "-noreferrer"}) {
    const std::string who = "popup-foreign-vbxapp";
    roads.push_back({who + ref,
                       ours(who + ref + "-host", "",
                            frame_of(foreign(site, who + ref + "-frame", "", open(popup(site, who + ref, *ref ? no_referrer : "", vbx_target))))),
                       ""});
  }
  struct Back {
    std::string who, to;
    ForeignSite* at;
  };
  for (const auto& [who, to, at] : {Back{"handback", target, &site}, Back{"handback-vbxapp", vbx_target, &site},
                                    Back{"handback-https", target, &secure.first}})
    for (const char* ref : {"", "-noreferrer"})
      roads.push_back({who + ref, ours(who + ref + "-host", "", open(popup(*at, who + ref, *ref ? no_referrer : "", to))), "top"});
  for (const char* ref : {"", "-noreferrer"}) {
    const std::string who = std::string("handback-markup") + ref;
    roads.push_back({who, ours(who + "-host", "", open(popup(site, who, *ref ? no_referrer : "", target + "?name=%22%3E%3Cscript%3E"))), ""});
  }
  // A foreign frame in our page loads a picture and a frame of our scheme.
  for (const char* ref : {"", "-noreferrer"}) {
    std::string who = std::string("frame-loads") + ref;
    std::string loader = foreign(site, who, *ref ? no_referrer : "",
                                 script("var i = new Image(); i.onload = function() { send('" + who + "-picture', 'loaded'); };"
                                        "i.onerror = function() { send('" + who + "-picture', 'error'); };"
                                        "i.src = 'vbxapp://webapps/web/pic.png';") +
                                     frame_of(vbx_target + "#" + who));
    roads.push_back({who, ours(who + "-host", "", frame_of(loader)), ""});
    roads.push_back({who + "-picture", "", "error"});
  }
  // A foreign frame of our page sends itself to our page, or a popup it opened sends it there: our
  // page loads in that frame without the page API and the tunnel. Our frame sending a sibling
  // frame it names keeps both. (WebKit lets no document send a frame that is neither its own
  // descendant nor a top window, so a foreign frame cannot send its sibling.)
  const std::string slot = "<iframe name=\"slot\" src=\"http://webapps/web/nothing.html\"></iframe>";
  layer.served.pages["/web/nothing.html"] = page("", "");
  for (const char* ref : {"", "-noreferrer"}) {
    const std::string head = *ref ? no_referrer : "", to = probe + "#";
    const std::vector<std::pair<std::string, std::string>> sends = {
        {"frame-self", frame_of(foreign(site, std::string("frame-self") + ref, head, script("location = '" + to + "frame-self" + ref + "';")))},
        {"frame-popup", frame_of(foreign(site, std::string("frame-popup") + ref + "-frame", "",
                                         open(foreign(site, std::string("weixin-frame-popup") + ref, head,
                                                      script("opener.location = '" + to + "frame-popup" + ref + "';")))))},
    };
    for (const auto& [who, body] : sends) roads.push_back({who + ref, ours(who + ref + "-host", "", body), "framed no-api error"});
  }
  layer.served.pages["/web/sibling-sender.html"] = page("", script("window.open('" + probe + "#ours-frame-sibling', 'slot');"));
  roads.push_back({"ours-frame-sibling", ours("ours-frame-sibling-host", "", slot + frame_of("http://webapps/web/sibling-sender.html")),
                   "framed api read"});
  // A foreign frame of our scheme's page, never acted in, sends itself to our pages, with its
  // Referer or naming nobody as our scheme's own loads do: our http page loads in that frame as
  // others placed it, our scheme's page shows nothing there.
  auto ours_vbx = [&](const std::string& name, const std::string& body) {
    layer.served.pages["/web/" + name + ".html"] = page("", body);
    return "vbxapp://webapps/web/" + name + ".html";
  };
  for (const char* ref : {"", "-noreferrer"})
    for (const auto& [to, tag] : {std::pair<std::string, std::string>{vbx_target, "vbxapp"}, {probe, "http"}}) {
      const std::string who = "vbx-frame-self-" + tag + ref;
      roads.push_back({who, ours_vbx(who + "-host", frame_of(foreign(site, who, *ref ? no_referrer : "",
                                                                      script("location = '" + to + "#" + who + "';")))),
                       tag == "http" ? "framed no-api error" : ""});
    }
  // Our page under a foreign page reads nothing through the tunnel; at the top it does.
  roads.push_back({"tunnel-framed", foreign(site, "framer", "", frame_of("http://webapps/web/reader.html#tunnel-framed")), "error"});
  roads.push_back({"tunnel-deep", ours("deep-host", "", frame_of(foreign(site, "holder", "", frame_of("http://webapps/web/reader.html#tunnel-deep")))), "error"});
  roads.push_back({"tunnel-top", "http://webapps/web/reader.html#tunnel-top", "read"});
  // Our own roads: our pages to our scheme and back, our scheme to itself (no Referer), our frame
  // sending the top window, our page with a foreign frame sending itself, and the client's loads
  // (one redirected by another origin).
  roads.push_back({"ours-vbxapp", ours("to-vbxapp", "", script("location = '" + vbx_target + "#ours-vbxapp';")), "top"});
  layer.served.pages["/web/vbx-self.html"] = page("", script("location = '" + vbx_target + "#ours-vbxapp-self';"));
  roads.push_back({"ours-vbxapp-self", "vbxapp://webapps/web/vbx-self.html", "top"});
  layer.served.pages["/web/frame-sends.html"] = page("", script("top.location = '" + target + "#ours-frame-top';"));
  roads.push_back({"ours-frame-top", ours("frame-sends-host", "", frame_of("vbxapp://webapps/web/frame-sends.html")), "top"});
  roads.push_back({"ours-with-foreign-frame",
                   ours("with-foreign-frame", "",
                        frame_of(site.base() + "/nothing.html") +
                            script("setTimeout(function() { location = '" + target + "#ours-with-foreign-frame'; }, 300);")),
                   "top"});
  site.answers["/to-client-redirect"] = {302, "text/html", "", {{"Location", target + "#client-redirect"}}};
  roads.push_back({"client-redirect", site.base() + "/to-client-redirect", "top"});
  roads.push_back({"client", site.base() + "/nothing.html", "top"});
  site.answers["/nothing.html"] = {200, "text/html", page("", "")};

  ASSERT_TRUE(layer.Init());
  secure.Trust();
  // The roads run in rounds (so many views at once load too slowly), each from one of these
  // roads on, the client's last.
  std::vector<size_t> rounds = {0};
  for (const char* first : {"popup-foreign-vbxapp-ran", "frame-self"})
    rounds.push_back(size_t(std::find_if(roads.begin(), roads.end(), [&](const Road& r) { return r.who == first; }) - roads.begin()));
  rounds.push_back(roads.size());
  for (size_t round = 0; round + 1 < rounds.size(); ++round) {
    const size_t from = rounds[round], to = rounds[round + 1];
    std::vector<RefPtr<Browser>> views;
    for (size_t i = from; i < to; ++i) {
      if (roads[i].start.empty()) continue;
      WindowInfo info;
      info.bounds = {0, 0, 300, 200};
      views.push_back(CreateBrowserSync(info, MakeRef<TestClient>(), roads[i].start, BrowserSettings()));
      ASSERT_TRUE(views.back());
    }
    const int asked = site.requests;
    RunUntil([&] { return site.requests >= asked + int(to - from); }, 10);
    if (to == roads.size()) views.back()->GetMainFrame()->LoadURL(vbx_target + "#client");
    auto expected_in = [&] {
      for (size_t i = from; i < to; ++i)
        if (!roads[i].expected.empty() && !site.reports.count(roads[i].who)) return false;
      return true;
    };
    EXPECT_TRUE(RunUntil(expected_in, 30));
    RunUntil([] { return false; }, 2);  // a page sent away would have loaded by now
    for (auto& v : views) v->GetHost()->CloseBrowser(true);
    RunUntil([] { return false; }, 1);
  }
  for (const auto& road : roads) {
    auto it = site.reports.find(road.who);
    EXPECT_EQ(it == site.reports.end() ? "" : it->second, road.expected) << road.who;
  }
}

// This process's live children that run the given program (/proc's 15-byte command name).
int LiveChildren(const std::string& comm) {
  int n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream in(entry.path() / "stat");
    std::string line;
    if (!std::getline(in, line)) continue;
    size_t open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    int ppid = 0;
    rest >> state >> ppid;
    if (ppid == getpid() && state != 'Z' && line.substr(open + 1, close - open - 1) == comm.substr(0, 15)) ++n;
  }
  return n;
}

// The first web process starts with the layer, before any browser exists; the first browser
// takes it, and a layer that never opened a browser shuts down with it.
TEST(GtkBrowser, FirstWebProcessStartsWithTheLayer) {
  if (!g_getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  {
    Layer unused;
    ASSERT_TRUE(unused.Init());
    EXPECT_TRUE(RunUntil([] { return LiveChildren("WebKitWebProcess") == 1; }, 20));
  }
  EXPECT_TRUE(RunUntil([] { return LiveChildren("WebKitWebProcess") == 0; }, 20));
  Layer layer;
  ASSERT_TRUE(layer.Init());
  ASSERT_TRUE(RunUntil([] { return LiveChildren("WebKitWebProcess") == 1; }, 20));
  ASSERT_TRUE(layer.Open("http://webapps/web/index.html"));
  ASSERT_TRUE(layer.WaitForReports({"location"}, 40));
  EXPECT_EQ(layer.client->Report("location"), "http://webapps/web/index.html");
  EXPECT_EQ(LiveChildren("WebKitWebProcess"), 1) << "the browser took the process started with the layer";
}

}  // namespace
}  // namespace embed

