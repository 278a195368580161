// One 5 s recording scored as a sentence: the wrapper's Evaluate (configuration, start request,
// the WAV fed from its data chunk, the wait woken by the callback) against the library's own
// calls with the same texts, the same double and the same run. Report their ratio.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include "platform/path/path.h"
#include "testing/trelv_cloud/trelv_cloud.h"
#include "trelv/src/sdk/trelv.h"
#include "vbxclient/voxbee/eval/trelv_wrapper.h"
#include "vbxclient/voxbee/runner/databases.h"
#include "vbxclient/voxbee/runner/engines.h"
#include "vbxclient/voxbee/runner/instance.h"
#include "vbxclient/voxbee/util/crypto_util.h"

namespace {

namespace fs = std::filesystem;

// Builds a scratch folder, a WAV file and a local cloud double with a fixed answer, then times two
// callers that send it the same recording. S() makes this state once, and it has to run before a
// wrapper evaluates or a library handle is made, because the constructor sets the keys and
// environment variables that lead to the double. Direct derives its configuration and start text
// from the same request, so the paths differ in the calling code and not in their input. Each
// benchmark makes one untimed call before its loop.
struct Setup {
  Setup() {
    dir = fs::temp_directory_path() / ("bench_trelveval_" + std::to_string(getpid()));
    fs::create_directories(dir / "temp");
    fs::create_directories(dir / "trelv");
    wav = (dir / "temp" / "five.wav").string();
    // 5 s of a 300 Hz tone, 16 kHz mono 16-bit, with the plain 44-byte header.
    const uint32_t samples = 5 * 16000, data = samples * 2;
    std::ofstream out(wav, std::ios::binary);
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out << "RIFF";
    // With data at 160000 this writes 160036: the whole file of 160044 bytes less the RIFF tag and
    // this size field, 8 bytes together.
    u32(36 + data);
    out << "WAVEfmt ";
    u32(16), u16(1), u16(1), u32(16000), u32(32000), u16(2), u16(16);
    out << "data";
    u32(data);
    // The sign flips every 27 samples: 0 to 26 are -8000, 27 to 53 are 8000. A period is thus 54
    // samples, and 16000 / 54 is about 296 Hz.
    for (uint32_t i = 0; i < samples; ++i) u16(static_cast<uint16_t>(int16_t(8000 * ((i / 27) % 2 ? 1 : -1))));
    out.close();
    runner.SetAppFolder(path::FsPath::FromSystem(dir.string()));
    // The runner gets both keys encrypted, while Direct passes the same two in plain text to
    // TrelvConfigJson.
    runner::SetTrelvAppKeyOpen(DesEncryptToHex("test-app"));
    runner::SetTrelvSecretKeyOpen(DesEncryptToHex("test-secret"));
    setenv("TRELV_APPDATA_DIR", dir.c_str(), 1);
    setenv("TRELV_SERVER", server.WsUrl().c_str(), 1);
    setenv("TRELV_SERVER_LIST", server.WsUrl().c_str(), 1);
    setenv("TRELV_SDK_CFG_ADDR", (server.HttpUrl() + "/sdk.cfg").c_str(), 1);
    setenv("TRELV_LOG_SERVER", (server.HttpUrl() + "/bus").c_str(), 1);
    // The answer is the same for every evaluation, so the score does not depend on the tone;
    // BM_WrapperEvaluate5s looks for its "overall" field.
    server.SetResultScript(
        [](const trelv_cloud::Evaluation&) { return std::string(R"({"recordId":"r","result":{"overall":80}})"); });
    request.refText = "good morning teacher ";
    request.audioPath = path::FsPath::FromSystem(wav);
    request.coreType = 8;
    request.customizedPron = "{}";
  }
  ~Setup() {
    server.Stop();
    fs::remove_all(dir);
  }
  fs::path dir;
  std::string wav;
  runner::Instance runner;
  // As a member it is constructed before the constructor body runs, which asks it for its URLs.
  trelv_cloud::Server server;
  eval::TrelvEvalRequest request;
};

Setup& S() {
  static Setup s;
  return s;
}

void BM_WrapperEvaluate5s(benchmark::State& state) {
  Setup& s = S();
  eval::TrelvEvaluationWrapper wrapper;
  wrapper.Evaluate(s.request);  // the handle is made outside the timing, as below
  for (auto _ : state) {
    const std::string answer = wrapper.Evaluate(s.request);
    if (answer.find("\"overall\"") == std::string::npos) state.SkipWithError("no result");
  }
}
BENCHMARK(BM_WrapperEvaluate5s)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(3);

struct Waiter {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  static int Callback(const void* usr, const char*, int, const void* msg, int) {
    auto* w = static_cast<Waiter*>(const_cast<void*>(usr));
    // Messages without the end mark are ignored, so the wait goes on until the final one.
    if (!strstr(static_cast<const char*>(msg), "\"eof\":1")) return 0;
    // Notifying under the lock keeps the waiting thread from returning, and so destroying this
    // stack object, before notify_all is done.
    std::lock_guard<std::mutex> l(w->mu);
    w->done = true;
    w->cv.notify_all();
    return 0;
  }
};

// The same texts through the library by hand: one handle, start, the data chunk in 1024-byte
// blocks, stop, the callback's end.
struct Direct {
  Direct() {
    Setup& s = S();
    config = eval::TrelvConfigJson("test-app", "test-secret", path::FsPath::FromSystem(s.dir.string()));
    start = eval::TrelvStartJson(s.request, runner::CurrentUserId());
    std::ifstream in(s.wav, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // Drops the 44-byte header written by Setup and leaves 160000 bytes of samples; a file shorter
    // than the header would make substr throw.
    pcm = bytes.substr(44);
    h = trelv_new(config.c_str());
  }
  ~Direct() { trelv_delete(h); }
  bool Once() {
    Waiter w;
    char id[64];
    if (trelv_start(h, start.c_str(), id, Waiter::Callback, &w) != 0) return false;
    // 160000 bytes go out as 156 full blocks and a last one of 256 bytes, which the min cuts to
    // size.
    for (size_t off = 0; off < pcm.size(); off += 1024)
      trelv_feed(h, pcm.data() + off, static_cast<int>(std::min<size_t>(1024, pcm.size() - off)));
    trelv_stop(h);
    std::unique_lock<std::mutex> l(w.mu);
    // The predicate is checked before sleeping, so a callback that came before the lock was taken
    // is not missed. The result is false when no final message arrives within 10 s.
    return w.cv.wait_for(l, std::chrono::seconds(10), [&] { return w.done; });
  }
  std::string config, start, pcm;
  trelv_handle* h = nullptr;
};

void BM_LibraryDirect5s(benchmark::State& state) {
  Direct direct;
  // Matches the wrapper's untimed first call, so neither side has its first run in the figures.
  direct.Once();
  for (auto _ : state) {
    if (!direct.Once()) state.SkipWithError("no result");
  }
}
BENCHMARK(BM_LibraryDirect5s)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(3);

// Both in turn within each iteration; "ratio" is the wrapper's time over the library's.
void BM_WrapperOverLibrary(benchmark::State& state) {
  Setup& s = S();
  eval::TrelvEvaluationWrapper wrapper;
  Direct direct;
  wrapper.Evaluate(s.request);
  direct.Once();
  double wrapped = 0, bare = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    wrapper.Evaluate(s.request);
    // One reading ends the wrapper's span and starts the library's, so nothing falls between the
    // two.
    auto t1 = std::chrono::steady_clock::now();
    if (!direct.Once()) state.SkipWithError("no result");
    auto t2 = std::chrono::steady_clock::now();
    wrapped += std::chrono::duration<double>(t1 - t0).count();
    bare += std::chrono::duration<double>(t2 - t1).count();
  }
  // A ratio of the summed times, not a mean of ratios per iteration: 0.66 s over 0.60 s gives 1.1.
  state.counters["ratio"] = bare > 0 ? wrapped / bare : 0;
}
BENCHMARK(BM_WrapperOverLibrary)->Unit(benchmark::kMillisecond)->Iterations(30)->Repetitions(3);

}  // namespace
