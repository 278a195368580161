// The layer over real WebKitGTK against bare WebKit, in one run and one page, paired per iteration:
//  - a process message with 10 mixed values, browser to page callback and back through
//    the page's sendMessage, against a bare WebKit user message to the page and its reply;
//  - a 64 KiB response of a scheme handler through the layer's resource road, against a
//    bare URI-scheme handler answering from memory, both fetched by the page.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "bench/paired.h"
#include "embed/api/app.h"
#include "embed/gtk/gtk.h"

namespace embed {
namespace {

constexpr size_t kBodySize = 64 * 1024;

constexpr char kPage[] = R"(<!doctype html><html><body><script>
app.setMessageCallback('Bench.Ping', function(name, args) { app.sendMessage('Bench.Pong', args); return true; });
app.setMessageCallback('Bench.Fetch', function(name, args) {
  fetch(args[0]).then(function(r) { return r.arrayBuffer(); })
                .then(function(b) { app.sendMessage('Bench.Fetched', [b.byteLength]); },
                      function(e) { app.sendMessage('Bench.Fetched', [-1]); });
  return true;
});
app.sendMessage('Bench.Ready', []);
</script></body></html>)";

const std::string& Body() {
  static const std::string body(kBodySize, 'x');
  return body;
}

class MemoryHandler : public ResourceHandler {
 public:
  MemoryHandler(std::string mime, const std::string* body) : mime_(std::move(mime)), body_(body) {}
  bool ProcessRequest(RefPtr<Request>, RefPtr<ResourceCallback> callback) override {
    callback->Continue();
    return true;
  }
  void GetResponseHeaders(RefPtr<Response> response, int64_t& length, std::string&) override {
    response->SetStatus(200);
    response->SetMimeType(mime_);
    length = int64_t(body_->size());
  }
  bool ReadResponse(void* out, int want, int& got, RefPtr<ResourceCallback>) override {
    got = int(std::min(size_t(want), body_->size() - pos_));
    if (got <= 0) return false;
    std::memcpy(out, body_->data() + pos_, size_t(got));
    pos_ += size_t(got);
    return true;
  }
  void Cancel() override {}

 private:
  std::string mime_;
  const std::string* body_;
  size_t pos_ = 0;
};

class Pages : public SchemeHandlerFactory {
 public:
  RefPtr<ResourceHandler> Create(RefPtr<Browser>, RefPtr<Frame>, const std::string&, RefPtr<Request> request) override {
    static const std::string page = kPage;
    UrlParts url;
    ParseUrl(request->GetURL(), url);
    if (url.path == "/bench.html") return MakeRef<MemoryHandler>("text/html", &page);
    return MakeRef<MemoryHandler>("application/octet-stream", &Body());
  }
};

class BenchApp : public App {
 public:
  void OnRegisterCustomSchemes(SchemeRegistrar& r) override {
    r.AddCustomScheme("vbxapp", kSchemeStandard | kSchemeLocal | kSchemeSecure | kSchemeCorsEnabled);
    r.AddCustomScheme("benchraw", kSchemeSecure | kSchemeCorsEnabled);
  }
};

class BenchClient : public Client {
 public:
  bool OnProcessMessageReceived(RefPtr<Browser>, ProcessId, RefPtr<ProcessMessage> m) override {
    if (m->GetName() == "Bench.Pong") ++pongs;
    else if (m->GetName() == "Bench.Fetched") {
      fetched_bytes = m->GetArgumentList()->GetInt(0);
      ++fetches;
    }
    else if (m->GetName() == "Bench.Ready") ready = true;
    return true;
  }
  int pongs = 0, fetches = 0, fetched_bytes = 0;
  bool ready = false;
};

// The bare scheme: WebKit's own URI-scheme request answered from memory on UI, granting the
// page's origin its read as a cross-origin answer must (web security is on).
void OnBareRequest(WebKitURISchemeRequest* request, gpointer) {
  GInputStream* s = g_memory_input_stream_new_from_data(Body().data(), gssize(Body().size()), nullptr);
  WebKitURISchemeResponse* r = webkit_uri_scheme_response_new(s, gint64(Body().size()));
  webkit_uri_scheme_response_set_content_type(r, "application/octet-stream");
  SoupMessageHeaders* in = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin = in ? soup_message_headers_get_one(in, "Origin") : nullptr;
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(h, "Access-Control-Allow-Origin", origin ? origin : "*");
  webkit_uri_scheme_response_set_http_headers(r, h);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, r);
  g_object_unref(r);
  g_object_unref(s);
}

template <typename F>
bool Pump(F done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    g_main_context_iteration(nullptr, TRUE);
  }
  return true;
}

struct Env {
  RefPtr<BenchClient> client;
  RefPtr<Browser> browser;
  bool ok = false;
};

Env& GetEnv() {
  static Env* env = [] {
    auto* e = new Env;
    if (!g_getenv("DISPLAY")) return e;
    Settings settings;
    settings.renderer_extension_dir = EMBED_BENCH_RENDERER_DIR;
    settings.cross_origin_pages = {"vbxapp://webapps"};
    if (!Initialize(settings, MakeRef<BenchApp>())) return e;
    RegisterSchemeHandlerFactory("vbxapp", "webapps", MakeRef<Pages>());
    webkit_web_context_register_uri_scheme(gtk::GetWebContext(), "benchraw", OnBareRequest, nullptr, nullptr);
    e->client = MakeRef<BenchClient>();
    WindowInfo info;
    info.bounds = {0, 0, 320, 240};
    e->browser = CreateBrowserSync(info, e->client, "vbxapp://webapps/bench.html", BrowserSettings());
    e->ok = e->browser && Pump([&] { return e->client->ready; });
    return e;
  }();
  return *env;
}

RefPtr<ProcessMessage> TenValues() {
  auto m = ProcessMessage::Create("Bench.Ping");
  auto a = m->GetArgumentList();
  a->SetInt(0, 42);
  a->SetDouble(1, 2.5);
  a->SetString(2, "JsExt.SpeechEval#tag");
  a->SetBool(3, true);
  a->SetNull(4);
  auto l = ListValue::Create();
  l->SetInt(0, 1);
  l->SetString(1, "two");
  a->SetList(5, l);
  a->SetInt(6, -7);
  a->SetDouble(7, 0.125);
  a->SetString(8, std::string(100, 'a'));
  a->SetBool(9, false);
  return m;
}

// The layer's trip: the browser's message to the page's callback, which sends it back.
bool LayerTrip(Env& env) {
  int before = env.client->pongs;
  env.browser->SendProcessMessage(ProcessId::kRenderer, TenValues());
  return Pump([&] { return env.client->pongs > before; });
}

// The bare trip: the same values as a WebKit user message to the page and WebKit's reply.
bool BareTrip(Env& env) {
  WebKitWebView* view = gtk::GetWebView(env.browser);
  const gint32 ints[] = {1, 2};
  GVariant* payload = g_variant_new("(idsbms@aiidsb)", 42, 2.5, "JsExt.SpeechEval#tag", TRUE, nullptr,
                                    g_variant_new_fixed_array(G_VARIANT_TYPE_INT32, ints, 2, sizeof(gint32)), -7,
                                    0.125, std::string(100, 'a').c_str(), FALSE);
  bool done = false;
  // Nothing in the page handles the name, so WebKit's reply is the round trip's end.
  webkit_web_view_send_message_to_page(view, webkit_user_message_new("bench.bare", payload), nullptr,
                                       +[](GObject* o, GAsyncResult* r, gpointer d) {
                                         WebKitUserMessage* reply = webkit_web_view_send_message_to_page_finish(
                                             WEBKIT_WEB_VIEW(o), r, nullptr);
                                         if (reply) g_object_unref(reply);
                                         *static_cast<bool*>(d) = true;
                                       },
                                       &done);
  return Pump([&] { return done; });
}

// Both trips in turns per iteration; "median_pair_ratio" is the figure of the goal.
void BM_MessageRoundTrip(benchmark::State& state) {
  Env& env = GetEnv();
  if (!env.ok) return state.SkipWithError("no display or browser");
  bench::RunPaired(
      state,
      [&] {
        if (!LayerTrip(env)) state.SkipWithError("no answer");
      },
      [&] {
        if (!BareTrip(env)) state.SkipWithError("no reply");
      });
}
BENCHMARK(BM_MessageRoundTrip)->Unit(benchmark::kMicrosecond)->UseManualTime();

// The page's fetch of url until it reports the body's length; false when it is not the whole body.
bool Fetch(Env& env, const char* url, int& n) {
  int before = env.client->fetches;
  auto m = ProcessMessage::Create("Bench.Fetch");
  m->GetArgumentList()->SetString(0, std::string(url) + "?" + std::to_string(n++));
  env.browser->SendProcessMessage(ProcessId::kRenderer, m);
  if (!Pump([&] { return env.client->fetches > before; })) return false;
  if (env.client->fetched_bytes == int(kBodySize)) return true;
  std::fprintf(stderr, "fetched %d bytes of %s\n", env.client->fetched_bytes, url);
  return false;
}

// The layer's resource road and the bare scheme handler, fetched in turns per iteration.
void BM_Scheme64K(benchmark::State& state) {
  Env& env = GetEnv();
  if (!env.ok) return state.SkipWithError("no display or browser");
  int n = 0;
  bench::RunPaired(
      state,
      [&] {
        if (!Fetch(env, "vbxapp://webapps/data/64k.bin", n)) state.SkipWithError("short body");
      },
      [&] {
        if (!Fetch(env, "benchraw://bench/64k.bin", n)) state.SkipWithError("short body");
      });
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBodySize));
}
BENCHMARK(BM_Scheme64K)->Unit(benchmark::kMicrosecond)->UseManualTime();

}  // namespace
}  // namespace embed
