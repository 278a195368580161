// The network voice detector against the numpy reference (input rows, outputs, decisions after
// the hangover), the fast exponential bit for bit, the hangover table and the refused networks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "audio_fixture.h"
#include "parm_fixture.h"
#include "wtk_annvad.h"
#include "wtk_vad_front.h"

namespace {

using front_test::CfgText;

const std::string kScript = std::string(VBX_SOURCE_DIR) + "/sonalo/native/front/tests/ann_reference.py";

// The result is 0 when the script succeeded, which callers assert before they read its files.
int Py(const std::vector<std::string>& args) { return vbx_fixtures::RunPython(kScript, args); }

// Only whole elements are kept: 20 bytes read as double give 2 values. Copying the bytes avoids
// reading T through a pointer into a string that may not be aligned for it.
template <typename T>
std::vector<T> ReadAll(const std::string& path) {
  std::string b = vbx_fixtures::ReadFile(path);
  std::vector<T> v(b.size() / sizeof(T));
  memcpy(v.data(), b.data(), v.size() * sizeof(T));
  return v;
}

TEST(AnnLayer, FastExponentialAgainstNumpy) {
  vbx_fixtures::TempDir dir{"native_fexp"};
  // The single values sit at zero, around the limits of -700 and 700 and beyond them; the loop
  // adds an even grid from -30 to 29.7.
  std::vector<double> x = {0, 1, -1, 0.5, -0.25, 3.7, -12.5, 88, -699.9, 699.9, 700, -700, 750, -1e4, 1e-9};
  for (int i = 0; i < 200; ++i) x.push_back(-30 + 0.3 * i);
  vbx_fixtures::WriteFile(dir / "x.f64", std::string(reinterpret_cast<const char*>(x.data()), x.size() * 8));
  ASSERT_EQ(Py({"fexp", dir.path()}), 0);
  std::vector<double> want = ReadAll<double>(dir / "fexp.f64");
  ASSERT_EQ(want.size(), x.size());
  for (size_t i = 0; i < x.size(); ++i) {
    double got = wtk_ann_layer_fexp(x[i]);
    // Comparing bytes is stricter than comparing doubles, as it would tell 0.0 from -0.0.
    EXPECT_EQ(memcmp(&got, &want[i], 8), 0) << x[i] << ": " << got << " vs " << want[i];
  }
  // The approximation is visible at 0, where the result is near 1 but not equal to it. At 700 the
  // function must give exactly what std::exp gives.
  EXPECT_NE(wtk_ann_layer_fexp(0), 1.0);
  EXPECT_NEAR(wtk_ann_layer_fexp(0), 1.0, 0.05);
  EXPECT_EQ(wtk_ann_layer_fexp(700), std::exp(700.0));
  // The softmax overwrites v, so w keeps the inputs for the expected values.
  float v[3] = {1, 2, 3}, w[3] = {1, 2, 3};
  wtk_ann_layer_log_softmax(v, 3);
  double s = std::exp(1.0) + std::exp(2.0) + std::exp(3.0);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(v[i], std::log(std::exp(w[i]) / s), 1e-6);
}

TEST(VadHang, SpeechAndSilenceTraps) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"11111111", "11111111"},     // eight speech decisions start speech
      {"11111110", "00000000"},     // seven and one silence stay silence
      {"0111111110000000", "0111111111111111"},  // held silence at the end of speech
      {"111111110000000100000000", "111111111111111100000000"},
      {"1111111100000000", "1111111100000000"},
      {"111", "000"},  // held speech at the end of silence
  };
  for (const Case& c : cases) {
    // Every position starts as '?', so a frame for which no decision was raised shows up in the
    // comparison.
    std::string out(strlen(c.in), '?');
    wtk_vad_hang h;
    // Decisions may arrive later than their frame, so the callback places them by index, which
    // counts from 1. In the fourth case the seven silences after the speech are held back and
    // become speech when the next 1 arrives, while the final eight reach the limit and are all
    // raised as silence.
    auto raise = [](void* data, int index, int state) {
      (*static_cast<std::string*>(data))[index - 1] = static_cast<char>('0' + state);
      return 0;
    };
    wtk_vad_hang_init(&h, 8, 8, raise, &out);
    for (size_t i = 0; c.in[i]; ++i) ASSERT_EQ(wtk_vad_hang_feed(&h, static_cast<int>(i) + 1, c.in[i] - '0'), 0);
    // Decisions still held are raised only here; without this call the case "111" would keep its
    // question marks.
    ASSERT_EQ(wtk_vad_hang_end(&h), 0);
    EXPECT_EQ(out, c.out) << c.in;
  }
}

const char kParm[] = "parm={TARGETKIND=MFCC_0_D;};";

// A front with the network detector; the files made by numpy.
struct AnnFront {
  // Runs both configuration stages and creates the front only when they succeed. The keys are
  // inserted before the file names, so each test can set its own windows.
  AnnFront(const std::string& dir, const std::string& keys) {
    wtk_vad_front_cfg_init(&cfg);
    CfgText t("use_ann=1;annvad={" + keys + "norm_fn=" + dir + "/norm.txt;weight_fn=" + dir + "/weights.txt;" + kParm +
              "};");
    update_local = wtk_vad_front_cfg_update_local(&cfg, t.section());
    wtk_source_loader loader = {nullptr, wtk_source_load_file_v};
    testing::internal::CaptureStdout();
    // The load is skipped after a failed local update, so update is -1 in that case too.
    update = update_local == 0 ? wtk_vad_front_cfg_update(&cfg, &loader) : -1;
    out = testing::internal::GetCapturedStdout();
    wtk_queue_init(&q);
    if (update == 0) front = wtk_vad_front_new(&cfg, &q, nullptr);
  }
  ~AnnFront() {
    // A refused configuration has no front, but cfg is still cleaned. The reset comes before the
    // delete because Run leaves its frames in the queue.
    if (front) {
      wtk_vad_front_reset(front);
      wtk_vad_front_delete(front);
    }
    wtk_vad_front_cfg_clean(&cfg);
  }
  // The slot is filled from the annvad section, and its type is known only through the index, so
  // the cast must match WTK_VAD_TYPE_ANN.
  wtk_annvad_cfg* ann() { return static_cast<wtk_annvad_cfg*>(cfg.det_cfg[WTK_VAD_TYPE_ANN]); }
  // The decisions of one pass as a string of '0' and '1'. Unlike a consumer it walks the queue
  // without removing frames, so a second run relies on the reset at the top for indexes that start
  // at 1 again.
  std::string Run(const std::string& pcm, size_t chunk) {
    wtk_vad_front_reset(front);
    wtk_vad_front_start(front);
    for (size_t i = 0; i < pcm.size(); i += chunk)
      EXPECT_EQ(wtk_vad_front_feed(front, 0, pcm.data() + i, static_cast<int>(std::min(chunk, pcm.size() - i))), 0);
    EXPECT_EQ(wtk_vad_front_feed(front, 1, nullptr, 0), 0);
    std::string s;
    int i = 0;
    for (wtk_queue_node* n = q.first; n; n = n->next) {
      wtk_vframe* f = wtk_data_of(n, wtk_vframe, q_n);
      EXPECT_EQ(f->index, ++i);
      s.push_back(static_cast<char>('0' + f->raw_state));
    }
    return s;
  }
  wtk_vad_front_cfg cfg;
  int update_local = -1, update = -1;
  std::string out;
  wtk_queue q;
  wtk_vad_front* front = nullptr;
};

TEST(AnnVad, AgainstNumpy) {
  const std::string& speech = front_test::SpeechSamples();
  ASSERT_FALSE(speech.empty());
  vbx_fixtures::TempDir dir{"native_annvad"};
  // A window of 5 + 1 + 3 = 9 frames with 13 static and 13 delta values each gives 2 * 13 * 9 =
  // 234 inputs. The static values form one block with 13 to a frame, so C0 of the centre frame,
  // the last of its 13, is input 5 * 13 + 12 = 77.
  const int b = 13, left = 5, right = 3, w = left + right + 1;
  // The features of the detector's own extractor cfg, for the reference.
  front_test::Extractor e(std::string("TARGETKIND=MFCC_0_D;"));
  wtk_parm_feed(e.parm, speech.data(), static_cast<int>(speech.size()), 1);
  auto frames = e.Drain();
  std::string bytes;
  for (auto& fr : frames) bytes.append(reinterpret_cast<const char*>(fr.data()), fr.size() * 4);
  vbx_fixtures::WriteFile(dir / "features.f32", bytes);
  // The first hidden unit follows C0 of the centre frame.
  ASSERT_EQ(Py({"gen", dir.path(), std::to_string(2 * b * w), "16", std::to_string(2 * b), "7",
                std::to_string(left * b + 12)}),
            0);
  AnnFront f(dir.path(), "left_win=5;right_win=3;");
  ASSERT_NE(f.front, nullptr) << f.out;
  EXPECT_EQ(f.ann()->input_size, 2 * b * w);
  EXPECT_EQ(f.ann()->hidden, 16);
  std::string got = f.Run(speech, speech.size());
  // Every frame gets one decision, including those at the edges whose window is incomplete.
  ASSERT_EQ(frames.size(), got.size());
  ASSERT_EQ(Py({"ref", dir.path(), std::to_string(b), "5", "3", "8", "8"}), 0);
  std::string want;
  for (char c : vbx_fixtures::ReadFile(dir / "decisions.txt"))
    if (c != '\n') want.push_back(c);
  EXPECT_EQ(got, want);
  // Both decisions must occur in the reference, otherwise a detector with a constant answer could
  // pass.
  EXPECT_NE(want.find('1'), std::string::npos);
  EXPECT_NE(want.find('0'), std::string::npos);
  // The network on numpy's input rows.
  std::vector<float> rows = ReadAll<float>(dir / "rows.f32");
  std::vector<double> outs = ReadAll<double>(dir / "outputs.f64");
  // Feeding the reference's own rows tests the network apart from the building of its input. The
  // size check keeps the row pointer in the loop within the data.
  ASSERT_EQ(rows.size(), frames.size() * 2 * b * w);
  // The buffers have the sizes of the generated network: 16 hidden units and 2 outputs.
  std::vector<float> hidden(16), out(2);
  for (size_t t = 0; t < frames.size(); ++t) {
    wtk_annvad_forward(f.ann(), rows.data() + t * 2 * b * w, hidden.data(), out.data());
    EXPECT_NEAR(out[0], outs[2 * t], 1e-5) << t;
    EXPECT_NEAR(out[1], outs[2 * t + 1], 1e-5) << t;
  }
  // One byte at a time, and fewer frames than the left window (all in the end phase).
  EXPECT_EQ(f.Run(speech, 1), got);
  // 400 + 3 * 160 = 880 samples make 4 frames, while the left window alone is 5.
  std::string shortpcm = speech.substr(0, 2 * (400 + 3 * 160));
  EXPECT_EQ(f.Run(shortpcm, 7).size(), 4u);
}

TEST(AnnVad, RefusedNetworksAndSections) {
  vbx_fixtures::TempDir dir{"native_annvad_bad"};
  // Made for 2 x 13 x 9 inputs, used with a 7-frame window: refused at load.
  ASSERT_EQ(Py({"gen", dir.path(), std::to_string(2 * 13 * 9), "16", "26", "3"}), 0);
  // Seven frames give 2 * 13 * 7 = 182 inputs where the files hold 234.
  AnnFront wrong(dir.path(), "left_win=3;right_win=3;");
  EXPECT_EQ(wrong.update, -1);
  EXPECT_NE(wrong.out.find("refused"), std::string::npos) << wrong.out;
  EXPECT_EQ(wrong.ann()->res, nullptr);
  // The same files load with 4 + 1 + 4 = 9 frames, which shows that the refusal above came from
  // the window and not from the files.
  AnnFront right(dir.path(), "left_win=4;right_win=4;");
  EXPECT_EQ(right.update, 0) << right.out;
  // A normalisation of the wrong size.
  ASSERT_EQ(Py({"gen", dir.path(), std::to_string(2 * 13 * 9), "16", "20", "3"}), 0);
  // The window fits again, but the normalisation has 20 values where a frame has 26.
  AnnFront norm(dir.path(), "left_win=4;right_win=4;");
  EXPECT_EQ(norm.update, -1);
  // No "parm" sub-section.
  wtk_vad_front_cfg cfg;
  wtk_vad_front_cfg_init(&cfg);
  CfgText t("use_ann=1;annvad={left_win=2;};");
  // This refusal already comes from the local update, before any file is opened.
  EXPECT_EQ(wtk_vad_front_cfg_update_local(&cfg, t.section()), -1);
  wtk_vad_front_cfg_clean(&cfg);
  // Missing files.
  AnnFront missing(dir.path() + "/none", "");
  EXPECT_EQ(missing.update, -1);
}

TEST(AnnVad, EqualOutputsDecideSilence) {
  const std::string& speech = front_test::SpeechSamples();
  ASSERT_FALSE(speech.empty());
  vbx_fixtures::TempDir dir{"native_annvad_tie"};
  // Writes one record in the text form of the network files: a name and a count on one line, then
  // the same value count times on the next.
  auto rec = [](const char* word, int n, const char* v) {
    std::string r = std::string(word) + " " + std::to_string(n) + "\n";
    for (int i = 0; i < n; ++i) r += std::string(v) + " ";
    return r + "\n";
  };
  // A network of zeros: both outputs 0.5 for every frame, and right_win 0 decides at once.
  vbx_fixtures::WriteFile(dir / "norm.txt", rec("mean", 26, "0") + rec("scale", 26, "1"));
  // With a single frame of 26 inputs, 2 hidden units and 2 outputs, the weights number 26 * 2 = 52
  // and 2 * 2 = 4, followed by 2 biases for each layer.
  vbx_fixtures::WriteFile(dir / "weights.txt",
                          rec("weigvec", 52, "0") + rec("weigvec", 4, "0") + rec("biasvec", 2, "0") + rec("biasvec", 2, "0"));
  // A speechtrap of 1 keeps the hangover from hiding a tie that was taken for speech.
  AnnFront f(dir.path(), "left_win=0;right_win=0;speechtrap=1;");
  ASSERT_NE(f.front, nullptr) << f.out;
  std::string got = f.Run(speech, 4000);
  // An empty result would equal an empty string of zeros, so it is ruled out first.
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got, std::string(got.size(), '0'));
}

}  // namespace
