// Opus encoding of 60 s of speech against the opusenc program, and the library's added latency
// from stop to result against the cloud double's own processing time.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "testing/fixtures/audio.h"
#include "testing/trelv_cloud/trelv_cloud.h"
#include "trelv/src/egn/trv_opus.h"
#include "trelv/src/sdk/trelv.h"

namespace {

std::filesystem::path Dir() {
  static std::filesystem::path dir = [] {
    auto d = std::filesystem::temp_directory_path() / ("bench_trelv_" + std::to_string(getpid()));
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

// 60 s of speech: an espeak-ng passage repeated.
const std::string& Speech60s() {
  static std::string pcm = [] {
    std::string one = vbx_fixtures::SpeechPcm(
        "Reading aloud every day helps students speak English with confidence. "
        "The teacher listens, and the computer scores each sentence.",
        Dir().string());
    std::string out;
    while (!one.empty() && out.size() < 60u * 32000u) out += one;
    out.resize(one.empty() ? 0 : 60u * 32000u);
    return out;
  }();
  return pcm;
}

void BM_TrelvOpusEncode60s(benchmark::State& state) {
  const std::string& pcm = Speech60s();
  if (pcm.empty()) {
    state.SkipWithError("espeak-ng or sox missing");
    return;
  }
  trv_opus* e = trv_opus_new(16000, 48000);
  trv_buf* out = trv_buf_new();
  for (auto _ : state) {
    trv_buf_clear(out);
    trv_opus_headers(e, out);
    for (size_t off = 0; off < pcm.size(); off += 1024) {
      trv_opus_encode(e, pcm.data() + off, std::min<size_t>(1024, pcm.size() - off), 0, out);
    }
    trv_opus_encode(e, nullptr, 0, 1, out);
    benchmark::DoNotOptimize(out->len);
  }
  state.counters["bytes"] = static_cast<double>(out->len);
  trv_buf_free(out);
  trv_opus_free(e);
}
BENCHMARK(BM_TrelvOpusEncode60s)->Unit(benchmark::kMillisecond);

// The opusenc program on the same input with the library's settings (33 kbit/s, complexity 10).
void BM_OpusencProgram60s(benchmark::State& state) {
  const std::string& pcm = Speech60s();
  if (pcm.empty() || std::system("command -v opusenc > /dev/null") != 0) {
    state.SkipWithError("opusenc, espeak-ng or sox missing");
    return;
  }
  std::string wav = (Dir() / "in.wav").string(), opus = (Dir() / "out.opus").string();
  std::ofstream(wav, std::ios::binary) << vbx_fixtures::WavFile(pcm);
  std::string cmd = "opusenc --quiet --bitrate 33 --comp 10 --framesize 10 '" + wav + "' '" + opus + "'";
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("opusenc failed");
  }
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(opus));
}
BENCHMARK(BM_OpusencProgram60s)->Unit(benchmark::kMillisecond);

struct Waiter {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  std::chrono::steady_clock::time_point at;
  static int Callback(const void* usr, const char*, int, const void* msg, int) {
    auto* w = static_cast<Waiter*>(const_cast<void*>(usr));
    if (!strstr(static_cast<const char*>(msg), "\"eof\":1")) return 0;
    std::lock_guard<std::mutex> l(w->mu);
    w->at = std::chrono::steady_clock::now();
    w->done = true;
    w->cv.notify_all();
    return 0;
  }
};

// Time from trelv_stop to the result callback; the double's own processing time is reported as
// "server_ms" and the difference as "added_ms". Arguments: the double's extra delay in ms, and
// whether the audio has had time to be encoded and sent before the stop (1) or is fed right
// before it (0, as the client feeds a recorded file, so the encoding counts in the latency).
void BM_StopToResult(benchmark::State& state) {
  const std::string& speech = Speech60s();
  if (speech.empty()) {
    state.SkipWithError("espeak-ng or sox missing");
    return;
  }
  std::string pcm = speech.substr(0, 5u * 32000u);  // a 5 s answer
  trelv_cloud::Server server;
  server.SetResultDelayMs(static_cast<int>(state.range(0)));
  setenv("TRELV_APPDATA_DIR", Dir().c_str(), 1);
  setenv("TRELV_LOG_SERVER", (server.HttpUrl() + "/bus").c_str(), 1);
  setenv("TRELV_SERVER_LIST", server.WsUrl().c_str(), 1);
  std::string cfg = R"({"appKey":"test-app","secretKey":"test-secret","cloud":{"server":")" + server.WsUrl() +
                    R"(","sdkCfgAddr":")" + server.HttpUrl() + R"(/sdk.cfg"}})";
  std::string req = R"({"app":{"userId":"b"},"audio":{"audioType":"wav","sampleRate":16000,"channel":1},)"
                    R"("request":{"coreType":"sent.eval","refText":"x"}})";
  trelv_handle* h = trelv_new(cfg.c_str());
  double total = 0, server_total = 0;
  for (auto _ : state) {
    Waiter w;
    char id[64];
    trelv_start(h, req.c_str(), id, Waiter::Callback, &w);
    for (size_t off = 0; off < pcm.size(); off += 1024)
      trelv_feed(h, pcm.data() + off, static_cast<int>(std::min<size_t>(1024, pcm.size() - off)));
    if (state.range(1)) std::this_thread::sleep_for(std::chrono::milliseconds(500));
    auto t0 = std::chrono::steady_clock::now();
    trelv_stop(h);
    std::unique_lock<std::mutex> l(w.mu);
    w.cv.wait_for(l, std::chrono::seconds(10), [&] { return w.done; });
    double took = std::chrono::duration<double>(w.at - t0).count();
    state.SetIterationTime(took);
    total += took;
    server_total += server.Evaluations().back().processing_seconds;
  }
  trelv_delete(h);
  double n = static_cast<double>(state.iterations());
  state.counters["server_ms"] = server_total / n * 1000;
  state.counters["added_ms"] = (total - server_total) / n * 1000;
  server.Stop();
}
BENCHMARK(BM_StopToResult)->Args({0, 0})->Args({0, 1})->Args({50, 1})->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
