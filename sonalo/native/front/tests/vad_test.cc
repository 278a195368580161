// The energy voice detector, the margins of the detector front and the speech expander: hand-made
// decisions as tables, sox tone bursts and espeak-ng speech, and feeding one byte at a time.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "audio_fixture.h"
#include "wtk_vad.h"
#include "wtk_vad_front.h"

namespace {

using front_test::CfgText;
using front_test::Pcm;
using front_test::SoxSynth;

// Checks frame-by-frame speech decisions at three stages: the energy detector, the front that adds
// margins, and the expander. Detector feeds pcm, signals the end of input and drains the output
// queue into Decided values, which compare exactly, energy included. Front and the expander test
// mostly bypass the audio and inject frames with chosen states, so decisions can be written as
// strings of 0 and 1. Frame indices count from 1, and a reset must be followed by a start before
// the next utterance.
struct Decided {
  int index;
  int state;
  double energy;
  bool operator==(const Decided& o) const { return index == o.index && state == o.state && energy == o.energy; }
};

// An energy detector on an output queue, cfg from a text.
struct Detector {
  // An empty text is replaced by a dummy assignment, which leaves the defaults under test. The
  // detector is given the addresses of cfg and q, so a Detector has to stay in place while vad
  // exists.
  explicit Detector(const std::string& cfg_text = "") {
    wtk_vad_cfg_init(&cfg);
    CfgText text(cfg_text.empty() ? "a=1;" : cfg_text);
    wtk_vad_cfg_update_local(&cfg, text.section());
    wtk_queue_init(&q);
    vad = wtk_vad_new(&cfg, &q);
    wtk_vad_start(vad);
  }
  ~Detector() { wtk_vad_delete(vad); }
  std::vector<Decided> Drain() {
    std::vector<Decided> out;
    while (wtk_queue_node* n = wtk_queue_pop(&q)) {
      wtk_vframe* f = wtk_data_of(n, wtk_vframe, q_n);
      out.push_back({f->index, f->state, f->energy});
      // The frame goes back to the detector's pool, so its fields are copied out first. A frame
      // kept back would show up in pool.nuse.
      wtk_vad_push_frame(vad, f);
    }
    return out;
  }
  // A chunk of 0 feeds everything in one call. Empty pcm skips the loop and only signals the end.
  // An odd chunk splits 16-bit samples across calls.
  std::vector<Decided> Run(const std::string& pcm, size_t chunk = 0) {
    if (!chunk) chunk = pcm.size() ? pcm.size() : 1;
    for (size_t i = 0; i < pcm.size(); i += chunk)
      wtk_vad_feed(vad, 0, pcm.data() + i, static_cast<int>(std::min(chunk, pcm.size() - i)));
    // The end flag comes before draining, because the last decisions may still wait for later
    // frames.
    wtk_vad_feed(vad, 1, nullptr, 0);
    return Drain();
  }
  wtk_vad_cfg cfg;
  wtk_queue q;
  wtk_vad* vad = nullptr;
};

// Position i of the string is the frame with index i + 1; tests that search the string add 1 to
// get a frame index.
std::string States(const std::vector<Decided>& d) {
  std::string s;
  for (const Decided& x : d) s.push_back(static_cast<char>('0' + x.state));
  return s;
}

// A failed ASSERT leaves only this helper; the calling test goes on.
void ExpectConsecutive(const std::vector<Decided>& d, size_t frames) {
  ASSERT_EQ(d.size(), frames);
  for (size_t i = 0; i < d.size(); ++i) ASSERT_EQ(d[i].index, static_cast<int>(i) + 1);
}

// Frames of a pcm length with the default window (400) and hop (160).
size_t FramesOf(size_t samples) { return samples < 400 ? 0 : (samples - 400) / 160 + 1; }

TEST(EnergyVad, FrameEnergy) {
  wtk_vframe* f = wtk_vframe_new(400, 160);
  ASSERT_NE(f, nullptr);
  for (int i = 0; i < 400; ++i) f->wav_data[i] = 0;
  EXPECT_EQ(wtk_vframe_calc_energy(f), 400000.0);
  for (int i = 0; i < 400; ++i) f->wav_data[i] = 7;  // a constant: no deviation
  EXPECT_EQ(wtk_vframe_calc_energy(f), 400000.0);
  for (int i = 0; i < 400; ++i) f->wav_data[i] = i % 2 ? 100.0f : -100.0f;
  // Each of the 400 samples deviates by 100 from a zero mean, so 400 * 10000 is added to the
  // 400000 that a flat window gives.
  EXPECT_EQ(wtk_vframe_calc_energy(f), 400000.0 + 400 * 10000.0);
  for (int i = 0; i < 160; ++i) f->raw_data[i] = static_cast<short>(i % 2 ? 3 : -1);
  // The 80 samples of 3 and 80 of -1 sum to 240 - 80 = 160, a mean of 1. Around that mean each
  // sample is off by 2, which gives 160 * 4 = 640.
  EXPECT_EQ(wtk_vframe_sum(f), 160.0);
  EXPECT_EQ(wtk_vframe_sqdev(f, 1), 160 * 4.0);
  wtk_vframe_delete(f);
}

TEST(EnergyVad, DerivedSizesAndRing) {
  Detector d;
  EXPECT_EQ(d.cfg.frame_size, 400);
  EXPECT_EQ(d.cfg.frame_step, 160);
  EXPECT_FLOAT_EQ(d.cfg.frame_dur, 0.01f);
  EXPECT_EQ(wtk_vad_cfg_ring_slots(&d.cfg) >= 45, true);
  // This setting halves both sizes: the window from 400 to 200 samples and the hop from 160 to 80.
  Detector d8("src_sample_rate=1250;");
  EXPECT_EQ(d8.cfg.frame_size, 200);
  EXPECT_EQ(d8.cfg.frame_step, 80);
}

TEST(EnergyVad, ShortInputsAndSilence) {
  struct Case {
    const char* name;
    size_t samples;
  } cases[] = {{"no window", 399}, {"one frame", 400}, {"four frames", 400 + 3 * 160}, {"ten frames", 400 + 9 * 160}};
  for (const Case& c : cases) {
    Detector d;
    std::string pcm = Pcm(std::vector<short>(c.samples, 0));
    std::vector<Decided> out = d.Run(pcm);
    // 399 samples give no frame, 400 give one, and 880 give (880 - 400) / 160 + 1 = 4. Input that
    // ends this early must still yield a decision for each full window.
    ExpectConsecutive(out, FramesOf(c.samples));
    EXPECT_EQ(States(out), std::string(out.size(), '0')) << c.name;
    for (const Decided& x : out) EXPECT_EQ(x.energy, 400000.0) << c.name;
  }
}

TEST(EnergyVad, ToneBurstInSilence) {
  // 0.5 s silence, 0.6 s tone, 0.5 s silence: the tone covers samples [8000, 17600).
  std::string pcm = SoxSynth({"synth", "0.6", "sine", "300", "vol", "0.3", "pad", "0.5", "0.5"});
  // 1.6 s at 16000 samples per second, two bytes each. The frame bounds below rely on this length.
  ASSERT_EQ(pcm.size(), 2u * 25600);
  Detector d;
  std::vector<Decided> out = d.Run(pcm);
  ExpectConsecutive(out, FramesOf(25600));
  std::string s = States(out);
  size_t first = s.find('1'), last = s.rfind('1');
  ASSERT_NE(first, std::string::npos) << s;
  // Everything between the first and last speech frame must be speech, so the tone forms one
  // unbroken run.
  EXPECT_EQ(s.substr(first, last - first + 1), std::string(last - first + 1, '1')) << s;
  // Frame k (1-based) reads samples [160 (k - 1), 160 (k - 1) + 400): frames 49 to 110 read tone.
  EXPECT_LE(std::abs(static_cast<int>(first + 1) - 49), 2) << s;
  // Frame 110 starts at sample 17440, inside the tone, and frame 111 at 17600, just past it. Two
  // frames of slack are allowed at either edge.
  EXPECT_LE(std::abs(static_cast<int>(last + 1) - 110), 2) << s;
}

TEST(EnergyVad, Endings) {
  // mean_sil_frames 1 with a single silent first frame: the frames after the estimate are all
  // above the low threshold and the high state starts at the oldest ring frame.
  std::vector<short> x(400 + 29 * 160, 0);
  // Frame 1 reads samples 0 to 399 and is purely silent; frame 2 reads 160 to 559 and already
  // holds 160 loud samples. Alternating signs keep the mean at zero, so the full amplitude counts
  // as deviation.
  for (size_t i = 400; i < x.size(); ++i) x[i] = static_cast<short>(i % 2 ? 8000 : -8000);
  {
    Detector d("mean_sil_frames=1;");
    std::vector<Decided> out = d.Run(Pcm(x));
    ExpectConsecutive(out, 30);
    EXPECT_EQ(States(out), "0" + std::string(29, '1')) << "ends in speech high";
  }
  // Speech, then quiet frames fewer than n_speech_low_seek_frames: only the first frame of the
  // speech-low run is speech.
  std::vector<short> y(400 + 99 * 160, 0);
  // The loud part is samples 6400 to 11199. Frame 70 starts at 11040 and frame 71 at 11200.
  for (size_t i = 160 * 40; i < 160 * 70; ++i) y[i] = static_cast<short>(i % 2 ? 8000 : -8000);
  {
    Detector d;
    std::vector<Decided> out = d.Run(Pcm(y));
    ExpectConsecutive(out, 100);
    std::string s = States(out);
    size_t last = s.rfind('1');
    ASSERT_NE(last, std::string::npos);
    // The frame of index 70 still reads tone samples; frame 71 is the first quiet one.
    EXPECT_EQ(last + 1, 71u) << s;
    EXPECT_EQ(s.substr(last + 1), std::string(s.size() - last - 1, '0'));
  }
}

TEST(EnergyVad, RingHoldsLongSeekCounts) {
  // A speech-low run may keep 120 frames here, far beyond the default 45 ring slots.
  std::vector<short> x(160 * 400, 0);
  for (size_t i = 160 * 20; i < 160 * 60; ++i) x[i] = static_cast<short>(i % 2 ? 8000 : -8000);
  // The quieter stretch lasts 110 hops, less than the 120 frames a speech-low run may take, so the
  // second burst arrives before that run is given up.
  for (size_t i = 160 * 60; i < 160 * 170; ++i) x[i] = static_cast<short>(i % 2 ? 300 : -300);
  for (size_t i = 160 * 170; i < 160 * 200; ++i) x[i] = static_cast<short>(i % 2 ? 8000 : -8000);
  Detector d("n_speech_low_seek_frames=120;n_low_seek_frames=60;");
  // The ring has to cover both seek counts together: 120 + 5 + 60 = 185 slots.
  EXPECT_GE(wtk_vad_cfg_ring_slots(&d.cfg), 120 + 5 + 60);
  std::vector<Decided> out = d.Run(Pcm(x));
  ExpectConsecutive(out, FramesOf(x.size()));
  std::string s = States(out);
  // These are frames 26 to 165. From frame 61 on they read only the quieter samples, so 105 of
  // them count as speech just because the low run was kept.
  EXPECT_EQ(s.substr(25, 140), std::string(140, '1')) << s;
}

TEST(EnergyVad, ByteAtATimeAndRestart) {
  const std::string& speech = front_test::SpeechSamples();
  ASSERT_FALSE(speech.empty());
  Detector d;
  std::vector<Decided> whole = d.Run(speech);
  ExpectConsecutive(whole, FramesOf(speech.size() / 2));
  EXPECT_NE(States(whole).find('1'), std::string::npos);
  // All three sizes are odd, so samples get split between calls. Decided compares energies
  // exactly, so chunking must not change the arithmetic at all.
  for (size_t chunk : {1u, 3u, 401u}) {
    wtk_vad_reset(d.vad);
    wtk_vad_start(d.vad);
    EXPECT_EQ(d.Run(speech, chunk), whole) << chunk;
  }
  // A reset in the middle gives every frame back; the next utterance counts from 1 again.
  wtk_vad_feed(d.vad, 0, speech.data(), 20001);
  wtk_vad_reset(d.vad);
  EXPECT_EQ(d.vad->pool.nuse, 0);
  EXPECT_EQ(d.q.length, 0);
  wtk_vad_start(d.vad);
  EXPECT_EQ(d.Run(speech), whole);
}

// ---- front margins: decisions handed to the front's raise callback directly ----

struct Front {
  // The front is given the addresses of cfg and q as well as the log, so all three are set up
  // before it and cleaned only after it is deleted.
  explicit Front(const std::string& cfg_text) {
    wtk_vad_front_cfg_init(&cfg);
    CfgText text(cfg_text);
    EXPECT_EQ(wtk_vad_front_cfg_update_local(&cfg, text.section()), 0);
    EXPECT_EQ(wtk_vad_front_cfg_update(&cfg, nullptr), 0);
    wtk_queue_init(&q);
    log = wtk_dyn_array_new(16, sizeof(void*));
    front = wtk_vad_front_new(&cfg, &q, log);
    wtk_vad_front_start(front);
  }
  ~Front() {
    // Frames from Make belong to this fixture and are freed here. When the front runs its own
    // detector, made stays empty and the frames belong to the detector's pool.
    for (wtk_vframe* f : made) wtk_vframe_delete(f);
    wtk_vad_front_delete(front);
    wtk_dyn_array_delete(log);
    wtk_vad_front_cfg_clean(&cfg);
  }
  wtk_vframe* Make(int index, int state) {
    wtk_vframe* f = wtk_vframe_new(400, 160);
    f->index = index;
    f->state = state;
    made.push_back(f);
    return f;
  }
  // Raises the decisions, ends the input; the output decisions (checked in index order).
  std::string Run(const std::string& decisions) {
    // Calling the raise callback directly skips audio and detector, so the front sees exactly the
    // decisions in the string.
    for (size_t i = 0; i < decisions.size(); ++i) wtk_vad_front_raise(front, Make(static_cast<int>(i) + 1, decisions[i] - '0'));
    EXPECT_EQ(wtk_vad_front_feed(front, 1, nullptr, 0), 0);
    std::string out;
    int i = 0;
    while (wtk_queue_node* n = wtk_queue_pop(&q)) {
      wtk_vframe* f = wtk_data_of(n, wtk_vframe, q_n);
      EXPECT_EQ(f->index, ++i);
      // raw_state keeps the incoming decision while state carries the adjusted one. With
      // left_margin=2 and min_speech=1, frame 4 of "000001" has raw_state 0 and state 1.
      EXPECT_EQ(f->raw_state, decisions[i - 1] - '0');
      // The log lists the same frame pointers in output order, counted from 0 where the index
      // counts from 1.
      EXPECT_EQ(reinterpret_cast<wtk_vframe**>(log->slot)[i - 1], f);
      out.push_back(static_cast<char>('0' + f->state));
    }
    EXPECT_EQ(out.size(), decisions.size());
    return out;
  }
  wtk_vad_front_cfg cfg;
  wtk_queue q;
  wtk_dyn_array* log;
  wtk_vad_front* front;
  std::vector<wtk_vframe*> made;
};

// Runs shorter than min_speech are erased, and margins grow only from confirmed speech. In
// "0000110111" with left_margin=2 and min_speech=3, the pair at frames 5 and 6 is dropped, then
// the run from frame 8 reaches back to frame 6. A new onset cuts a right margin short even if it
// is not confirmed: in "110010000" with right_margin=4 and min_speech=2, the margin covers frames
// 3 and 4, the lone frame 5 is erased and the margin does not resume.
TEST(VadFront, Margins) {
  struct Case {
    const char* cfg;
    const char* in;
    const char* out;
  } cases[] = {
      {"a=1;", "0011010001110", "0011010001110"},
      {"min_speech=3;", "0110", "0000"},
      {"min_speech=3;", "01110", "01110"},
      {"min_speech=3;", "0011", "0000"},  // unconfirmed onset at the end
      {"left_margin=2;min_speech=1;", "000001", "000111"},
      {"left_margin=2;min_speech=3;", "0000110111", "0000011111"},
      {"right_margin=4;", "1100000000", "1111110000"},
      {"right_margin=4;", "11001000000", "11111111100"},
      {"right_margin=4;min_speech=2;", "110010000", "111100000"},
      {"left_margin=1;right_margin=1;", "0100100", "1111110"},
  };
  for (const Case& c : cases) {
    Front f(c.cfg);
    ASSERT_NE(f.front, nullptr);
    EXPECT_EQ(f.Run(c.in), c.out) << c.cfg << " " << c.in;
  }
}

TEST(VadFront, DetectorTypesAndSections) {
  // Without their sections the other detector types do not finish.
  for (const char* text : {"use_ann=1;", "use_mvad=1;", "use_dnn=1;"}) {
    wtk_vad_front_cfg cfg;
    wtk_vad_front_cfg_init(&cfg);
    CfgText t(text);
    wtk_vad_front_cfg_update_local(&cfg, t.section());
    // The type changes as soon as the option is read; the missing section shows up only in the
    // update below. A front cannot be created from such a cfg, but it still has to be cleaned.
    EXPECT_NE(cfg.type, WTK_VAD_TYPE_ENERGY) << text;
    EXPECT_EQ(wtk_vad_front_cfg_update(&cfg, nullptr), -1) << text;
    EXPECT_EQ(wtk_vad_front_new(&cfg, nullptr, nullptr), nullptr);
    wtk_vad_front_cfg_clean(&cfg);
  }
  wtk_vad_front_cfg cfg;
  wtk_vad_front_cfg_init(&cfg);
  // The value 2 does not select the other detector, so the type stays energy. A frame size of 320
  // instead of the default 400 shows that the nested section reached the energy detector's own
  // cfg.
  CfgText t("use_ann=2;vad={window_size=200000;};");
  wtk_vad_front_cfg_update_local(&cfg, t.section());
  EXPECT_EQ(cfg.type, WTK_VAD_TYPE_ENERGY);
  EXPECT_EQ(static_cast<wtk_vad_cfg*>(cfg.det_cfg[WTK_VAD_TYPE_ENERGY])->frame_size, 320);
  wtk_vad_front_cfg_clean(&cfg);
}

TEST(VadFront, EnergyDetectorThroughTheFront) {
  const std::string& speech = front_test::SpeechSamples();
  ASSERT_FALSE(speech.empty());
  // The detector alone gives the expected result, since a front with default settings adds no
  // margins and should pass decisions through unchanged.
  Detector bare;
  std::vector<Decided> want = bare.Run(speech);
  for (size_t chunk : {1u, 1000u}) {
    Front f("a=1;");
    // The second round reuses the same front and shows that reset followed by start leaves nothing
    // behind from the first utterance.
    for (int round = 0; round < 2; ++round) {
      for (size_t i = 0; i < speech.size(); i += chunk)
        ASSERT_EQ(wtk_vad_front_feed(f.front, 0, speech.data() + i, static_cast<int>(std::min(chunk, speech.size() - i))), 0);
      ASSERT_EQ(wtk_vad_front_feed(f.front, 1, nullptr, 0), 0);
      std::vector<Decided> got;
      // The queue is walked without popping, so the frames are still in it when the reset has to
      // return them all to the detector's pool.
      for (wtk_queue_node* n = f.q.first; n; n = n->next) {
        wtk_vframe* v = wtk_data_of(n, wtk_vframe, q_n);
        got.push_back({v->index, v->state, v->energy});
      }
      EXPECT_EQ(got, want) << chunk;
      EXPECT_EQ(f.log->nslot, static_cast<int>(want.size()));
      wtk_vad_front_reset(f.front);
      EXPECT_EQ(f.q.length, 0);
      EXPECT_EQ(f.log->nslot, 0);
      EXPECT_EQ(static_cast<wtk_vad*>(f.front->det)->pool.nuse, 0);
      wtk_vad_front_start(f.front);
    }
  }
}

// By default the first onset gains three frames on its left, cut off at the start of the input,
// and the last three frames become speech once any speech was heard. In the first row, speech at
// frames 6 and 7 grows back to frame 3, the second run at 13 and 14 gains nothing, and frames 17
// to 19 are set. Input without speech stays all 0 and leaves speech_end at 0.
TEST(VadExpander, DefaultsAndEnd) {
  struct Case {
    const char* in;
    const char* out;
    int speech_end;
  } cases[] = {
      {"0000011000001100000", "0011111000001100111", 1},
      {"0000000", "0000000", 0},
      {"00111", "11111", 1},
      {"0110000000", "1110000111", 1},
  };
  for (const Case& c : cases) {
    wtk_vad2_cfg cfg;
    wtk_vad2_cfg_init(&cfg);
    // The "vad2" sub-section has to be present for the update to succeed, even if it changes
    // nothing.
    CfgText t("vad2={a=1;};");
    ASSERT_EQ(wtk_vad2_cfg_update_local(&cfg, t.section()), 0);
    ASSERT_EQ(wtk_vad2_cfg_update(&cfg, nullptr), 0);
    wtk_queue out;
    wtk_queue_init(&out);
    wtk_vad2* v = wtk_vad2_new(&cfg, &out);
    ASSERT_NE(v, nullptr);
    wtk_vad2_start(v);
    std::vector<wtk_vframe*> made;
    std::string in = c.in;
    for (size_t i = 0; i < in.size(); ++i) {
      wtk_vframe* f = wtk_vframe_new(400, 160);
      f->index = static_cast<int>(i) + 1;
      f->state = in[i] - '0';
      made.push_back(f);
      // Frames go straight into the expander's input queue, so the feed below carries no audio and
      // only signals the end.
      wtk_queue_push(&v->front_q, &f->q_n);
    }
    ASSERT_EQ(wtk_vad2_feed(v, 1, nullptr, 0), 0);
    std::string got;
    int i = 0;
    for (wtk_queue_node* n = out.first; n; n = n->next) {
      wtk_vframe* f = wtk_data_of(n, wtk_vframe, q_n);
      EXPECT_EQ(f->index, ++i);
      got.push_back(static_cast<char>('0' + f->state));
    }
    EXPECT_EQ(got, c.out) << c.in;
    EXPECT_EQ(v->speech_end, c.speech_end) << c.in;
    wtk_vad2_delete(v);
    // The test made these frames itself rather than taking them from a detector's pool, so it
    // deletes them.
    for (wtk_vframe* f : made) wtk_vframe_delete(f);
    wtk_vad2_cfg_clean(&cfg);
  }
  wtk_vad2_cfg cfg;
  wtk_vad2_cfg_init(&cfg);
  CfgText t("left_expand_frame=2;");
  // An option of the expander itself sits at the top level and is read even though the update then
  // fails.
  wtk_vad2_cfg_update_local(&cfg, t.section());
  EXPECT_EQ(cfg.left_expand_frame, 2);
  EXPECT_EQ(wtk_vad2_cfg_update(&cfg, nullptr), -1);  // no "vad2" sub-section
  wtk_vad2_cfg_clean(&cfg);
}

}  // namespace
