// One evaluation of a 10 s recording against the wss:// double: the client's wrapper against
// the same library calls driven bare (a kept handle, start, 1024-byte feeds, stop, the result
// awaited on a condition variable).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>

#include "platform/path/path.h"
#include "sonalo/src/sonalo.h"
#include "testing/fixtures/audio.h"
#include "testing/sonalo_cloud/sonalo_cloud.h"
#include "vbxclient/voxbee/eval/sonalo_eval.h"
#include "vbxclient/voxbee/runner/instance.h"

namespace {

// Sets up what both benchmarks share: a local TLS server, a settings file that points the client
// at it, and ten seconds of speech as a WAV. Certificates are made before the server that loads
// them, and the settings are written after AddListener because they need its port. The PCM is
// repeated and then cut to 320,000 bytes, 32,000 per second; if no speech comes back, a one-second
// filler takes its place, without which the loop would never end. On destruction the server stops
// before its folder is removed.
struct Fixture {
  std::string dir, pcm, wav;
  std::unique_ptr<sonalo_cloud::Server> server;
  runner::Instance runner;
  Fixture() {
    dir = (std::filesystem::temp_directory_path() / ("sonalo_eval_bench_" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(dir + "/VbxTest");
    sonalo_cloud::MakeTestPki(dir);
    setenv("ENGINENET_CA_FILE", (dir + "/ca.pem").c_str(), 1);
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    setenv("XDG_DATA_HOME", dir.c_str(), 1);
    setenv("SONALO_LOG_SERVER", "http://127.0.0.1:1/bus", 1);
    setenv("SONALO_HTTPDNS", "127.0.0.1:1", 1);
    sonalo_cloud::Options o;
    o.cert_file = dir + "/server.pem";
    o.key_file = dir + "/server-key.pem";
    server = std::make_unique<sonalo_cloud::Server>(o);
    const int port = server->AddListener(true);
    std::ofstream(dir + "/VbxTest/settings.conf")
        << "SonaloAppKey=test-app\nSonaloSecretKey=test-secret\nSonaloServer=wss://localhost:" << port << "\n";
    std::string one = vbx_fixtures::SpeechPcm("Reading aloud every day helps students speak clearly.", dir);
    if (one.empty()) one.assign(32000, '\1');
    while (pcm.size() < 10u * 32000u) pcm += one;
    pcm.resize(10u * 32000u);
    wav = dir + "/speech10.wav";
    std::ofstream(wav, std::ios::binary) << vbx_fixtures::WavFile(pcm);
  }
  ~Fixture() {
    server->Stop();
    std::filesystem::remove_all(dir);
  }
};

Fixture& F() {
  static Fixture f;
  return f;
}

void BM_WrapperEvaluate10s(benchmark::State& state) {
  SonaloEvaluationWrapper wrapper(F().runner.get());
  const path::FsPath wav = path::FsPath::FromSystem(F().wav);
  wrapper.Evaluate("Reading aloud every day.", wav, 0, "wav");  // the handle and its connection
  for (auto _ : state) benchmark::DoNotOptimize(wrapper.Evaluate("Reading aloud every day.", wav, 0, "wav"));
}
// Wall time is reported because an evaluation spends much of its time waiting for the server,
// which CPU time would not show.
BENCHMARK(BM_WrapperEvaluate10s)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);

// Hands the result from the library's callback to the waiting benchmark. The text is copied under
// the mutex before `done` is set, so the waiter never sees the flag without the result. A null
// message becomes "".
struct Bare {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  std::string result;
  static int OnResult(const void* usr, const char*, int, const void* message, int) {
    auto* self = static_cast<Bare*>(const_cast<void*>(usr));
    {
      std::lock_guard<std::mutex> lock(self->mu);
      self->result = message ? static_cast<const char*>(message) : "";
      self->done = true;
    }
    self->cv.notify_all();
    return 0;
  }
};

void BM_BareLibrary10s(benchmark::State& state) {
  const std::string config = SonaloEvaluationWrapper::ConfigText();
  const std::string start = SonaloEvaluationWrapper::StartText("Reading aloud every day.", 0, "wav", -1);
  sonalo_handle* handle = sonalo_new(config.c_str());
  Bare bare;
  std::string wav;
  {
    std::ifstream in(F().wav, std::ios::binary);
    wav.assign((std::istreambuf_iterator<char>(in)), {});
  }
  auto once = [&] {
    // Cleared before the start, so that a flag left from the previous pass cannot end this wait
    // early.
    bare.done = false;
    char token[64] = {0};
    sonalo_start(handle, start.c_str(), token, &Bare::OnResult, &bare);
    // A plain PCM WAV header takes 44 bytes, so feeding begins at the samples. 320,000 bytes make
    // 312 full feeds and a last one of 512.
    for (size_t i = 44; i < wav.size(); i += 1024)
      sonalo_feed(handle, wav.data() + i, static_cast<int>(std::min<size_t>(1024, wav.size() - i)));
    sonalo_stop(handle);
    std::unique_lock<std::mutex> lock(bare.mu);
    // The predicate is checked before sleeping, so a result that arrives before this line is not
    // missed.
    bare.cv.wait(lock, [&] { return bare.done; });
    benchmark::DoNotOptimize(bare.result);
  };
  // One untimed pass, matching the wrapper's first Evaluate, keeps the first use of the handle out
  // of the figures.
  once();
  for (auto _ : state) once();
  // The handle goes while `bare` is still alive, since the library was given its address for the
  // callback.
  sonalo_delete(handle);
}
BENCHMARK(BM_BareLibrary10s)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);

}  // namespace
