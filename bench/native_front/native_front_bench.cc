// The feature extractor on 60 s of speech (espeak-ng, repeated, 16 kHz): MFCC_0_D_A and
// PLP_0_D_A_T in one call and one byte at a time, against sphinx_fe (MFCC) and the numpy
// reference of the tests run as processes on the same raw file. Real-time factor = time / 60 s;
// all times are wall-clock.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "bench/native_speech.h"
#include "testing/fixtures/files.h"
#include "testing/fixtures/process.h"
#include "wtk_parm.h"

namespace {

// Both getters use function-local statics, so the speech is made at the first call and shared by
// every later benchmark in the run.
const std::string& Speech() {
  static const std::string pcm = native_bench::SixtySeconds("the quick brown fox jumps over the lazy dog", 200, 8.0);
  return pcm;
}

// The 60 s written once to a raw file for the outside programs.
const std::string& SpeechFile() {
  // Declared before path because path's initialiser writes into it; statics are destroyed in
  // reverse order, so the folder outlives the name that points into it.
  static vbx_fixtures::TempDir dir("native_front_bench_raw");
  static const std::string path = [] {
    vbx_fixtures::WriteFile(dir / "speech.raw", Speech());
    return dir / "speech.raw";
  }();
  return path;
}

// Each iteration starts a fresh process, so program start-up, reading the raw file and writing the
// output all count in the time.
void RunProcess(benchmark::State& state, const std::vector<std::string>& argv) {
  for (auto _ : state)
    if (vbx_fixtures::RunProgram(argv) != 0) state.SkipWithError(argv[0].c_str());
  // kIsRate divides the audio seconds by the elapsed time and kInvert flips the quotient: 10
  // iterations in 5 s give 600 / 5 = 120, shown as about 0.0083.
  state.counters["rtf"] = benchmark::Counter(state.iterations() * 60.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_SphinxFe(benchmark::State& s) {
  const std::string& raw = SpeechFile();
  // At 16 kHz a 0.025 s window is 400 samples, which fits the 512-point transform, and 100 frames
  // a second is a step of 160 samples. Dither is off, so no random noise is added to the input.
  RunProcess(s, {"sphinx_fe", "-i", raw, "-o", raw + ".htk", "-raw", "yes", "-samprate", "16000", "-nfft", "512", "-wlen",
                 "0.025", "-frate", "100", "-nfilt", "20", "-ncep", "13", "-lowerf", "0", "-upperf", "8000", "-transform",
                 "htk", "-lifter", "22", "-dither", "no", "-round_filters", "no", "-unit_area", "no", "-remove_noise", "no",
                 "-remove_silence", "no", "-ofmt", "htk"});
}

void BM_NumpyMfcc(benchmark::State& s) {
  const std::string& raw = SpeechFile();
  RunProcess(s, {"/usr/bin/python3", std::string(VBX_SOURCE_DIR) + "/sonalo/native/front/tests/front_numpy.py", raw,
                 raw + ".f32", "TARGETKIND=MFCC_0_D_A"});
}

// Everything up to the timed loop is set-up: the text is parsed, copied into cfg and completed by
// the second update before the extractor is made from it. Teardown goes the other way, extractor
// first.
void Run(benchmark::State& state, const char* text, bool one_byte) {
  const std::string& pcm = Speech();
  wtk_cfg_file* file = wtk_cfg_file_new();
  wtk_cfg_file_feed(file, text, static_cast<int>(strlen(text)));
  wtk_parm_cfg cfg;
  wtk_parm_cfg_init(&cfg);
  if (wtk_parm_cfg_update_local(&cfg, file->main) != 0 || wtk_parm_cfg_update(&cfg) != 0) state.SkipWithError("cfg");
  wtk_parm* p = wtk_parm_new(&cfg, nullptr, nullptr);
  wtk_queue out;
  wtk_queue_init(&out);
  wtk_parm_set_output_queue(p, &out);
  // The queue links nodes embedded in the features, so wtk_data_of steps back from the node to its
  // feature, which is then released. Without this the queue would grow with every iteration.
  auto drain = [&out] {
    wtk_queue_node* n;
    while ((n = wtk_queue_pop(&out)) != nullptr) wtk_feature_release(wtk_data_of(n, wtk_feature, q_n));
  };
  for (auto _ : state) {
    wtk_parm_reset(p);
    if (one_byte) {
      for (size_t i = 0; i < pcm.size(); ++i) {
        // A 16-bit sample arrives split over two calls, and 60 s make about 1.92 million calls an
        // iteration. Draining after each one keeps the queue short.
        wtk_parm_feed(p, pcm.data() + i, 1, 0);
        drain();
      }
      // The loop passes 0 as the last argument throughout, so the end is signalled by a call of
      // its own without data; the other branch sends data and end together.
      wtk_parm_feed(p, nullptr, 0, 1);
    } else {
      wtk_parm_feed(p, pcm.data(), static_cast<int>(pcm.size()), 1);
    }
    drain();
  }
  state.counters["rtf"] = benchmark::Counter(state.iterations() * 60.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  wtk_parm_delete(p);
  wtk_parm_cfg_clean(&cfg);
  wtk_cfg_file_delete(file);
}

void BM_Mfcc(benchmark::State& s) { Run(s, "TARGETKIND=MFCC_0_D_A;", false); }
void BM_MfccOneByte(benchmark::State& s) { Run(s, "TARGETKIND=MFCC_0_D_A;", true); }
void BM_Plp(benchmark::State& s) { Run(s, "TARGETKIND=PLP_0_D_A_T;", false); }
void BM_PlpOneByte(benchmark::State& s) { Run(s, "TARGETKIND=PLP_0_D_A_T;", true); }

BENCHMARK(BM_Mfcc)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MfccOneByte)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Plp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlpOneByte)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SphinxFe)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NumpyMfcc)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
