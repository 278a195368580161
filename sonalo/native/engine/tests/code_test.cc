// The quality check and the feature front end: the quality codes as a table, sox tones over
// white noise at known powers against the signal-to-noise ratio, volume, peak and clip rate
// against sox stats, byte carries, added noise and one byte at a time.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "sonalo/native/front/tests/audio_fixture.h"
#include "wtk_code.h"
#include "wtk_vad.h"

namespace {

using front_test::CfgText;
using front_test::Pcm;
using front_test::Samples;
using front_test::SoxRaw;
using front_test::SoxSynth;

// Frames of hand-given states over the samples (hop 160), as a detector's frame log.
struct Frames {
  // A frame is made where a state character and 160 whole samples both exist, so the shorter of
  // the two ends the log: 16000 samples and 100 characters give 100 frames, and a tail under 160
  // samples gets none. The digits in states become the numbers in state.
  Frames(const std::vector<short>& x, const std::string& states) {
    log = wtk_dyn_array_new(16, sizeof(void*));
    for (size_t i = 0; i < states.size() && (i + 1) * 160 <= x.size(); ++i) {
      wtk_vframe* f = wtk_vframe_new(400, 160);
      // Indexes count from 1, as in the frame logs the engine fills.
      f->index = static_cast<int>(i) + 1;
      f->state = states[i] - '0';
      // Frame i takes samples i x 160 to i x 160 + 159, one hop of its 400-sample window.
      // Neighbouring frames share no sample, so a sum over the log counts a sample once.
      for (int k = 0; k < 160; ++k) f->raw_data[k] = x[i * 160 + k];
      made.push_back(f);
      wtk_dyn_array_push_ptr(log, f);
    }
  }
  // The log is given bare pointers; made is the list through which the frames are deleted.
  ~Frames() {
    for (wtk_vframe* f : made) wtk_vframe_delete(f);
    wtk_dyn_array_delete(log);
  }
  wtk_dyn_array* log;
  std::vector<wtk_vframe*> made;
};

// Plain copies of the results, because Check deletes the wtk_code_post they come from before it
// returns.
struct Quality {
  float volume, snr, clip;
  int tip;
};

// Runs one utterance through a new wtk_code_post with the default cfg and reads the values after
// the closing feed. chunk counts samples, 0 meaning the whole input in one feed. Empty input skips
// the loop, so the closing feed stands alone. frames may be null and stays with the caller.
Quality Check(const std::vector<short>& x, wtk_dyn_array* frames, size_t chunk = 0) {
  wtk_code_post_cfg cfg;
  wtk_code_post_cfg_init(&cfg);
  wtk_code_post* p = wtk_code_post_new(&cfg, frames);
  if (!chunk) chunk = x.size() ? x.size() : 1;
  // The last chunk is cut to what is left: 10 samples with chunk 4 go in as 4, 4 and 2.
  for (size_t i = 0; i < x.size(); i += chunk)
    wtk_code_post_feed(p, 0, x.data() + i, static_cast<int>(std::min(chunk, x.size() - i)));
  wtk_code_post_feed(p, 1, nullptr, 0);
  Quality q{p->snr->volume, p->snr->snr, p->clip_rate, wtk_code_post_get_tip(p)};
  wtk_code_post_delete(p);
  return q;
}

// The energy detector's frames of the samples.
struct Detected {
  explicit Detected(const std::vector<short>& x) {
    wtk_vad_cfg_init(&cfg);
    wtk_queue_init(&q);
    vad = wtk_vad_new(&cfg, &q);
    wtk_vad_start(vad);
    std::string pcm = Pcm(x);
    // The whole signal and the end flag go in with one call, so the queue is complete when the
    // loop below walks it.
    wtk_vad_feed(vad, 1, pcm.data(), static_cast<int>(pcm.size()));
    log = wtk_dyn_array_new(16, sizeof(void*));
    for (wtk_queue_node* n = q.first; n; n = n->next) {
      // wtk_data_of gets from the embedded node q_n back to the frame around it. The frames stay
      // linked in q and the log merely points to them, so the destructor drops the log first and
      // deletes no frame through it.
      wtk_vframe* f = wtk_data_of(n, wtk_vframe, q_n);
      wtk_dyn_array_push_ptr(log, f);
    }
  }
  ~Detected() {
    wtk_dyn_array_delete(log);
    wtk_vad_delete(vad);
  }
  wtk_vad_cfg cfg;
  wtk_queue q;
  wtk_vad* vad;
  wtk_dyn_array* log;
};

// Returns the number sox prints after the label name for 16 kHz mono 16-bit samples. sox writes
// its statistics to stderr, hence stderr_to_output. A label that is not found gives NAN, which
// fails an EXPECT_NEAR instead of passing as 0.
double SoxStat(const std::string& pcm, const std::string& name) {
  vbx_fixtures::TempDir dir{"native_stats"};
  vbx_fixtures::WriteFile(dir / "x.raw", pcm);
  std::string out;
  vbx_fixtures::RunOptions o;
  o.output = &out;
  o.stderr_to_output = true;
  vbx_fixtures::RunProgram({"sox", "-t", "raw", "-r", "16000", "-b", "16", "-c", "1", "-e", "signed-integer",
                            dir / "x.raw", "-n", "stats"},
                           o);
  size_t at = out.find(name);
  return at == std::string::npos ? NAN : std::atof(out.c_str() + at + name.size());
}

TEST(QualityCheck, Codes) {
  EXPECT_EQ(Check({}, nullptr).tip, WTK_TIP_NO_AUDIO);
  Quality none = Check({}, nullptr);
  EXPECT_EQ(none.volume, 0);
  EXPECT_EQ(none.snr, 0);
  EXPECT_EQ(none.clip, 0);
  // All zeros: every sample is loud and at both levels, but the volume is far below 78 dB.
  std::vector<short> zeros(16000, 0);
  Frames zf(zeros, std::string(100, '0'));
  wtk_code_post_cfg cfg;
  wtk_code_post_cfg_init(&cfg);
  wtk_code_post* p = wtk_code_post_new(&cfg, zf.log);
  // The samples and the end flag come in one call here, where Check sends them apart.
  wtk_code_post_feed(p, 1, zeros.data(), static_cast<int>(zeros.size()));
  EXPECT_EQ(p->peak, 0);
  EXPECT_EQ(p->shape_ratio, 1);
  EXPECT_TRUE(p->clip_shape);
  EXPECT_EQ(wtk_code_post_get_tip(p), WTK_TIP_LOW_VOLUME);
  // Reset clears every value.
  wtk_code_post_reset(p);
  EXPECT_EQ(wtk_code_post_get_tip(p), WTK_TIP_NO_AUDIO);
  EXPECT_EQ(p->shape_ratio, 0);
  wtk_code_post_delete(p);
  // Speech frames only: the noise level is 100000, so a quiet tone gives a low ratio.
  std::vector<short> quiet = Samples(SoxSynth({"synth", "1", "sine", "300", "vol", "0.0015"}));
  Frames qf(quiet, std::string(100, '1'));
  Quality q = Check(quiet, qf.log);
  EXPECT_GT(q.snr, 0);
  EXPECT_LT(q.snr, 6.5);
  // The volume, about 56 dB, and the ratio are both under their limits here, so this also fixes
  // the order of the checks: the volume code is the one reported.
  EXPECT_EQ(q.tip, WTK_TIP_LOW_VOLUME);
  // Loud noise with a tone of about its power over the second half: 10006.
  std::vector<short> noise = Samples(SoxSynth({"synth", "1", "whitenoise", "vol", "0.3"}));
  std::vector<short> tone = Samples(SoxSynth({"synth", "0.5", "sine", "300", "vol", "0.15", "pad", "0.5", "0"}));
  // The peaks add up to at most 0.45 of full scale, so the sum fits a short and stays below the
  // 30000 that counts as clipped.
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<short>(noise[i] + tone[i]);
  // The states follow the signal: 50 frames are 8000 samples, the half second of padding before
  // the tone begins.
  Frames nf(noise, std::string(50, '0') + std::string(50, '1'));
  Quality nq = Check(noise, nf.log);
  EXPECT_GT(nq.volume, 78);
  EXPECT_LT(nq.snr, 6.5);
  EXPECT_EQ(nq.tip, WTK_TIP_LOW_SNR);
  // 5 % of the samples at 30000 or more in a loud tone: clip rate 0.05 and code 10005.
  std::vector<short> loud = Samples(SoxSynth({"synth", "1", "sine", "300", "vol", "0.5"}));
  // Indexes 0, 40, 80 and so on get -32768, and 20, 60, 100 get 30000: 800 of 16000 samples. The
  // tone itself peaks near 16384, so it adds nothing to the count. The value -32768 matters
  // because its magnitude does not fit a short.
  for (size_t i = 0; i < loud.size(); i += 20) loud[i] = static_cast<short>(i % 40 ? 30000 : -32768);
  Frames lf(loud, std::string(50, '0') + std::string(50, '1'));
  Quality l = Check(loud, lf.log);
  EXPECT_FLOAT_EQ(l.clip, 0.05f);
  EXPECT_EQ(l.tip, WTK_TIP_CLIPPED);
}

TEST(QualityCheck, SnrOfToneOverWhiteNoise) {
  struct Case {
    const char* noise_vol;
    const char* tone_vol;
  } cases[] = {{"0.01", "0.1"}, {"0.02", "0.05"}, {"0.005", "0.2"}};
  for (const Case& c : cases) {
    std::string noise = SoxSynth({"synth", "3", "whitenoise", "vol", c.noise_vol});
    // One second of silence on both sides of the tone makes it as long as the noise, and gives the
    // detector noise alone before and after the speech.
    std::string tone = SoxSynth({"synth", "1", "sine", "440", "vol", c.tone_vol, "pad", "1", "1"});
    ASSERT_EQ(noise.size(), tone.size());
    std::vector<short> n = Samples(noise), t = Samples(tone), x(n.size());
    double pn = 0, ps = 0;
    for (size_t i = 0; i < x.size(); ++i) {
      x[i] = static_cast<short>(n[i] + t[i]);
      pn += static_cast<double>(n[i]) * n[i];
      ps += static_cast<double>(t[i]) * t[i];
    }
    pn /= n.size();
    // Dividing by the full 48000 samples would spread the tone's power over the padding and make
    // it three times too small.
    ps /= 16000;  // the tone's second
    Detected d(x);
    Quality q = Check(x, d.log);
    // Speech frames hold tone and noise together, so the signal side is ps + pn. The three cases
    // come to roughly 22, 10 and 34 dB. The expected value is limited to 40 dB.
    double want = 10 * std::log10((ps + pn) / pn);
    EXPECT_NEAR(q.snr, std::min(want, 40.0), 1.0) << c.noise_vol << " " << c.tone_vol;
    // One byte at a time through the front end gives the same values.
    EXPECT_EQ(Check(x, d.log, 1).snr, q.snr);
  }
}

TEST(QualityCheck, VolumePeakAndClipAgainstSox) {
  for (const char* vol : {"0.3", "4"}) {  // 4: clipped by sox
    std::string tone = SoxSynth({"synth", "1", "sine", "300", "vol", "0.5"});
    vbx_fixtures::TempDir dir{"native_vol"};
    vbx_fixtures::WriteFile(dir / "t.raw", tone);
    // At 0.3 the peak is about 4915 and nothing is clipped. At 4 the sine would reach twice full
    // scale, so sox flattens its tops.
    std::string pcm = SoxRaw(dir / "t.raw", {"vol", vol});
    ASSERT_EQ(pcm.size(), tone.size()) << vol;
    std::vector<short> x = Samples(pcm);
    // With all 100 frames marked as speech, the volume covers the same second that sox measures.
    Frames all(x, std::string(100, '1'));
    wtk_code_post_cfg cfg;
    wtk_code_post_cfg_init(&cfg);
    wtk_code_post* p = wtk_code_post_new(&cfg, all.log);
    wtk_code_post_feed(p, 1, x.data(), static_cast<int>(x.size()));
    // sox gives levels relative to full scale, so 32768 x 10^(dB / 20) turns them into sample
    // units: -6.02 dB is about 16384.
    double rms = 32768 * std::pow(10, SoxStat(pcm, "RMS lev dB") / 20);
    double peak = 32768 * std::pow(10, SoxStat(pcm, "Pk lev dB") / 20);
    // A frame's level is the sum of its 160 squared deviations: volume = 10 log10(2 x 160 x rms^2).
    EXPECT_NEAR(p->snr->volume, 10 * std::log10(2 * 160 * rms * rms), 0.1) << vol;
    EXPECT_NEAR(p->peak, peak, 2) << vol;
    int at = 0;
    for (short s : x) at += std::abs(static_cast<int>(s)) >= 30000;
    EXPECT_FLOAT_EQ(p->clip_rate, static_cast<float>(at) / x.size()) << vol;
    if (std::string(vol) == "4") {
      // Makes sure the clipped case really clips, as two rates of 0 would agree too. About 11,000
      // samples of the second are expected to count.
      EXPECT_GT(at, 1000);
    }
    wtk_code_post_delete(p);
  }
}

// ---- the front end ----

struct Code {
  // Builds the front end from cfg text. Files are loaded in wtk_code_cfg_update2, after the text
  // has been read, and it is skipped when the text fails. On failure ok is false and code stays
  // null, which the destructor allows for.
  explicit Code(const std::string& text) {
    wtk_code_cfg_init(&cfg);
    CfgText t(text);
    wtk_source_loader loader = {nullptr, wtk_source_load_file_v};
    ok = wtk_code_cfg_update_local(&cfg, t.section()) == 0 && wtk_code_cfg_update2(&cfg, &loader) == 0;
    wtk_queue_init(&q);
    features = wtk_dyn_array_new(64, sizeof(void*));
    if (ok) code = wtk_code_new(&cfg, &q, features, nullptr);
  }
  // The code goes before the features array and the cfg, because it was made on both.
  ~Code() {
    if (code) {
      wtk_code_reset(code);
      wtk_code_delete(code);
    }
    wtk_dyn_array_delete(features);
    wtk_code_cfg_clean(&cfg);
  }
  // Runs one utterance in chunks of bytes and returns a copy of its feature vectors. The reset
  // comes at the start, not the end, so a test can still read the f0 and quality values after the
  // call.
  std::vector<std::vector<float>> Run(const std::string& pcm, size_t chunk) {
    wtk_code_reset(code);
    for (size_t i = 0; i < pcm.size(); i += chunk)
      EXPECT_EQ(wtk_code_feed(code, 0, pcm.data() + i, static_cast<int>(std::min(chunk, pcm.size() - i))), 0);
    EXPECT_EQ(wtk_code_feed(code, 1, nullptr, 0), 0);
    std::vector<std::vector<float>> out;
    for (int n = 0; n < wtk_code_frames(code); ++n) {
      wtk_vector* v = wtk_code_feature(code, n);
      // Elements of a wtk_vector are numbered from 1, so the copy starts at v + 1. It must be made
      // before the queue's features are released below.
      out.emplace_back(v + 1, v + 1 + wtk_vector_size(v));
    }
    wtk_feature_queue_release(&q);
    return out;
  }
  wtk_code_cfg cfg;
  bool ok = false;
  wtk_queue q;
  wtk_dyn_array* features;
  wtk_code* code = nullptr;
};

// use_ann=0 has to be given: without it the cfg asks for the network features, and the test below
// expects that to fail.
const char kParm[] = "use_ann=0;parm={TARGETKIND=MFCC_0_D_A;};";

TEST(Code, SwitchesAndSections) {
  Code c(std::string(kParm) + "ann={hide_rows=1;};post={volume_thresh=60;snr={max_snr=30;};};");
  ASSERT_TRUE(c.ok);
  ASSERT_NE(c.code, nullptr);
  EXPECT_NE(c.code->f0, nullptr);
  EXPECT_NE(c.code->post, nullptr);
  EXPECT_FLOAT_EQ(c.cfg.post.volume_thresh, 60);
  EXPECT_FLOAT_EQ(c.cfg.post.snr.max_snr, 30);
  // A key the text leaves out keeps its default, even when its section is present.
  EXPECT_FLOAT_EQ(c.cfg.post.snr.snr_thresh, 6.5f);
  EXPECT_EQ(c.cfg.parm.kind & WTK_HASDELTA, WTK_HASDELTA);
  Code off(std::string(kParm) + "use_f0=0;use_post=0;");
  ASSERT_NE(off.code, nullptr);
  EXPECT_EQ(off.code->f0, nullptr);
  EXPECT_EQ(off.code->post, nullptr);
  // Defaults take the network features, which this library does not have.
  testing::internal::CaptureStdout();
  Code ann("a=1;");
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(ann.ok);
}

TEST(Code, ByteCarry) {
  Code c(kParm);
  ASSERT_NE(c.code, nullptr);
  const char bytes[] = {1, 2, 3, 4, 5, 6};
  wtk_code_reset(c.code);
  EXPECT_EQ(wtk_code_feed(c.code, 0, bytes, 3), 0);
  EXPECT_EQ(c.code->post->count, 1);
  EXPECT_TRUE(c.code->carried);
  // The carried byte 3 joins 4 to make 0x0403, then 5 and 6 make 0x0605, and nothing is left over.
  EXPECT_EQ(wtk_code_feed(c.code, 0, bytes + 3, 3), 0);
  EXPECT_EQ(c.code->post->count, 3);
  EXPECT_FALSE(c.code->carried);
  // Samples 0x0201, 0x0403 and 0x0605 in the store: a tone-free peak of 0x0605.
  EXPECT_EQ(wtk_code_feed(c.code, 1, nullptr, 0), 0);
  EXPECT_EQ(c.code->post->peak, 0x0605);
  wtk_code_reset(c.code);
  // A lone byte with the end flag makes no sample. It stays carried after the end, so the reset is
  // what keeps it out of the next utterance.
  EXPECT_EQ(wtk_code_feed(c.code, 1, bytes, 1), 0);
  EXPECT_EQ(c.code->post->count, 0);
  EXPECT_TRUE(c.code->carried);
  wtk_code_reset(c.code);
  EXPECT_FALSE(c.code->carried);
}

TEST(Code, OneByteAtATimeAndWaveTime) {
  const std::string& speech = front_test::SpeechSamples();
  ASSERT_FALSE(speech.empty());
  Code c(kParm);
  ASSERT_NE(c.code, nullptr);
  auto whole = c.Run(speech, speech.size());
  // The values of the whole run are saved now, since the next Run resets the same objects.
  std::vector<float> f0(c.code->f0->f0->nslot);
  for (size_t i = 0; i < f0.size(); ++i) f0[i] = wtk_f0_value(c.code->f0, i);
  int tip = wtk_code_post_get_tip(c.code->post);
  float clip = c.code->post->clip_rate;
  ASSERT_GT(whole.size(), 100u);
  EXPECT_DOUBLE_EQ(wtk_code_wave_ms(c.code), whole.size() * 10.0);
  // A chunk of 1 splits every sample, and 7, being odd, starts every second chunk in the middle of
  // one.
  for (size_t chunk : {1u, 7u}) {
    EXPECT_EQ(c.Run(speech, chunk), whole) << chunk;
    ASSERT_EQ(static_cast<size_t>(c.code->f0->f0->nslot), f0.size());
    for (size_t i = 0; i < f0.size(); ++i) EXPECT_EQ(wtk_f0_value(c.code->f0, i), f0[i]);
    EXPECT_EQ(wtk_code_post_get_tip(c.code->post), tip);
    EXPECT_EQ(c.code->post->clip_rate, clip);
  }
}

TEST(Code, AddedNoise) {
  const std::string& speech = front_test::SpeechSamples();
  ASSERT_FALSE(speech.empty());
  Code clean(kParm);
  auto want = clean.Run(speech, 4096);
  Code noisy(std::string(kParm) + "use_add_noise=1;add_noise={ratio=0;};");
  ASSERT_NE(noisy.code, nullptr);
  std::vector<short> noise(1000);
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<short>((i * 7919) % 20001 - 10000);
  // The noise is set after the code was made. This works because the code reads the test's cfg
  // while feeding, as the later change of ratio shows.
  noisy.cfg.add_noise.noise = noise.data();
  noisy.cfg.add_noise.nnoise = static_cast<int>(noise.size());
  noisy.cfg.add_noise.share = WTK_SHARE_USED;  // the test owns the samples
  // At ratio 0 the noise path must leave the features exactly equal, not just close.
  EXPECT_EQ(noisy.Run(speech, 4096), want);
  noisy.cfg.add_noise.ratio = 0.5f;
  EXPECT_NE(noisy.Run(speech, 4096), want);
  // Saturation of the noisy sum.
  wtk_add_noise_cfg cfg{};
  short n[2] = {20000, -20000};
  cfg.noise = n;
  cfg.nnoise = 2;
  cfg.ratio = 2;
  wtk_add_noise* a = wtk_add_noise_new(&cfg);
  short x[3] = {0, 0, -100};
  const short* y = wtk_add_noise_feed(a, x, 3);
  // 2 x 20000 is 40000, which is held at 32767, and -40000 is held at -32768.
  EXPECT_EQ(y[0], 32767);
  EXPECT_EQ(y[1], -32768);
  EXPECT_EQ(y[2], 32767);  // 40000 - 100, the position wrapped
  // Three samples over two noise values leave the position at the second one. Without the reset
  // the next sum would be -100 - 40000 and give -32768.
  wtk_add_noise_reset(a);
  EXPECT_EQ(wtk_add_noise_feed(a, x + 2, 1)[0], 32767);
  wtk_add_noise_delete(a);
}

TEST(Code, NoiseFileThroughTheLoader) {
  vbx_fixtures::TempDir dir{"native_noise"};
  std::vector<short> noise = {1000, -2000, 30000, -32768, 7};
  vbx_fixtures::WriteFile(dir / "noise.raw", Pcm(noise) + std::string(1, '\x01'));  // an odd last byte is not a sample
  Code c(std::string(kParm) + "use_add_noise=1;add_noise={add_noise_fn=" + dir.path() + "/noise.raw;ratio=0.5;};");
  ASSERT_TRUE(c.ok);
  ASSERT_EQ(c.cfg.add_noise.nnoise, 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(c.cfg.add_noise.noise[i], noise[i]);
  EXPECT_FLOAT_EQ(c.cfg.add_noise.ratio, 0.5f);
  ASSERT_NE(c.code->noise, nullptr);
  short x[6] = {0, 0, 10000, 0, 0, 0};
  const short* y = wtk_add_noise_feed(c.code->noise, x, 6);
  // Half of each noise value is added: 10000 + 15000 is 25000, 7 gives 3.5 and is cut to 3, and
  // the sixth sample starts the noise again at 500.
  std::vector<short> got(y, y + 6), want = {500, -1000, 25000, -16384, 3, 500};
  EXPECT_EQ(got, want);
  testing::internal::CaptureStdout();
  Code missing(std::string(kParm) + "use_add_noise=1;add_noise={add_noise_fn=" + dir.path() + "/none.raw;};");
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(missing.ok);
}

}  // namespace
