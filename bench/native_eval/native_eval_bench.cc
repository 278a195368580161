// One "eng.snt.mfcc" evaluation of 3, 10 and 60 s of tone-voice audio on one core: the engine
// driven directly (start, 10 ms feeds, end, result), the same audio through sonalo_start /
// sonalo_feed / sonalo_stop up to the callback, and the floor, an engine of the same folder with
// the feature front end alone. Counters: rtf (time / audio time) and the result's delaytime.
#include <benchmark/benchmark.h>
#include <sched.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "sonalo/src/sonalo.h"
#include "testing/fixtures/files.h"
#include "testing/native_resources/native_resources.h"
#include "testing/scorer_models/scorer_models.h"
#include "wtk_engsnt.h"

namespace {

const char kRequest[] = R"({"coreType":"en.sent.score","refText":"the cat sat on the mat"})";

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

struct Sets {
  vbx_fixtures::TempDir root{"native_eval_bench"};
  native_resources::ResourceFolder full, front;
  std::map<int, std::string> audio;  // seconds -> PCM bytes
  Sets() {
    full = native_resources::WriteResourceSet(root / "full", {});
    native_resources::ResourceSpec spec;
    spec.main_cfg = "use_pps=0;use_evad=0;use_mvad=0;use_hvite=0;use_post=0;\n";
    front = native_resources::WriteResourceSet(root / "front", spec);
    for (int s : {3, 10, 60}) {
      auto pcm = scorer_models::RenderSeconds(s);
      audio[s] = std::string(reinterpret_cast<const char*>(pcm.data()), pcm.size() * 2);
    }
  }
  static Sets& Get() {
    static Sets* s = new Sets;
    return *s;
  }
};

double DelayTime(const char* text) {
  const char* p = text ? std::strstr(text, "\"delaytime\":") : nullptr;
  return p ? std::atof(p + 12) : -1;
}

// rtf: the wall time of one evaluation over the audio's duration.
void Counters(benchmark::State& state, double seconds, double delay) {
  state.counters["rtf"] =
      benchmark::Counter(double(state.iterations()) * seconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["delaytime_ms"] = delay;
  state.counters["pinned"] = kPinned;
}

void Engine(benchmark::State& state, const native_resources::ResourceFolder& folder) {
  Sets& s = Sets::Get();
  const std::string& pcm = s.audio[int(state.range(0))];
  wtk_engsnt_cfg* cfg = wtk_engsnt_cfg_new_bin(folder.cfg.c_str(), nullptr);
  wtk_engsnt* e = cfg ? wtk_engsnt_new(cfg) : nullptr;
  if (!e) {
    state.SkipWithError("engine not made");
    return;
  }
  double delay = 0;
  for (auto _ : state) {
    wtk_engsnt_reset(e);
    wtk_engsnt_start(e, kRequest, int(sizeof(kRequest) - 1));
    for (size_t i = 0; i < pcm.size(); i += 320) wtk_engsnt_feed(e, 0, pcm.data() + i, int(std::min<size_t>(320, pcm.size() - i)));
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
  const std::string& pcm = s.audio[int(state.range(0))];
  std::string cfg = R"({"appKey":"bench","secretKey":"bench","logEnable":0,"native":{"en.sent.score":{"resDirPath":")" +
                    s.full.dir + R"("}}})";
  std::string start = std::string(R"({"coreProvideType":"native","audio":{"audioType":"wav","sampleRate":16000,)") +
                      R"("channel":1,"sampleBytes":2},"request":)" + kRequest + "}";
  sonalo_handle* h = sonalo_new(cfg.c_str());
  double delay = 0;
  for (auto _ : state) {
    Answer a;
    char token[64];
    sonalo_start(h, start.c_str(), token, Answer::Callback, &a);
    for (size_t i = 0; i < pcm.size(); i += 320) sonalo_feed(h, pcm.data() + i, int(std::min<size_t>(320, pcm.size() - i)));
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
void BM_FrontFloor(benchmark::State& state) { Engine(state, Sets::Get().front); }

BENCHMARK(BM_Engine)->Arg(3)->Arg(10)->Arg(60)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Library)->Arg(3)->Arg(10)->Arg(60)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FrontFloor)->Arg(3)->Arg(10)->Arg(60)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
