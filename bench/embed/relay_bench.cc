// Reads through the layer's own network path (our page's cross-origin reads: the loopback
// proxy and the tunnel) against the same reads through WebKit's own path (a page of another
// https site, granted CORS by the target), paired per iteration: a 200 MB read, whose body
// both pages read as a stream and drop (the counters give the browser process's growth
// during each), and 500 small reads one after another. The sites run on a thread of their own.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <thread>
#include <string>

#include "bench/paired.h"
#include "embed/api/app.h"
#include "embed/api/resource.h"
#include "embed/gtk/gtk.h"
#include "embed/gtk/tests/certificate.h"
#include "embed/gtk/tests/relay_site.h"

namespace embed {
namespace {

constexpr int64_t kBytes = 200ll << 20;

constexpr char kPage[] = R"(<!doctype html><script>
app.setMessageCallback('Bench.Read', function(name, args) {
  var got = 0;
  fetch(args[0], {credentials: 'include'}).then(function(r) {
    var reader = r.body.getReader();
    function next() {
      return reader.read().then(function(c) {
        if (c.done) return app.sendMessage('Bench.Done', [String(got)]);
        got += c.value.byteLength;
        return next();
      });
    }
    return next();
  }).catch(function() { app.sendMessage('Bench.Done', ['-1']); });
  return true;
});
// Reads of small answers one after another: args[0] the address, each read another of it.
app.setMessageCallback('Bench.Small', function(name, args) {
  var n = Number(args[1]), done = 0;
  (function next() {
    if (done === n) return app.sendMessage('Bench.Done', [String(done)]);
    fetch(args[0] + '&i=' + done, {credentials: 'include'}).then(function(r) { return r.arrayBuffer(); })
      .then(function() { ++done; next(); }, function() { app.sendMessage('Bench.Done', ['-1']); });
  })();
  return true;
});
app.sendMessage('Bench.Ready', []);
</script>)";

class BenchClient : public Client {
 public:
  bool OnProcessMessageReceived(RefPtr<Browser>, ProcessId, RefPtr<ProcessMessage> m) override {
    if (m->GetName() == "Bench.Ready") ready = true;
    if (m->GetName() == "Bench.Done") {
      read = std::stod(m->GetArgumentList()->GetString(0));
      ++reads;
    }
    return true;
  }
  bool ready = false;
  int reads = 0;
  double read = 0;
};

// The sites serve from a thread of their own, as a remote site does not share the browser's.
struct Sites {
  Sites() {
    std::promise<void> up;
    thread = std::thread([this, &up] {
      GMainContext* context = g_main_context_new();
      g_main_context_push_thread_default(context);
      first = std::make_unique<Site>(certificate);
      second = std::make_unique<Site>(certificate);
      plain = std::make_unique<Site>();
      second->grant = first->base;
      first->pages["/read.html"] = kPage;
      loop = g_main_loop_new(context, FALSE);
      up.set_value();
      g_main_loop_run(loop);
    });
    up.get_future().wait();
  }
  GTlsCertificate* certificate = MakeCertificate();
  std::unique_ptr<Site> first, second, plain;
  GMainLoop* loop = nullptr;
  std::thread thread;
};

struct Env {
  Sites sites;
  Site& first = *sites.first;
  Site& second = *sites.second;
  Site& plain = *sites.plain;
  GTlsCertificate* certificate = sites.certificate;
  RefPtr<BenchClient> ours = MakeRef<BenchClient>(), foreign = MakeRef<BenchClient>();
  RefPtr<Browser> our_page, foreign_page;
  bool ok = false;
};

template <typename F>
bool Pump(F done, int seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    g_main_context_iteration(nullptr, TRUE);
  }
  return true;
}

Env& GetEnv() {
  static Env* env = [] {
    auto* e = new Env;
    if (!g_getenv("DISPLAY") || e->first.base.empty() || e->second.base.empty()) return e;
    Settings settings;
    settings.renderer_extension_dir = EMBED_BENCH_RENDERER_DIR;
    settings.intercepted_prefixes = {"http://webapps/"};
    settings.cross_origin_pages = {"http://webapps", "vbxapp://webapps"};
    if (!Initialize(settings, MakeRef<ProgramApp>())) return e;
    auto pages = MakeRef<Pages>();
    pages->pages["/read.html"] = kPage;
    RegisterSchemeHandlerFactory("http", "webapps", pages);
    gtk::AllowCertificateForHost(e->certificate, "127.0.0.1");
    WindowInfo info;
    info.bounds = {0, 0, 320, 240};
    e->our_page = CreateBrowserSync(info, e->ours, "http://webapps/read.html", BrowserSettings());
    e->foreign_page = CreateBrowserSync(info, e->foreign, e->first.base + "/read.html", BrowserSettings());
    e->ok = e->our_page && e->foreign_page && Pump([&] { return e->ours->ready && e->foreign->ready; }, 30);
    return e;
  }();
  return *env;
}

// One read of the whole body by the page; the growth of the browser process while it ran.
bool Read(RefPtr<Browser> page, BenchClient& client, const std::string& url, size_t& grown) {
  int before = client.reads;
  size_t start = Held(), most = start;
  auto m = ProcessMessage::Create("Bench.Read");
  m->GetArgumentList()->SetString(0, url);
  page->SendProcessMessage(ProcessId::kRenderer, m);
  bool done = Pump([&] {
    most = std::max(most, Held());
    return client.reads > before;
  }, 120);
  grown = std::max(grown, most - start);
  return done && client.read == double(kBytes);
}

void BM_Read200MB(benchmark::State& state) {
  Env& env = GetEnv();
  if (!env.ok) return state.SkipWithError("no display or browser");
  const std::string url = env.second.base + "/big?n=" + std::to_string(kBytes);
  size_t ours_grown = 0, webkit_grown = 0;
  int n = 0;
  bench::RunPaired(
      state,
      [&] {
        if (!Read(env.our_page, *env.ours, url + "&" + std::to_string(n++), ours_grown))
          state.SkipWithError("short read, ours");
      },
      [&] {
        if (!Read(env.foreign_page, *env.foreign, url + "&" + std::to_string(n++), webkit_grown))
          state.SkipWithError("short read, WebKit's");
      });
  state.counters["ours_grown_mb"] = double(ours_grown) / (1 << 20);
  state.counters["webkit_grown_mb"] = double(webkit_grown) / (1 << 20);
  state.SetBytesProcessed(int64_t(state.iterations()) * kBytes);
}
BENCHMARK(BM_Read200MB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(6);

// 500 reads of 1 KiB one after another: our page through the tunnel (https) or the proxy
// (plain http), against the foreign page's through WebKit's own path.
bool ReadSmall(RefPtr<Browser> page, BenchClient& client, const std::string& url) {
  constexpr int kReads = 500;
  int before = client.reads;
  auto m = ProcessMessage::Create("Bench.Small");
  m->GetArgumentList()->SetString(0, url);
  m->GetArgumentList()->SetString(1, std::to_string(kReads));
  page->SendProcessMessage(ProcessId::kRenderer, m);
  return Pump([&] { return client.reads > before; }, 120) && client.read == kReads;
}

void BM_500SmallReads(benchmark::State& state) {
  Env& env = GetEnv();
  if (!env.ok) return state.SkipWithError("no display or browser");
  const bool tunnel = state.range(0) == 0;
  const std::string ours = (tunnel ? env.second.base : env.plain.base) + "/big?n=1024";
  const std::string webkits = env.second.base + "/big?n=1024";
  int n = 0;
  bench::RunPaired(
      state,
      [&] {
        if (!ReadSmall(env.our_page, *env.ours, ours + "&run=" + std::to_string(n++))) state.SkipWithError("ours");
      },
      [&] {
        if (!ReadSmall(env.foreign_page, *env.foreign, webkits + "&run=" + std::to_string(n++)))
          state.SkipWithError("WebKit's");
      });
  state.SetLabel(tunnel ? "tunnel" : "proxy");
}
BENCHMARK(BM_500SmallReads)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(8);

}  // namespace
}  // namespace embed
