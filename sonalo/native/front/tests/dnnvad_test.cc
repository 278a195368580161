// The DNN voice detector: the vote window (mean over the window's capacity, the end phase), the
// hangover, frames paired with feature records, and the front with the detector against the
// votes of the same extractor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio_fixture.h"
#include "parm_fixture.h"
#include "wtk_dnnvad.h"
#include "wtk_vad_front.h"

namespace {

using front_test::CfgText;

const std::string kScript = std::string(VBX_SOURCE_DIR) + "/sonalo/native/front/tests/flat_reference.py";

// The extractor of the detector: MFCC_0 into a float network on single records.
std::string ParmCfg(const std::string& dir) {
  return "TARGETKIND=MFCC_0;use_dnn=1;dnn={win=0;flat={net_fn=" + dir + "/net;trans_fn=" + dir +
         "/trans.txt;cache_size=4;use_float=1;use_transpose=1;is_bin=0;};};";
}

// A network of the given sizes, its input standardised on the features of the speech.
void MakeNet(const std::string& dir, const char* sizes, const char* acts, int seed) {
  const std::string& speech = front_test::SpeechSamples();
  ASSERT_FALSE(speech.empty());
  front_test::Extractor e{"TARGETKIND=MFCC_0;"};
  wtk_parm_feed(e.parm, speech.data(), static_cast<int>(speech.size()), 1);
  std::string bytes;
  for (auto& fr : e.Drain()) bytes.append(reinterpret_cast<const char*>(fr.data()), fr.size() * 4);
  vbx_fixtures::WriteFile(dir + "/features.f32", bytes);
  ASSERT_EQ(vbx_fixtures::RunPython(kScript, {"gen", dir, "float", sizes, acts, std::to_string(seed)}), 0);
}

struct Raised {
  wtk_dnnvad* v = nullptr;
  std::string states;
  std::vector<int> index;
};

struct Detector {
  Detector(const std::string& dir, const std::string& keys) {
    wtk_dnnvad_cfg_init(&cfg);
    CfgText t(keys + "parm={" + ParmCfg(dir) + "};");
    wtk_source_loader loader = {nullptr, wtk_source_load_file_v};
    if (wtk_dnnvad_cfg_update_local(&cfg, t.section()) == 0 && wtk_dnnvad_cfg_update(&cfg, &loader) == 0) {
      updated = true;
      v = wtk_dnnvad_new(&cfg, &raised, [](void* data, wtk_vframe* f) {
        auto* r = static_cast<Raised*>(data);
        r->states.push_back(static_cast<char>('0' + f->state));
        r->index.push_back(f->index);
        wtk_dnnvad_push_frame(r->v, f);
      });
      raised.v = v;
    }
  }
  ~Detector() {
    wtk_dnnvad_delete(v);
    if (updated) wtk_dnnvad_cfg_clean(&cfg);
  }
  // Cuts n frames of silence.
  void Cut(int n) {
    std::string pcm(2 * (cfg.parm.window_samples + (n - 1) * cfg.parm.frame_step), '\0');
    ASSERT_EQ(wtk_dnnvad_cut(v, pcm.data(), static_cast<int>(pcm.size())), 0);
    ASSERT_EQ(v->nframe, n);
  }
  wtk_dnnvad_cfg cfg;
  bool updated = false;
  Raised raised;
  wtk_dnnvad* v = nullptr;
};

TEST(DnnVad, VoteWindowAndHangover) {
  vbx_fixtures::TempDir dir{"native_dnnvad_votes"};
  MakeNet(dir.path(), "13,8,2", "sigmoid,softmax", 7);
  // Votes 1 = silence; out 1 = speech.
  const struct {
    const char* keys;
    const char* votes;
    const char* out;
  } cases[] = {
      // Three records in a window of five: three silence votes are 0.6, two are 0.4.
      {"win=2;speechtrap=1;siltrap=1;", "111", "000"},
      {"win=2;speechtrap=1;siltrap=1;", "110", "111"},
      {"win=2;speechtrap=1;siltrap=1;", "011", "111"},
      // Fewer records than the half window: each decided once, at the end.
      {"win=2;speechtrap=1;siltrap=1;", "1", "1"},
      {"win=2;speechtrap=1;siltrap=1;", "11", "11"},
      {"win=2;speechtrap=1;siltrap=1;", "1111", "0000"},
      // The end phase decides the last two frames on their clipped windows.
      {"win=2;speechtrap=1;siltrap=1;", "0000011111", "1111100000"},
      {"win=2;speechtrap=1;siltrap=1;", "0000000111", "1111111000"},
      {"win=2;speechtrap=1;siltrap=1;", "1111100000", "0000011111"},
      {"win=1;speechtrap=1;siltrap=1;", "1101011100", "0001000011"},
      {"win=0;speechtrap=1;siltrap=1;", "10110", "01001"},
      // A speech run shorter than speechtrap between silences stays silence.
      {"win=0;speechtrap=3;siltrap=3;", "11001111", "00000000"},
      {"win=0;speechtrap=3;siltrap=3;", "1100011111", "0011100000"},
      {"win=0;speechtrap=3;siltrap=3;", "1100010", "0011111"},  // held silence at the end is speech
      {"win=0;speechtrap=3;siltrap=3;", "1100", "0000"},        // held speech at the end is silence
      {"win=1;speechtrap=2;siltrap=2;", "110011011", "001100000"},
      {"win=1;speechtrap=3;siltrap=2;", "110011011", "000000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.keys) + c.votes);
    Detector d(dir.path(), c.keys);
    ASSERT_NE(d.v, nullptr);
    for (int round = 0; round < 2; ++round) {
      wtk_dnnvad_reset(d.v);
      d.raised.states.clear();
      d.raised.index.clear();
      int n = static_cast<int>(strlen(c.votes));
      d.Cut(n);
      for (int i = 0; i < n; ++i) ASSERT_EQ(wtk_dnnvad_add_vote(d.v, i + 1, c.votes[i] - '0'), 0);
      ASSERT_EQ(wtk_dnnvad_end(d.v), 0);
      EXPECT_EQ(d.raised.states, c.out);
      for (int i = 0; i < n; ++i) EXPECT_EQ(d.raised.index[i], i + 1);
      EXPECT_EQ(d.v->vote_pool.nuse, 0);
      EXPECT_EQ(d.v->frame_pool.nuse, 0);
    }
  }
}

TEST(DnnVad, RecordWithoutItsCutFrameStopsTheFeed) {
  vbx_fixtures::TempDir dir{"native_dnnvad_pair"};
  MakeNet(dir.path(), "13,8,2", "sigmoid,softmax", 7);
  Detector d(dir.path(), "win=1;speechtrap=1;siltrap=1;");
  ASSERT_NE(d.v, nullptr);
  // No cut frame at all; then a record for another frame than the oldest cut one.
  testing::internal::CaptureStdout();
  EXPECT_EQ(wtk_dnnvad_add_vote(d.v, 1, 1), -1);
  d.Cut(2);
  EXPECT_EQ(wtk_dnnvad_add_vote(d.v, 2, 1), -1);
  EXPECT_EQ(wtk_dnnvad_add_vote(d.v, 1, 1), 0);
  // Records the extractor made from audio the detector never cut.
  wtk_dnnvad_reset(d.v);
  EXPECT_EQ(d.v->frame_pool.nuse, 0);
  std::string pcm = front_test::SpeechSamples().substr(0, 2 * 16000);
  ASSERT_EQ(wtk_parm_feed(d.v->parm, pcm.data(), static_cast<int>(pcm.size()), 0), 0);
  EXPECT_EQ(wtk_dnnvad_feed(d.v, 1, nullptr, 0), -1);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("finds no cut frame"), std::string::npos) << out;
  EXPECT_TRUE(d.raised.states.empty());
  // After a reset the detector works again.
  wtk_dnnvad_reset(d.v);
  ASSERT_EQ(wtk_dnnvad_feed(d.v, 1, pcm.data(), static_cast<int>(pcm.size())), 0);
  EXPECT_EQ(d.raised.states.size(), 98u);
  EXPECT_EQ(d.v->frame_pool.nuse, 0);
}

TEST(DnnVad, RefusedCfgs) {
  vbx_fixtures::TempDir dir{"native_dnnvad_bad"};
  MakeNet(dir.path(), "13,8,1", "sigmoid,softmax", 3);
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"use_dnn=1;", "an extractor with its network stage"},
      {"use_dnn=1;dnnvad={parm={TARGETKIND=MFCC_0;};};", "an extractor with its network stage"},
      {"use_dnn=1;dnnvad={win=-1;parm={@P};};", "win >= 0"},
      {"use_dnn=1;dnnvad={parm={@P};};", "network of 1 outputs refused"},
      {"use_dnn=1;dnnvad={parm={@M};};", ""},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    for (auto [key, value] : {std::pair<std::string, std::string>{"@P", ParmCfg(dir.path())},
                              {"@M", ParmCfg(dir.path() + "/none")}})
      if (size_t at = text.find(key); at != std::string::npos) text.replace(at, key.size(), value);
    SCOPED_TRACE(text);
    wtk_vad_front_cfg cfg;
    wtk_vad_front_cfg_init(&cfg);
    CfgText t(text);
    ASSERT_EQ(wtk_vad_front_cfg_update_local(&cfg, t.section()), 0);
    EXPECT_EQ(cfg.type, WTK_VAD_TYPE_DNN);
    wtk_source_loader loader = {nullptr, wtk_source_load_file_v};
    testing::internal::CaptureStdout();
    EXPECT_EQ(wtk_vad_front_cfg_update(&cfg, &loader), -1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    EXPECT_EQ(wtk_vad_front_new(&cfg, nullptr, nullptr), nullptr);
    wtk_vad_front_cfg_clean(&cfg);
  }
}

// The front's decisions with margins 0 are the detector's: the extractor's votes smoothed by the
// centred window and the hangover.
TEST(DnnVad, ThroughTheFront) {
  const std::string& speech = front_test::SpeechSamples();
  vbx_fixtures::TempDir dir{"native_dnnvad_front"};
  MakeNet(dir.path(), "13,8,2", "sigmoid,softmax", 11);
  const int win = 3;
  std::vector<int> votes;
  {
    front_test::Extractor e{ParmCfg(dir.path())};
    ASSERT_NE(e.parm, nullptr);
    wtk_parm_feed(e.parm, speech.data(), static_cast<int>(speech.size()), 1);
    for (auto& r : e.Drain()) votes.push_back(r[0] >= r[1]);
  }
  const int n = static_cast<int>(votes.size());
  std::string want(n, '?');
  {
    wtk_vad_hang h;
    auto raise = [](void* data, int index, int state) {
      (*static_cast<std::string*>(data))[index - 1] = static_cast<char>('0' + state);
      return 0;
    };
    wtk_vad_hang_init(&h, 4, 6, raise, &want);
    for (int i = 0; i < n; ++i) {
      int sum = 0;
      for (int j = std::max(0, i - win); j <= std::min(n - 1, i + win); ++j) sum += votes[j];
      ASSERT_EQ(wtk_vad_hang_feed(&h, i + 1, !(sum > (2 * win + 1) / 2.0)), 0);
    }
    ASSERT_EQ(wtk_vad_hang_end(&h), 0);
  }
  ASSERT_NE(want.find('0'), std::string::npos);
  ASSERT_NE(want.find('1'), std::string::npos);

  wtk_vad_front_cfg cfg;
  wtk_vad_front_cfg_init(&cfg);
  CfgText t("use_dnn=1;dnnvad={cache=20;win=3;speechtrap=4;siltrap=6;parm={" + ParmCfg(dir.path()) + "};};");
  ASSERT_EQ(wtk_vad_front_cfg_update_local(&cfg, t.section()), 0);
  wtk_source_loader loader = {nullptr, wtk_source_load_file_v};
  ASSERT_EQ(wtk_vad_front_cfg_update(&cfg, &loader), 0);
  wtk_queue q;
  wtk_queue_init(&q);
  wtk_vad_front* front = wtk_vad_front_new(&cfg, &q, nullptr);
  ASSERT_NE(front, nullptr);
  for (size_t chunk : {speech.size(), size_t{4000}, size_t{1}}) {
    SCOPED_TRACE(chunk);
    wtk_vad_front_reset(front);
    wtk_vad_front_start(front);
    for (size_t i = 0; i < speech.size(); i += chunk)
      ASSERT_EQ(wtk_vad_front_feed(front, 0, speech.data() + i, static_cast<int>(std::min(chunk, speech.size() - i))), 0);
    ASSERT_EQ(wtk_vad_front_feed(front, 1, nullptr, 0), 0);
    std::string got;
    int i = 0;
    for (wtk_queue_node* node = q.first; node; node = node->next) {
      wtk_vframe* f = wtk_data_of(node, wtk_vframe, q_n);
      EXPECT_EQ(f->index, ++i);
      got.push_back(static_cast<char>('0' + f->state));
    }
    EXPECT_EQ(got, want);
  }
  // A reset in the middle of an utterance gives every frame back.
  wtk_vad_front_reset(front);
  ASSERT_EQ(wtk_vad_front_feed(front, 0, speech.data(), 20000), 0);
  wtk_vad_front_reset(front);
  wtk_vad_front_delete(front);
  wtk_vad_front_cfg_clean(&cfg);
}

}  // namespace
