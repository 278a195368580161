// The feature extractor on 60 s of speech (espeak-ng, repeated, 16 kHz): MFCC_0_D_A and
// PLP_0_D_A_T in one call and one byte at a time. Real-time factor = time / 60 s.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "testing/fixtures/files.h"
#include "testing/fixtures/process.h"
#include "wtk_parm.h"

namespace {

const std::string& Speech() {
  static const std::string pcm = [] {
    vbx_fixtures::TempDir dir("native_front_bench");
    std::string raw;
    if (vbx_fixtures::HaveProgram("espeak-ng") && vbx_fixtures::HaveProgram("sox")) {
      vbx_fixtures::RunProgram({"espeak-ng", "-w", dir / "s.wav", "the quick brown fox jumps over the lazy dog"});
      vbx_fixtures::RunProgram({"sox", dir / "s.wav", "-r", "16000", "-c", "1", "-b", "16", "-e", "signed", dir / "s.raw"});
      raw = vbx_fixtures::ReadFile(dir / "s.raw");
    }
    if (raw.size() < 3200) {  // no speech tools: a swept tone
      raw.resize(32000);
      for (int i = 0; i < 16000; ++i) {
        short v = static_cast<short>(4000 * sin(2 * M_PI * (200 + i / 8.0) * i / 16000.0));
        memcpy(&raw[2 * i], &v, 2);
      }
    }
    std::string out;
    while (out.size() < 60u * 32000) out += raw;
    out.resize(60u * 32000);
    return out;
  }();
  return pcm;
}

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
  auto drain = [&out] {
    wtk_queue_node* n;
    while ((n = wtk_queue_pop(&out)) != nullptr) wtk_feature_release(wtk_data_of(n, wtk_feature, q_n));
  };
  for (auto _ : state) {
    wtk_parm_reset(p);
    if (one_byte) {
      for (size_t i = 0; i < pcm.size(); ++i) {
        wtk_parm_feed(p, pcm.data() + i, 1, 0);
        drain();
      }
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

BENCHMARK(BM_Mfcc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MfccOneByte)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Plp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlpOneByte)->Unit(benchmark::kMillisecond);

}  // namespace
