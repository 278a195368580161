// The HMM voice detector: votes made exact by one-dimensional models, the window and the
// four-state hangover as tables, every frame raised once (short inputs and the held records at
// the end too).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio_fixture.h"
#include "testing/native_resources/native_resources.h"
#include "wtk_mvad.h"
#include "wtk_vad_front.h"

namespace {

using front_test::CfgText;

// "nonspeech" at 0 and "speech" at 10, variance 1: a value of 0 votes silence, 10 speech.
std::string Models(const std::string& dir) {
  // The two means lie ten standard deviations apart, so a frame at either centre leaves its vote
  // in no doubt and the tests exercise the window and the hangover alone.
  const native_resources::MmfSpec spec = native_resources::SpeechMmf("USER", {0}, {10}, 1);
  vbx_fixtures::WriteFile(dir + "/list", native_resources::HmmList(spec));
  vbx_fixtures::WriteFile(dir + "/mmf", native_resources::MmfImage(spec, native_resources::MmfForm::kText));
  return "hmmlist_fn=" + dir + "/list;hmm_fn=" + dir + "/mmf;";
}

// Owns the cfg, the front, the three queues and the records. The queues link records through their
// embedded q_n nodes, so a record has to outlive its place in a queue; feats and frames are what
// frees them.
struct HmmFront {
  HmmFront(const std::string& files, const std::string& keys) {
    wtk_vad_front_cfg_init(&cfg);
    CfgText t("use_mvad=1;mvad={" + keys + files + "};");
    wtk_vad_front_cfg_update_local(&cfg, t.section());
    wtk_source_loader loader = {nullptr, wtk_source_load_file_v};
    update = wtk_vad_front_cfg_update(&cfg, &loader);
    wtk_queue_init(&out);
    wtk_queue_init(&fq);
    wtk_queue_init(&vq);
    // A refused cfg leaves front null and its code in update, which is what CfgFailures reads. The
    // detector takes its input from fq and vq, so both are initialised before they are handed
    // over.
    if (update == 0 && (front = wtk_vad_front_new(&cfg, &out, nullptr)))
      wtk_mvad_set_input(static_cast<wtk_mvad*>(front->det), &fq, &vq);
  }
  ~HmmFront() {
    Clear();
    wtk_vad_front_delete(front);
    wtk_vad_front_cfg_clean(&cfg);
  }
  void Clear() {
    // The reset runs while the records still exist, because the queue nodes it may touch are
    // members of those records. Swapping it with the deletes would leave the front with freed
    // nodes.
    if (front) wtk_vad_front_reset(front);
    for (wtk_feature* f : feats) wtk_feature_delete(f);
    for (wtk_vframe* v : frames) wtk_vframe_delete(v);
    feats.clear();
    frames.clear();
  }
  // Votes in ("1" a speech vote), decisions out, fed in pieces of `step` frames.
  std::string Run(const std::string& votes, size_t step = 1000) {
    Clear();
    wtk_vad_front_start(front);
    for (size_t i = 0; i < votes.size(); ++i) {
      wtk_feature* f = wtk_feature_new(1, 0);
      f->out[1] = votes[i] == '1' ? 10.0f : 0.0f;
      f->used = 1;
      // Indices count from 1 without gaps, so the walk over the output can prove by ++i that no
      // frame was lost, doubled or reordered.
      f->index = static_cast<int>(i) + 1;
      feats.push_back(f);
      wtk_vframe* v = wtk_vframe_new(400, 160);
      v->index = static_cast<int>(i) + 1;
      frames.push_back(v);
      wtk_queue_push(&fq, &f->q_n);
      wtk_queue_push(&vq, &v->q_n);
      // With the default step no input here is long enough to trigger this feed, so everything
      // goes in with the end call. A step of 3 feeds after votes 3, 6, 9 and leaves the remainder
      // to that call.
      if ((i + 1) % step == 0) {
        EXPECT_EQ(wtk_vad_front_feed(front, 0, nullptr, 0), 0);
      }
    }
    EXPECT_EQ(wtk_vad_front_feed(front, 1, nullptr, 0), 0);
    std::string s;
    int i = 0;
    for (wtk_queue_node* n = out.first; n; n = n->next) {
      wtk_vframe* v = wtk_data_of(n, wtk_vframe, q_n);
      EXPECT_EQ(v->index, ++i);
      s.push_back(static_cast<char>('0' + v->state));
    }
    EXPECT_EQ(s.size(), votes.size()) << votes;
    return s;
  }
  wtk_vad_front_cfg cfg;
  int update = -1;
  wtk_queue out, fq, vq;
  wtk_vad_front* front = nullptr;
  std::vector<wtk_feature*> feats;
  std::vector<wtk_vframe*> frames;
};

std::string Rep(char c, size_t n) { return std::string(n, c); }

// With win=0 a vote is itself the decision. Ten speech decisions in a row open speech and the ten
// are marked back to the first; nine then a silence stay silent. Fifteen silences close it, again
// back to the first, while fourteen are filled with speech.
TEST(HmmVad, HangoverWithoutWindow) {
  vbx_fixtures::TempDir dir{"native_mvad"};
  HmmFront f(Models(dir.path()), "win=0;");
  ASSERT_NE(f.front, nullptr);
  struct Case {
    const char* what;
    std::string in, out;
  } cases[] = {
      {"silence", Rep('0', 20), Rep('0', 20)},
      {"speech", Rep('1', 20), Rep('1', 20)},
      {"one silence decision trims the onset", Rep('1', 9) + "0" + Rep('1', 12), Rep('0', 10) + Rep('1', 12)},
      {"offset ends after 15", Rep('1', 10) + Rep('0', 15) + Rep('1', 10), Rep('1', 10) + Rep('0', 15) + Rep('1', 10)},
      {"speech in the offset returns to speech", Rep('1', 10) + Rep('0', 14) + "1" + Rep('0', 3),
       Rep('1', 10) + Rep('1', 15) + Rep('1', 3)},
      {"end in the offset: speech", Rep('1', 10) + Rep('0', 14), Rep('1', 24)},
      {"end in the onset: silence", Rep('0', 3) + Rep('1', 9), Rep('0', 12)},
      {"end before the onset", "111", "000"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(f.Run(c.in), c.out) << c.what;
    EXPECT_EQ(f.Run(c.in, 3), c.out) << c.what << " in pieces";
  }
}

TEST(HmmVad, WindowAndShortInputs) {
  vbx_fixtures::TempDir dir{"native_mvad_win"};
  HmmFront f(Models(dir.path()), "");
  ASSERT_NE(f.front, nullptr);
  // Four votes on either side make nine. The lone 0 at frame 16 loses 1 to 8. Frame 27, the last
  // speech vote, wins 5 to 4 and frame 28 loses 4 to 5, so the edge stays at 27.
  EXPECT_EQ(static_cast<wtk_mvad_cfg*>(f.cfg.det_cfg[WTK_VAD_TYPE_HMM])->win, 4);
  // Isolated votes are outvoted by the nine-vote window.
  std::string in = Rep('1', 15) + "0" + Rep('1', 10) + "1" + Rep('0', 20);
  std::string got = f.Run(in);
  EXPECT_EQ(got, Rep('1', 27) + Rep('0', 20));
  // Fewer votes than win + 1: every frame still comes out once.
  for (size_t n : {1u, 4u, 5u, 8u}) EXPECT_EQ(f.Run(Rep('0', n)), Rep('0', n)) << n;
}

TEST(HmmVad, CfgFailures) {
  vbx_fixtures::TempDir dir{"native_mvad_bad"};
  std::string files = Models(dir.path());
  // The model files hold no model called talk, so the cfg update has to fail although both files
  // load.
  HmmFront names(files, "speech=talk;");
  EXPECT_EQ(names.update, -1);
  HmmFront none("", "");
  EXPECT_EQ(none.update, -1);
  // The list file was written by Models above; the absent model file is the sole cause of this
  // refusal.
  HmmFront missing("hmmlist_fn=" + dir.path() + "/list;hmm_fn=" + dir.path() + "/nothing;", "");
  EXPECT_EQ(missing.update, -1);
}

}  // namespace
