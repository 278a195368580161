// One "eng.snt.mfcc" evaluation of 3, 10, 60 and 120 s of the tone voice reading its reference, on
// one core, with a generated English set: the engine driven directly (start, 10 ms feeds, end,
// result, scored by the sentence evaluator), the same audio through sonalo_start / sonalo_feed /
// sonalo_stop up to the callback, and the floor, an engine of the same set with feature
// extraction and forced alignment alone (no voice detection, no evaluator). Counters: rtf (time /
// audio time) and the result's delaytime.
#include <benchmark/benchmark.h>
#include <sched.h>

#include <condition_variable>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sonalo/src/sonalo.h"
#include "testing/fixtures/files.h"
#include "testing/native_resources/english_resources.h"
#include "wtk_engsnt.h"

namespace {

const std::vector<std::string> kWords = {"cat", "sun", "dog", "big", "red", "fish"};
const char kSentence[] = "cat sun dog big red fish";

// Everything runs on the first core this process may use; the library's worker inherits it.
const bool kPinned = [] {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return false;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &set)) {
      CPU_ZERO(&set);
      CPU_SET(c, &set);
      return sched_setaffinity(0, sizeof(set), &set) == 0;
    }
  return false;
}();

struct Reading {
  std::string request, pcm;
};

struct Sets {
  vbx_fixtures::TempDir root{"native_eval_bench"};
  native_resources::ResourceFolder full, floor;
  std::map<int, Reading> readings;  // by seconds
  Sets() {
    native_resources::EnglishOptions scored;
    scored.use_post = true;
    scored.post = "post={};";
    full = native_resources::WriteEnglishSet(root / "full", "eng.snt.mfcc", kWords, scored);
    native_resources::EnglishOptions aligned;
    aligned.main_extra = "use_evad=0;\nuse_mvad=0;\n";
    floor = native_resources::WriteEnglishSet(root / "floor", "eng.snt.mfcc", kWords, aligned);
    const double once = double(native_resources::TonePcm(kSentence).size()) / 32000;
    for (int s : {3, 10, 60, 120}) {
      std::string text = kSentence;
      for (int i = 1; i < int(std::ceil(s / once)); ++i) text += std::string(" ") + kSentence;
      readings[s] = {R"({"coreType":"en.sent.score","refText":")" + text + "\"}", native_resources::TonePcm(text)};
    }
  }
  // Destroyed at exit, which removes the folder.
  static Sets& Get() {
    static Sets s;
    return s;
  }
};

double DelayTime(const char* text) {
  const char* p = text ? std::strstr(text, "\"delaytime\":") : nullptr;
  return p ? std::atof(p + 12) : -1;
}

// rtf: the wall time of one evaluation over the audio's duration.
void Counters(benchmark::State& state, double seconds, double delay) {
  state.counters["rtf"] =
      benchmark::Counter(double(state.iterations()) * seconds,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["delaytime_ms"] = delay;
  state.counters["pinned"] = kPinned;
}

void Engine(benchmark::State& state, const native_resources::ResourceFolder& folder) {
  Sets& s = Sets::Get();
  const Reading& r = s.readings[int(state.range(0))];
  const std::string& pcm = r.pcm;
  wtk_engsnt_cfg* cfg = wtk_engsnt_cfg_new_bin(folder.cfg.c_str(), nullptr);
  wtk_engsnt* e = cfg ? wtk_engsnt_new(cfg) : nullptr;
  if (!e) {
    state.SkipWithError("engine not made");
    return;
  }
  double delay = 0;
  for (auto _ : state) {
    wtk_engsnt_reset(e);
    if (wtk_engsnt_start(e, r.request.data(), int(r.request.size())) != 0) state.SkipWithError("start failed");
    for (size_t i = 0; i < pcm.size(); i += 320)
      wtk_engsnt_feed(e, 0, pcm.data() + i, int(std::min<size_t>(320, pcm.size() - i)));
    wtk_engsnt_feed(e, 1, nullptr, 0);
    char* text = nullptr;
    int len = 0;
    wtk_engsnt_get_result(e, &text, &len);
    delay = DelayTime(text);
    free(text);
  }
  Counters(state, double(pcm.size()) / 32000, delay);
  wtk_engsnt_delete(e);
  wtk_engsnt_cfg_delete(cfg);
}

struct Answer {
  std::mutex mu;
  std::condition_variable cv;
  std::string text;
  bool done = false;
  static int Callback(const void* usr, const char*, int, const void* msg, int size) {
    auto* a = static_cast<Answer*>(const_cast<void*>(usr));
    std::lock_guard<std::mutex> l(a->mu);
    a->text.assign(static_cast<const char*>(msg), size_t(size));
    a->done = true;
    a->cv.notify_all();
    return 0;
  }
};

void Library(benchmark::State& state) {
  Sets& s = Sets::Get();
  const Reading& r = s.readings[int(state.range(0))];
  const std::string& pcm = r.pcm;
  std::string cfg = R"({"appKey":"bench","secretKey":"bench","logEnable":0,"native":{"en.sent.score":{"resDirPath":")" +
                    s.full.dir + R"("}}})";
  std::string start = std::string(R"({"coreProvideType":"native","audio":{"audioType":"wav","sampleRate":16000,)") +
                      R"("channel":1,"sampleBytes":2},"request":)" + r.request + "}";
  sonalo_handle* h = sonalo_new(cfg.c_str());
  double delay = 0;
  for (auto _ : state) {
    Answer a;
    char token[64];
    sonalo_start(h, start.c_str(), token, Answer::Callback, &a);
    for (size_t i = 0; i < pcm.size(); i += 320)
      sonalo_feed(h, pcm.data() + i, int(std::min<size_t>(320, pcm.size() - i)));
    sonalo_stop(h);
    std::unique_lock<std::mutex> l(a.mu);
    a.cv.wait(l, [&] { return a.done; });
    delay = DelayTime(a.text.c_str());
    if (delay < 0) state.SkipWithError(a.text.substr(0, 200).c_str());
  }
  Counters(state, double(pcm.size()) / 32000, delay);
  sonalo_delete(h);
}

void BM_Engine(benchmark::State& state) { Engine(state, Sets::Get().full); }
void BM_Library(benchmark::State& state) { Library(state); }
void BM_AlignFloor(benchmark::State& state) { Engine(state, Sets::Get().floor); }

// The reference's repetitions make the 60 and 120 s readings 52 and 104 s long.
BENCHMARK(BM_Engine)->Arg(3)->Arg(10)->Arg(60)->Arg(120)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Library)->Arg(3)->Arg(10)->Arg(60)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AlignFloor)->Arg(3)->Arg(10)->Arg(60)->Arg(120)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
