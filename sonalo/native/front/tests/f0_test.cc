// The pitch tracker through the F0 front end: sox tones, silence and espeak-ng speech against
// SPTK's RAPT; chunking and byte carries; the F0 averager's median and normalisation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "audio_fixture.h"
#include "wtk_f0.h"
#include "parm_fixture.h"
#include "wtk_favg.h"

namespace {

using front_test::CfgText;
using front_test::Pcm;
using front_test::Samples;
using front_test::SoxSynth;

struct Track {
  std::vector<float> f0, energy;
  int ret = 0;
};

struct F0 {
  explicit F0(const std::string& text = "a=1;") {
    wtk_f0_cfg_init(&cfg);
    CfgText t(text);
    wtk_f0_cfg_update_local(&cfg, t.section());
    f0 = wtk_f0_new(&cfg);
  }
  ~F0() { wtk_f0_delete(f0); }
  Track Run(const std::string& pcm, size_t chunk = 0) {
    wtk_f0_reset(f0);
    if (!chunk) chunk = pcm.size() ? pcm.size() : 1;
    Track t;
    for (size_t i = 0; i < pcm.size() && t.ret == 0; i += chunk)
      t.ret = wtk_f0_feed_c(f0, 0, pcm.data() + i, static_cast<int>(std::min(chunk, pcm.size() - i)));
    if (t.ret == 0) t.ret = wtk_f0_feed_c(f0, 1, nullptr, 0);
    for (int i = 0; i < wtk_f0_frames(f0); ++i) {
      t.f0.push_back(wtk_f0_value(f0, i));
      t.energy.push_back(wtk_f0_energy(f0, i));
    }
    return t;
  }
  wtk_f0_cfg cfg;
  wtk_f0* f0 = nullptr;
};

// Frames the front end adds for n samples: one per 160 once a 641-sample buffer is full.
size_t FramesOf(size_t n) { return n < 641 ? 0 : (n - 641) / 160 + 1; }

TEST(F0, SilenceAndShortInputs) {
  F0 f;
  ASSERT_NE(f.f0, nullptr);
  EXPECT_EQ(f.f0->buffer_size, 641);
  EXPECT_EQ(f.f0->advance, 160);
  struct Case {
    size_t samples;
  } cases[] = {{0}, {1}, {480}, {641}, {16000}};
  for (const Case& c : cases) {
    Track t = f.Run(Pcm(std::vector<short>(c.samples, 0)));
    EXPECT_EQ(t.ret, 0) << c.samples;
    ASSERT_EQ(t.f0.size(), FramesOf(c.samples)) << c.samples;
    ASSERT_EQ(t.energy.size(), t.f0.size());
    for (size_t i = 0; i < t.f0.size(); ++i) {
      EXPECT_EQ(t.f0[i], 0) << c.samples << " frame " << i;
      EXPECT_EQ(t.energy[i], 0) << c.samples << " frame " << i;
    }
  }
}

TEST(F0, Sines) {
  F0 f;
  for (double hz : {100.0, 200.0, 300.0}) {
    std::string pcm = SoxSynth({"synth", "1", "sine", std::to_string(hz), "vol", "0.5"});
    ASSERT_EQ(pcm.size(), 32000u);
    Track t = f.Run(pcm);
    ASSERT_EQ(t.ret, 0);
    ASSERT_EQ(t.f0.size(), FramesOf(16000));
    for (size_t i = 2; i + 2 < t.f0.size(); ++i) {
      EXPECT_NEAR(t.f0[i], hz, hz * 0.01) << hz << " frame " << i;
      EXPECT_GT(t.energy[i], 1000) << hz << " frame " << i;
    }
  }
}

TEST(F0, ToneSilenceTone) {
  std::string tone = SoxSynth({"synth", "0.5", "sine", "200", "vol", "0.5"});
  std::string pcm = tone + Pcm(std::vector<short>(8000, 0)) + tone;
  F0 f;
  Track t = f.Run(pcm);
  ASSERT_EQ(t.ret, 0);
  ASSERT_EQ(t.f0.size(), FramesOf(24000));
  // Frame i reads samples [160 i, 160 i + 641): the gap [8000, 16000) holds frames 50 to 95 whole.
  for (size_t i = 52; i <= 94; ++i) EXPECT_EQ(t.f0[i], 0) << i;
  for (size_t i = 5; i < 45; ++i) EXPECT_NEAR(t.f0[i], 200, 2) << i;
  for (size_t i = 103; i + 3 < t.f0.size(); ++i) EXPECT_NEAR(t.f0[i], 200, 2) << i;
}

TEST(F0, ChunksAndByteCarry) {
  const std::string& speech = front_test::SpeechSamples();
  ASSERT_FALSE(speech.empty());
  F0 f;
  Track whole = f.Run(speech);
  ASSERT_EQ(whole.ret, 0);
  ASSERT_EQ(whole.f0.size(), FramesOf(speech.size() / 2));
  for (size_t chunk : {1u, 3u, 1283u}) {
    Track t = f.Run(speech, chunk);
    EXPECT_EQ(t.f0, whole.f0) << chunk;
    EXPECT_EQ(t.energy, whole.energy) << chunk;
  }
  // 16-bit samples fed through wtk_f0_feed in uneven pieces.
  std::vector<short> s = Samples(speech);
  wtk_f0_reset(f.f0);
  for (size_t i = 0; i < s.size(); i += 777)
    ASSERT_EQ(wtk_f0_feed(f.f0, 0, s.data() + i, static_cast<int>(std::min<size_t>(777, s.size() - i))), 0);
  ASSERT_EQ(wtk_f0_feed(f.f0, 1, nullptr, 0), 0);
  ASSERT_EQ(static_cast<size_t>(wtk_f0_frames(f.f0)), whole.f0.size());
  for (size_t i = 0; i < whole.f0.size(); ++i) EXPECT_EQ(wtk_f0_value(f.f0, i), whole.f0[i]);
  // A reset in the middle of other samples (shifted by an odd count) leaves nothing of them.
  wtk_f0_reset(f.f0);
  ASSERT_EQ(wtk_f0_feed_c(f.f0, 0, speech.data() + 2 * 1001, static_cast<int>(speech.size() / 2)), 0);
  Track again = f.Run(speech, 1283);
  EXPECT_EQ(again.f0, whole.f0);
  EXPECT_EQ(again.energy, whole.energy);
}

// SPTK's RAPT on the same samples: one F0 per 160-sample frame, 0 unvoiced.
std::vector<float> Sptk(const std::string& pcm) {
  vbx_fixtures::TempDir dir{"native_sptk"};
  std::string raw = dir / "x.raw", floats = dir / "x.f", out = dir / "x.f0";
  vbx_fixtures::WriteFile(raw, pcm);
  std::string script = "sptk x2x +sf < " + raw + " > " + floats + " && sptk pitch -a 0 -s 16 -p 160 -L 50 -H 550 -o 1 < " +
                       floats + " > " + out;
  if (vbx_fixtures::RunProgram({"sh", "-c", script}) != 0) return {};
  std::string bytes = vbx_fixtures::ReadFile(out);
  std::vector<float> v(bytes.size() / 4);
  memcpy(v.data(), bytes.data(), v.size() * 4);
  return v;
}

TEST(F0, SpeechAgainstSptk) {
  const std::string& speech = front_test::SpeechSamples();
  ASSERT_FALSE(speech.empty());
  F0 f;
  Track ours = f.Run(speech);
  std::vector<float> ref = Sptk(speech);
  ASSERT_FALSE(ref.empty());
  // The two decimate differently; compare at the frame offset that agrees best.
  int best_offset = 0;
  double best_agree = -1;
  for (int off = -3; off <= 3; ++off) {
    int agree = 0, n = 0;
    for (size_t i = 0; i < ours.f0.size(); ++i) {
      long j = static_cast<long>(i) + off;
      if (j < 0 || j >= static_cast<long>(ref.size())) continue;
      ++n;
      agree += (ours.f0[i] > 0) == (ref[j] > 0);
    }
    double a = n ? static_cast<double>(agree) / n : 0;
    if (a > best_agree) best_agree = a, best_offset = off;
  }
  int both = 0, close = 0, voiced = 0;
  for (size_t i = 0; i < ours.f0.size(); ++i) {
    long j = static_cast<long>(i) + best_offset;
    if (j < 0 || j >= static_cast<long>(ref.size())) continue;
    voiced += ours.f0[i] > 0;
    if (ours.f0[i] > 0 && ref[j] > 0) {
      ++both;
      close += std::fabs(ours.f0[i] - ref[j]) <= 0.05 * ref[j];
    }
  }
  std::printf("sptk: %zu frames ours, %zu theirs, offset %d, voicing agrees %.3f, F0 within 5%% %d of %d\n",
              ours.f0.size(), ref.size(), best_offset, best_agree, close, both);
  EXPECT_GE(best_agree, 0.9) << "offset " << best_offset;
  ASSERT_GT(both, 50);
  EXPECT_GE(static_cast<double>(close) / both, 0.95) << close << " of " << both;
  EXPECT_GT(voiced, 50);
}

// ---- averager ----

struct Avg {
  explicit Avg(const std::string& text = "a=1;") {
    wtk_favg_cfg_init(&cfg);
    CfgText t(text);
    wtk_favg_cfg_update_local(&cfg, t.section());
    a = wtk_favg_new(&cfg);
  }
  ~Avg() { wtk_favg_delete(a); }
  std::vector<float> Run(const std::vector<float>& in) {
    wtk_favg_reset(a);
    for (float v : in) wtk_favg_feed(a, v);
    wtk_favg_flush(a);
    std::vector<float> out;
    int i = 0;
    while (wtk_queue_node* n = wtk_queue_pop(&a->output)) {
      wtk_avgfeat* f = wtk_data_of(n, wtk_avgfeat, q_n);
      EXPECT_EQ(f->index, ++i);
      out.push_back(f->v);
      wtk_favg_push_feat(a, f);
    }
    EXPECT_EQ(out.size(), in.size());
    return out;
  }
  wtk_favg_cfg cfg;
  wtk_favg* a;
};

TEST(Favg, MedianAndNormalisation) {
  Avg avg;
  EXPECT_FLOAT_EQ(avg.cfg.avg_prior, 191.7574f);
  EXPECT_EQ(avg.cfg.win, 2);
  // A constant F0 at the prior gives 0.
  for (float v : avg.Run(std::vector<float>(30, avg.cfg.avg_prior))) EXPECT_NEAR(v, 0, 1e-3);
  // The first voiced frame: alpha (x - prior).
  std::vector<float> out = avg.Run(std::vector<float>(10, 250));
  EXPECT_NEAR(out[0], 0.8 * (250 - 191.7574), 1e-3);
  // The second: m = x, d = alpha^2.
  EXPECT_NEAR(out[1], 0.64 * (250 - 191.7574), 1e-3);
  // Short streams: one output per value.
  for (size_t n : {1u, 2u, 3u}) EXPECT_EQ(avg.Run(std::vector<float>(n, 200)).size(), n);
}

TEST(Favg, IsolatedValueAndNoise) {
  Avg avg;
  std::vector<float> in(20, 0);
  in[10] = 180;
  std::vector<float> a = avg.Run(in);
  // Every median is 0: all outputs are noise draws around -10.6, none near 180 - prior.
  double mean = 0;
  for (float v : a) mean += v;
  mean /= a.size();
  EXPECT_NEAR(mean, -10.6, 4 * std::sqrt(26.18 / a.size()));
  // The draws come from the averager's own generator: the process-wide one does not move them.
  srand(7);
  std::vector<float> b = avg.Run(in);
  EXPECT_EQ(a, b);
  Avg other;
  EXPECT_EQ(other.Run(in), a);
  // The generator is the classic sequence from the fixed seed.
  wtk_rand r;
  wtk_rand_seed(&r, 1);
  EXPECT_EQ(wtk_rand_next(&r), 41);
  EXPECT_EQ(wtk_rand_next(&r), 18467);
  EXPECT_EQ(wtk_rand_next(&r), 6334);
}

TEST(F0, AveragerInTheFrontEnd) {
  F0 f("use_avg=1;avg={alpha=0.5;};");
  ASSERT_NE(f.f0->avg, nullptr);
  EXPECT_FLOAT_EQ(f.cfg.avg.alpha, 0.5f);
  Track t = f.Run(SoxSynth({"synth", "1", "sine", "200", "vol", "0.5"}));
  ASSERT_EQ(f.f0->avg->output.length, static_cast<int>(t.f0.size()));
}

}  // namespace

namespace {

// The extractor's F0 stage: each record's last static element is the averaged F0 of its frame,
// in order; records beyond the F0 track take the last value.
TEST(ParmF0Stage, AveragedValuesInFrameOrder) {
  std::string pcm = SoxSynth({"synth", "1", "sine", "220", "vol", "0.5", "pad", "0.3", "0.2"});
  F0 ref("use_avg=1;");
  ref.Run(pcm);
  std::vector<float> want;
  for (wtk_queue_node* n = ref.f0->avg->output.first; n; n = n->next) want.push_back(wtk_data_of(n, wtk_avgfeat, q_n)->v);
  ASSERT_GT(want.size(), 100u);
  for (size_t chunk : {pcm.size(), size_t(333)}) {
    front_test::Extractor e("TARGETKIND=MFCC_0;use_f0=1;f0={use_avg=1;};");
    ASSERT_NE(e.parm, nullptr);
    EXPECT_EQ(e.cfg.static_size, 14);
    for (size_t i = 0; i < pcm.size(); i += chunk)
      wtk_parm_feed(e.parm, pcm.data() + i, static_cast<int>(std::min(chunk, pcm.size() - i)), 0);
    wtk_parm_feed(e.parm, nullptr, 0, 1);
    auto frames = e.Drain();
    ASSERT_GE(frames.size(), want.size());
    for (size_t t = 0; t < frames.size(); ++t)
      EXPECT_EQ(frames[t][13], t < want.size() ? want[t] : want.back()) << chunk << " frame " << t;
  }
  // Without the averager the stage is refused.
  testing::internal::CaptureStdout();
  front_test::Extractor bad("TARGETKIND=MFCC_0;use_f0=1;");
  EXPECT_NE(testing::internal::GetCapturedStdout().find("averager"), std::string::npos);
  EXPECT_EQ(bad.parm, nullptr);
}

}  // namespace
