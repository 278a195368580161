// The pitch tracker on 60 s of espeak-ng speech (16 kHz, repeated) against SPTK's RAPT run as a
// process on the same samples, and the network features with the default sizes (win 7, 400
// hidden units, 138 outputs) against the same products done bare with the one-based matrix
// multiply. Real-time factor = time / 60 s; all times are wall-clock, on the cores the caller pins
// the program to (run it under taskset -c N for one core).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "bench/native_speech.h"
#include "testing/fixtures/files.h"
#include "testing/fixtures/process.h"
#include "wtk_ann.h"
#include "wtk_f0.h"

namespace {

const std::string& Speech() {
  static const std::string pcm = native_bench::SixtySeconds("please say the words slowly and clearly, then stop", 100, 80.0);
  return pcm;
}

struct Files {
  vbx_fixtures::TempDir dir{"native_pitch_files"};
  std::string raw = dir / "speech.raw", floats = dir / "speech.f";
  Files() {
    vbx_fixtures::WriteFile(raw, Speech());
    vbx_fixtures::RunProgram({"sh", "-c", "sptk x2x +sf < " + raw + " > " + floats});
    // Network files of the default sizes: 13 trajectory values, 39 conventional ones, 6 DCT rows.
    vbx_fixtures::RunPython(std::string(VBX_SOURCE_DIR) + "/sonalo/native/front/tests/stc_reference.py",
                            {"gen", dir.path(), "13", "39", "6", "400", "138", "400", "25", "64", "1"});
  }
  static const Files& Get() {
    static Files f;
    return f;
  }
};

void Rtf(benchmark::State& state) {
  state.counters["rtf"] = benchmark::Counter(state.iterations() * 60.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_F0(benchmark::State& state) {
  const std::string& pcm = Speech();
  wtk_f0_cfg cfg;
  wtk_f0_cfg_init(&cfg);
  wtk_f0* f = wtk_f0_new(&cfg);
  for (auto _ : state) {
    wtk_f0_reset(f);
    wtk_f0_feed_c(f, 1, pcm.data(), static_cast<int>(pcm.size()));
    benchmark::DoNotOptimize(wtk_f0_frames(f));
  }
  Rtf(state);
  wtk_f0_delete(f);
}

// The samples as floats are made once; the process reads them and writes its F0 track. It runs
// where the caller pinned this program (taskset -c N), as the tracker does.
void BM_SptkPitch(benchmark::State& state) {
  const Files& files = Files::Get();
  std::string cmd = "sptk pitch -a 0 -s 16 -p 160 -L 50 -H 550 -o 1 < " + files.floats + " > " + files.floats + ".f0";
  for (auto _ : state)
    if (vbx_fixtures::RunProgram({"sh", "-c", cmd}) != 0) state.SkipWithError("sptk");
  Rtf(state);
}

std::string AnnText(const std::string& d) {
  std::string t = "pca_fn=" + d + "/pca.txt;hlda_fn=" + d + "/hlda.txt;ann_parm={TARGETKIND=MFCC_0;};"
                  "phn_parm={TARGETKIND=MFCC_0_D_A;};";
  for (const char* f : {"left_normal", "right_normal", "merge_normal", "left_wb", "right_wb", "merge_wb"})
    t += std::string(f) + "_fn=" + d + "/" + f + ".txt;";
  return t;
}

void BM_AnnFeatures(benchmark::State& state) {
  const Files& files = Files::Get();
  const std::string pcm = Speech().substr(0, 10 * 32000);  // 10 s: 998 frames
  std::string text = AnnText(files.dir.path());
  wtk_cfg_file* file = wtk_cfg_file_new();
  wtk_cfg_file_feed(file, text.data(), static_cast<int>(text.size()));
  wtk_ann_cfg cfg;
  wtk_ann_cfg_init(&cfg);
  wtk_ann_cfg_update_local(&cfg, file->main);
  wtk_source_loader loader = {nullptr, wtk_source_load_file_v};
  wtk_ann* a = wtk_ann_cfg_update(&cfg, &loader) == 0 ? wtk_ann_new(&cfg) : nullptr;
  if (!a) {
    state.SkipWithError("ann cfg");
    return;
  }
  int64_t frames = 0;
  for (auto _ : state) {
    wtk_ann_reset(a);
    wtk_ann_feed(a, 1, pcm.data(), static_cast<int>(pcm.size()));
    frames += wtk_ann_frames(a);
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  wtk_ann_delete(a);
  wtk_ann_cfg_clean(&cfg);
  wtk_cfg_file_delete(file);
}

// The per-frame products alone: two sides (DCT 6 x 8 by 8 x 13, 78 x 400, 400 x 138), the merger
// (276 x 400, 400 x 138), PCA (138 x 25) and HLDA (64 x 64).
void BM_AnnBareProducts(benchmark::State& state) {
  struct P {
    wtk_matrix *a, *b, *c;
  };
  auto make = [](int r, int k, int c) {
    P p{wtk_matrix_new(r, k), wtk_matrix_new(k, c), wtk_matrix_new(r, c)};
    for (int i = 1; i <= r; ++i)
      for (int j = 1; j <= k; ++j) p.a[i][j] = 0.01f * ((i * 7 + j) % 13);
    for (int i = 1; i <= k; ++i)
      for (int j = 1; j <= c; ++j) p.b[i][j] = 0.01f * ((i * 3 + j) % 11);
    return p;
  };
  std::vector<P> ps = {make(6, 8, 13), make(1, 78, 400), make(1, 400, 138), make(6, 8, 13), make(1, 78, 400),
                       make(1, 400, 138), make(1, 276, 400), make(1, 400, 138), make(1, 138, 25), make(1, 64, 64)};
  int64_t frames = 0;
  for (auto _ : state) {
    for (int t = 0; t < 998; ++t)
      for (P& p : ps) wtk_matrix_multiply(p.c, p.a, p.b);
    frames += 998;
    benchmark::DoNotOptimize(ps[0].c[1][1]);
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  for (P& p : ps) {
    wtk_free(p.a);
    wtk_free(p.b);
    wtk_free(p.c);
  }
}

BENCHMARK(BM_F0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SptkPitch)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AnnFeatures)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AnnBareProducts)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
