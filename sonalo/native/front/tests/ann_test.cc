// The network features against the numpy reference of the formulas (windows, time DCT, three
// networks with the exact sigmoid and log-softmax, PCA, HLDA), their services and refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "audio_fixture.h"
#include "parm_fixture.h"
#include "wtk_ann.h"

namespace {

using front_test::CfgText;

const std::string kScript = std::string(VBX_SOURCE_DIR) + "/sonalo/native/front/tests/stc_reference.py";

// Small shapes: 13 trajectory values, 26 conventional ones, 4 DCT rows, 5 PCA columns, 20 outputs.
const char kTraj[] = "TARGETKIND=MFCC_0;";
// The delta coefficients double the 13 static values to 26.
const char kPhn[] = "TARGETKIND=MFCC_0_D;";

// The shapes depend on each other: hide_rows 52 is 4 DCT rows times 13 trajectory values, and
// merge_rows 20 is the 10 outputs of the left and of the right network together. They must agree
// with the numbers given to the script's "gen" command, or the loaded matrices do not fit.
std::string AnnCfgText(const std::string& dir, int win, int use_hlda) {
  return "win=" + std::to_string(win) + ";use_hlda=" + std::to_string(use_hlda) +
         ";reduce_row=4;normal_rows=4;normal_cols=13;hide_rows=52;hide_cols=24;out_rows=24;out_cols=10;"
         "merge_rows=20;merge_cols=24;left_normal_fn=" + dir + "/left_normal.txt;right_normal_fn=" + dir +
         "/right_normal.txt;merge_normal_fn=" + dir + "/merge_normal.txt;left_wb_fn=" + dir +
         "/left_wb.txt;right_wb_fn=" + dir + "/right_wb.txt;merge_wb_fn=" + dir + "/merge_wb.txt;pca_fn=" + dir +
         "/pca.txt;hlda_fn=" + dir + "/" + (use_hlda ? "hlda.txt" : "none.txt") + ";ann_parm={" + kTraj +
         "};phn_parm={" + kPhn + "};";
}

// A configuration, its extractor and the output queue in one object. A refused load leaves ann
// null and the reason in out, so a test must check one of them before calling Run.
struct Ann {
  Ann(const std::string& dir, int win, int use_hlda) {
    wtk_ann_cfg_init(&cfg);
    CfgText t(AnnCfgText(dir, win, use_hlda));
    wtk_ann_cfg_update_local(&cfg, t.section());
    wtk_source_loader loader = {nullptr, wtk_source_load_file_v};
    // Only the load is captured, as the refusal tests look for its messages. Google Test allows
    // one stdout capture at a time, so it has to end before another Ann is built.
    testing::internal::CaptureStdout();
    update = wtk_ann_cfg_update(&cfg, &loader);
    out = testing::internal::GetCapturedStdout();
    wtk_queue_init(&q);
    if (update == 0 && (ann = wtk_ann_new(&cfg))) wtk_ann_set_output(ann, &q, nullptr);
  }
  ~Ann() {
    // The extractor was made from cfg and goes first.
    wtk_ann_delete(ann);
    wtk_ann_cfg_clean(&cfg);
  }
  // Starting with a reset lets one extractor serve several runs. The end is signalled by a
  // separate call without data, after which the queue holds the complete output.
  std::vector<std::vector<float>> Run(const std::string& pcm, size_t chunk) {
    wtk_ann_reset(ann);
    for (size_t i = 0; i < pcm.size(); i += chunk)
      EXPECT_EQ(wtk_ann_feed(ann, 0, pcm.data() + i, static_cast<int>(std::min(chunk, pcm.size() - i))), 0);
    EXPECT_EQ(wtk_ann_feed(ann, 1, nullptr, 0), 0);
    std::vector<std::vector<float>> v;
    int i = 0;
    while (wtk_queue_node* n = wtk_queue_pop(&q)) {
      wtk_feature* f = wtk_data_of(n, wtk_feature, q_n);
      // Queued features count from 1 while wtk_ann_feature counts from 0, and both must name the
      // same vector. The values themselves start at out[1], hence the offset in the copy, which is
      // made before the feature is released.
      EXPECT_EQ(f->index, ++i);
      EXPECT_EQ(wtk_ann_feature(ann, i - 1), f->out);
      v.emplace_back(f->out + 1, f->out + 1 + wtk_vector_size(f->out));
      wtk_feature_release(f);
    }
    EXPECT_EQ(wtk_ann_frames(ann), i);
    return v;
  }
  wtk_ann_cfg cfg;
  int update = -1;
  std::string out;
  wtk_queue q;
  wtk_ann* ann = nullptr;
};

// Raw 4-byte floats without a header; the reader has to know the frame size.
std::string Dump(const std::vector<std::vector<float>>& frames) {
  std::string b;
  for (auto& f : frames) b.append(reinterpret_cast<const char*>(f.data()), f.size() * 4);
  return b;
}

std::vector<std::vector<float>> Features(const char* text, const std::string& pcm) {
  front_test::Extractor e{std::string(text)};
  wtk_parm_feed(e.parm, pcm.data(), static_cast<int>(pcm.size()), 1);
  return e.Drain();
}

TEST(AnnFeatures, AgainstNumpy) {
  const std::string& speech = front_test::SpeechSamples();
  ASSERT_FALSE(speech.empty());
  vbx_fixtures::TempDir dir{"native_stc"};
  ASSERT_EQ(vbx_fixtures::RunPython(kScript, {"gen", dir.path(), "13", "26", "4", "24", "10", "24", "5", "20", "11"}), 0);
  vbx_fixtures::WriteFile(dir / "traj.f32", Dump(Features(kTraj, speech)));
  vbx_fixtures::WriteFile(dir / "phn.f32", Dump(Features(kPhn, speech)));
  for (int use_hlda : {1, 0}) {
    Ann a(dir.path(), 3, use_hlda);
    ASSERT_NE(a.ann, nullptr) << a.out;
    // Without HLDA the output keeps the 26 conventional values and the 5 PCA values, 31 in all;
    // HLDA reduces them to 20.
    EXPECT_EQ(a.ann->out_size, use_hlda ? 20 : 26 + 5);
    auto got = a.Run(speech, speech.size());
    ASSERT_EQ(vbx_fixtures::RunPython(kScript, {"ref", dir.path(), "3", "4", std::to_string(use_hlda)}), 0);
    std::string b = vbx_fixtures::ReadFile(dir / "out.f32");
    // This check must come before the comparison, which reads the bytes through a plain float
    // pointer.
    ASSERT_EQ(b.size(), got.size() * a.ann->out_size * 4);
    const float* want = reinterpret_cast<const float*>(b.data());
    for (size_t t = 0; t < got.size(); ++t)
      for (int j = 0; j < a.ann->out_size; ++j) {
        float w = want[t * a.ann->out_size + j];
        // The tolerance is absolute up to a magnitude of 1 and relative above it: a reference of
        // 50 allows a difference of 0.0005.
        ASSERT_NEAR(got[t][j], w, 1e-5 * std::max(1.0f, std::fabs(w))) << "frame " << t << " value " << j;
      }
    EXPECT_DOUBLE_EQ(wtk_ann_frame_period(a.ann), 100000);
    // One byte at a time; a stream shorter than win + 1 frames.
    EXPECT_EQ(a.Run(speech, 1), got);
    // 400 + 2 * 160 = 720 samples make 3 frames, one fewer than win + 1 = 4. Pieces of 5 bytes
    // also cut through the 2-byte samples.
    EXPECT_EQ(a.Run(speech.substr(0, 2 * (400 + 2 * 160)), 5).size(), 3u);
  }
}

TEST(AnnFeatures, Refusals) {
  vbx_fixtures::TempDir dir{"native_stc_bad"};
  ASSERT_EQ(vbx_fixtures::RunPython(kScript, {"gen", dir.path(), "13", "26", "4", "24", "10", "24", "5", "20", "11"}), 0);
  Ann zero(dir.path(), 0, 1);
  EXPECT_EQ(zero.update, -1);
  EXPECT_NE(zero.out.find("win 0 refused"), std::string::npos) << zero.out;
  // The HLDA file is required with use_hlda and named in the message.
  Ann missing(dir.path() + "/x", 3, 1);
  // The directory does not exist, so the load stops at a missing file and the message has to name
  // it.
  EXPECT_NE(missing.update, 0);
  EXPECT_NE(missing.out.find("wtk_ann_res_init:"), std::string::npos) << missing.out;
  EXPECT_NE(missing.out.find("left_normal.txt"), std::string::npos) << missing.out;
  // A conventional cfg whose size does not fit the HLDA matrix.
  wtk_ann_cfg cfg;
  wtk_ann_cfg_init(&cfg);
  std::string text = AnnCfgText(dir.path(), 3, 1);
  // The trajectory text ends in "MFCC_0;" and cannot match the search, so only the conventional
  // features change, from 26 values to 13.
  text.replace(text.find(kPhn), strlen(kPhn), "TARGETKIND=MFCC_0;");
  CfgText t(text);
  wtk_ann_cfg_update_local(&cfg, t.section());
  wtk_source_loader loader = {nullptr, wtk_source_load_file_v};
  testing::internal::CaptureStdout();
  EXPECT_EQ(wtk_ann_cfg_update(&cfg, &loader), -1);
  testing::internal::GetCapturedStdout();
  // A refused load must leave no resource behind in cfg, and clean must still accept it.
  EXPECT_EQ(cfg.res, nullptr);
  wtk_ann_cfg_clean(&cfg);
}

}  // namespace
