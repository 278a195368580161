/*
 * Runs the decoder over networks of a phone loop and sentence templates, fed with features of
 * rendered speech, and checks its alignments, spill files and failures. Position 0 of the start
 * and end lists belongs to the loop, so the tests look for templates from position 1.
 * FullStoreDecoder is a second, plain decoder whose results the real one must equal exactly.
 * Several tests work out the frame count from the network's size, so that a 1 MB budget fills the
 * ring a known number of times. Each pass calls SetNetwork, SetModelSet, Prepare and Decode before
 * it asks for an end or a trace-back.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "VbxEvalCOT/recognizer/dictionary.h"
#include "VbxEvalCOT/recognizer/hmm_model_set.h"
#include "VbxEvalCOT/recognizer/krec_cache_map.h"
#include "VbxEvalCOT/recognizer/scorer_engine.h"
#include "VbxEvalCOT/recognizer/tests/test_support.h"
#include "VbxEvalCOT/recognizer/word_network.h"
#include "testing/scorer_models/scorer_models.h"

namespace recognizer {
namespace {

// The model set is shared by the whole suite; the dictionary, templates and network belong to one
// test object. The model set also carries per-frame state (maximum and average), so code here that
// asks it for likelihoods calls ResetFrame first for each frame.
class DecoderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    models_ = new HmmModelSet;
    ASSERT_TRUE(models_->Parse(scorer_models::BuildModelFile().bytes, {}));
  }
  static void TearDownTestSuite() { delete models_; }

  // The phone loop plus one template per text.
  void Build(const std::vector<std::string>& texts) {
    // Everything is rebuilt from scratch because a test may call Build once per case. Dictionary
    // entries start without phones; compiling a template fills in those of the words it uses.
    net_ = WordNetwork();
    dict_.clear();
    templates_.clear();
    for (const auto& w : scorer_models::Dictionary()) dict_.push_back({w.word, w.pron, {}});
    std::vector<int> loop;
    BuildCentrePhoneList(*models_, &loop);
    // The loop goes in before any template and so takes list position 0; template i of `texts`
    // then has position i + 1.
    InitNetwork(&net_, loop, models_->sp());
    for (const auto& text : texts) {
      Template t;
      std::string failure;
      // Must come before AddDictionaryTemplate, which is handed the dictionary whose phones this
      // call has just filled in.
      ASSERT_TRUE(CompileTemplate(text, &dict_, *models_, &t, &failure)) << failure;
      AddDictionaryTemplate(&net_, t.words, dict_, models_->sil(), models_->sp());
      templates_.push_back(std::move(t));
    }
  }

  // Features of the text read aloud, cut or padded with silence to `frames` frames.
  std::unique_ptr<FeatureMatrix> Features(const std::string& text, int frames) {
    std::vector<int16_t> x = scorer_models::RenderText(text);
    // The smallest sample count that yields `frames` rows: the first frame needs 401 samples and
    // each further one 160 more. For 2 frames that is 561.
    const size_t n = size_t(160 * (frames - 1) + 401);
    const std::vector<int16_t> pad = scorer_models::Silence(int(n));
    if (x.size() < n) x.insert(x.end(), pad.begin(), pad.begin() + long(n - x.size()));
    x.resize(n);
    WaveBuffer w;
    w.Init(x.data(), int(x.size()));
    auto f = ComputeFeatures(w, true);
    EXPECT_EQ(frames, f->rows());
    return f;
  }

  // A whole pass with the best template's trace-back. Null stands for three outcomes: a failed
  // decode, no template end reached, or a failed trace-back; callers use failed() to tell a spill
  // failure apart.
  std::unique_ptr<Alignment> Run(KRecCacheMap* dec, const FeatureMatrix& f) {
    dec->SetNetwork(&net_);
    dec->SetModelSet(models_);
    dec->Prepare(f.rows());
    if (!dec->Decode(f, 0, f.rows())) return nullptr;
    const int c = dec->BestEndIndex(1);
    if (c < 1) return nullptr;
    return dec->Backtrace(net_.start_list()[c], net_.end_list()[c]);
  }

  static HmmModelSet* models_;
  std::vector<DictionaryEntry> dict_;
  std::vector<Template> templates_;
  WordNetwork net_;
};
HmmModelSet* DecoderTest::models_ = nullptr;

// A decoder that keeps every cell of every frame (score, emission and back pointer) and reads
// them straight, without ring or spill files.
class FullStoreDecoder {
 public:
  // Holds references only, so the network must not be rebuilt while this object is in use.
  FullStoreDecoder(const WordNetwork& net, HmmModelSet& models, int beam) : net_(net), m_(models), beam_(beam) {}

  // Frame 0 may only enter the start nodes at state 2, scored by emission alone. Each later frame
  // pushes every live cell of the row before it along its transitions. A back pointer of -1 marks
  // a dead cell, whatever its score holds; the 0 written in frame 0 just marks the cell as live,
  // since the trace-back ends there.
  void Decode(const FeatureMatrix& f) {
    const size_t cells = size_t(3) * net_.node_count();
    for (int a = 0; a < f.rows(); ++a) {
      m_.ResetFrame();
      score_.emplace_back(cells, 0.0);
      emission_.emplace_back(cells, 0.0);
      back_.emplace_back(cells, -1);
      const float* x = f.Row(a);
      if (a == 0) {
        for (int node : net_.start_list()) {
          const double h = m_.StateLogLikelihood(x, net_.nodes()[node].model, 2);
          Set(0, size_t(node) * 3, h, h, 0);
        }
      } else {
        // Cell i is state i % 3 + 2 of node i / 3, so cell 7 is state 3 of node 2. Sources are
        // taken in rising order, which decides ties in Set.
        for (size_t i = 0; i < cells; ++i)
          if (back_[a - 1][i] >= 0) Relax(a, int(i / 3), int(i % 3) + 2, score_[a - 1][i], int(i), x, 0);
      }
      // Read after the frame's last likelihood call and before the next ResetFrame, as both values
      // belong to the current frame.
      frame_max_.push_back(m_.frame_max());
      frame_average_.push_back(m_.frame_average());
      if (beam_ != 0) Prune(a);
    }
  }

  // Gives the list position, not the node, of the end node whose best live state scores highest. A
  // score of exactly 0 counts as not set, equal scores keep the earlier position, and -1 means
  // that no end was reached.
  int BestEndIndex(int first) const {
    int best = -1;
    double best_score = 0;
    for (int p = first; p < int(net_.end_list().size()); ++p) {
      bool have = false;
      double node_best = 0;
      for (int s = 0; s < 3; ++s) {
        const size_t c = size_t(net_.end_list()[p]) * 3 + size_t(s);
        if (back_.back()[c] < 0 || score_.back()[c] == 0) continue;
        if (!have || score_.back()[c] > node_best) node_best = score_.back()[c];
        have = true;
      }
      if (have && (best < 0 || node_best > best_score)) {
        best = p;
        best_score = node_best;
      }
    }
    return best;
  }

  // Starts at the last state of the end node and steps down to the nearest live cell, not below
  // the start node's first. With start node 10 and end node 12 it tries cells 38 down to 30. A
  // template whose end was not reached therefore still aligns, from the furthest live cell. This
  // relies on a template's nodes being numbered between its start and end nodes.
  std::unique_ptr<Alignment> Backtrace(int start_node, int end_node) const {
    const int n = int(back_.size());
    const int cells = 3 * net_.node_count();
    int j = 3 * end_node + 2;
    while (j >= 3 * start_node && (j >= cells || back_.back()[j] < 0)) --j;
    if (j < 3 * start_node || j < 0) return nullptr;
    auto out = std::make_unique<Alignment>(n);
    for (int i = n - 1; i >= 0 && j >= 0 && j < cells; --i) {
      const NetworkNode& node = net_.nodes()[size_t(j / 3)];
      out->word_id[i] = node.word_id;
      out->model[i] = node.model;
      // Model and state packed in one number: model 7 in cell offset 1, which is state 3, gives
      // 73. Dividing by 10 gives the model back and the remainder the state.
      out->state_code[i] = node.model * 10 + j % 3 + 2;
      out->score[i] = score_[i][j];
      out->emission[i] = emission_[i][j];
      out->frame_max[i] = frame_max_[i];
      out->frame_average[i] = frame_average_[i];
      j = back_[i][j];
    }
    return out;
  }

 private:
  // Only a strictly higher score replaces a live cell, so on a tie the first source offered stays.
  // The emission can be stored regardless, because it depends on the frame and state and not on
  // the path.
  void Set(int a, size_t c, double score, double h, int source) {
    emission_[a][c] = h;
    if (back_[a][c] < 0 || score > score_[a][c]) {
      score_[a][c] = score;
      back_[a][c] = source;
    }
  }

  // Follows the transitions out of one state for one frame. States 2 to 4 consume the frame; state
  // 5 is the exit and consumes nothing, so the walk goes on in the same frame from entry state 1
  // of each successor. A model with a direct 1 to 5 transition is thereby skipped. `source` stays
  // the cell of the previous row throughout, so back pointers never name a skipped node.
  void Relax(int a, int node, int from, double score, int source, const float* x, int depth) {
    const int model = net_.nodes()[node].model;
    for (int to = 2; to <= 5; ++to) {
      const double e = m_.TransitionLogProb(model, from, to);
      if (e <= kLogZero) continue;
      if (to == 5) {
        // A chain longer than the node count must repeat a node, so stopping here ends the
        // recursion without losing any simple path.
        if (depth >= net_.node_count()) continue;  // a cycle that emits nothing
        for (int next : net_.nodes()[node].successors) Relax(a, next, 1, score + e, source, x, depth + 1);
      } else {
        const double h = m_.StateLogLikelihood(x, model, to);
        Set(a, size_t(node) * 3 + size_t(to - 2), score + e + h, h, source);
      }
    }
  }

  // The highest score M (a score of exactly 0 counts as not set); cells below M - beam go, then
  // below the middle of M and the lowest survivor while none or more than 900 remain.
  void Prune(int a) {
    // With a best score of -1000 and a beam of 300 the first threshold is -1300. If 1200 cells
    // remain and the lowest has -1280, the next threshold is -1140, and so on. When all survivors
    // tie with the best, the loop stops even if more than 900 are left, since no threshold could
    // separate them.
    std::vector<double>& score = score_[a];
    std::vector<int>& back = back_[a];
    std::vector<size_t> active;
    for (size_t i = 0; i < back.size(); ++i)
      if (back[i] >= 0) active.push_back(i);
    std::vector<double> set;
    for (size_t i : active)
      if (score[i] != 0) set.push_back(score[i]);
    if (set.empty()) return;
    const double best = *std::max_element(set.begin(), set.end());
    for (double threshold = best - beam_;;) {
      std::erase_if(active, [&](size_t i) {
        if (score[i] >= threshold) return false;
        // Clearing the back pointer is enough to kill a cell, as all readers test it before the
        // score.
        back[i] = -1;
        return true;
      });
      double lowest = best;
      for (size_t i : active) lowest = std::min(lowest, score[i]);
      if ((!active.empty() && active.size() <= 900) || lowest >= best) return;
      threshold = (best + lowest) / 2;
    }
  }

  const WordNetwork& net_;
  HmmModelSet& m_;
  int beam_;
  std::vector<std::vector<double>> score_, emission_;
  std::vector<std::vector<int>> back_;
  std::vector<double> frame_max_, frame_average_;
};

TEST_F(DecoderTest, SpillsFullRingsAndReadsThemBackInReverse) {
  recognizer_test::ScratchDir dir;
  Build({"the cat is big"});
  // The rows that fit in 1 MB at 72 bytes a node, or 24 for each of its 3 cells. A network of 116
  // nodes gets 1048576 / 8352 = 125 rows, so 2 * rows + 5 makes 255 frames: two full blocks to
  // spill and 5 rows left in the ring.
  const int rows = int(1048576 / (72 * net_.node_count()));
  const int frames = 2 * rows + 5;
  auto f = Features("the cat is big the cat is big the cat is big", frames);

  KRecCacheMap whole;
  whole.SetSpillFolder(dir.path());
  auto expected = Run(&whole, *f);
  ASSERT_NE(nullptr, expected);
  EXPECT_TRUE(whole.spills_written().empty());

  KRecCacheMap budget;
  budget.SetSpillFolder(dir.path());
  budget.SetCacheMemoryLimit(1);
  auto got = Run(&budget, *f);
  ASSERT_NE(nullptr, got);
  EXPECT_EQ(rows, budget.ring_rows());
  EXPECT_EQ((std::vector<int>{1, 2}), budget.spills_written());
  // The trace-back runs from the last frame to the first, so it needs the later block first.
  EXPECT_EQ((std::vector<int>{2, 1}), budget.spills_read());
  EXPECT_EQ(expected->state_code, got->state_code);
  EXPECT_EQ(expected->word_id, got->word_id);
  EXPECT_EQ(expected->score, got->score);
  EXPECT_EQ(expected->frame_average, got->frame_average);

  // Files are named per process and go away with the pass.
  const std::string file = budget.SpillFileName(1);
  EXPECT_NE(std::string::npos, file.find("KRecCacheMap_" + std::to_string(getpid()) + "_1"));
  EXPECT_EQ(0, access(file.c_str(), F_OK));
  budget.Reset();
  EXPECT_NE(0, access(file.c_str(), F_OK));
}

// The decoder's alignment and the word results scored from it equal, to the bit, those of the
// full store, with spilled blocks, with pruning, and with rows of more cells than 2-byte back
// pointers can name.
TEST_F(DecoderTest, MatchesTheFullStore) {
  recognizer_test::ScratchDir dir;
  ASSERT_TRUE(scorer_models::WriteAppFolder(dir.path()));
  ScorerEngine engine;
  ASSERT_EQ(0, engine.InitEngine(dir / "zefhmms.dll", dir / "coteval"));
  // The template read comes last, its cells beyond those that 2 bytes can name.
  std::vector<std::string> many;
  for (int i = 0; i < 400; ++i)
    for (const char* t : {"hello world", "the cat is big", "mountain river garden window"}) many.push_back(t);
  // 400 rounds of three templates and this one make 1201, hence the expected position 1201 in the
  // last case.
  many.push_back("a red apple");
  struct Case {
    std::vector<std::string> templates;
    std::string spoken;
    int frames;  // 0: as rendered; < 0: twice the ring of the budget and 5 more
    int budget_mb;
    int beam;
    int best;  // the end-list position that wins
  } cases[] = {
      {{"the cat is big"}, "the cat is big the cat is big the cat is big", -1, 1, 0, 1},
      {{"every morning the teacher is happy", "hello world", "a red apple"}, "hello world", 0, 0, 0, 2},
      {{"mountain river garden window"}, "yellow flower summer winter", 0, 0, 0, 1},
      // The beam leaves 144 of the last row's 348 cells.
      {{"every morning the teacher is happy", "the children sing every day", "hello world"},
       "the children sing every day", 0, 0, 2000, 2},
      {many, "a red apple", 0, 40, 0, 1201},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spoken);
    Build(c.templates);
    int frames = c.frames;
    if (frames < 0) frames = 2 * int(c.budget_mb * 1048576LL / (72 * net_.node_count())) + 5;
    // The inverse of the sample count in Features: 561 samples give 160 / 160 + 1 = 2 frames. It
    // holds from 401 samples up.
    if (frames == 0) frames = int((scorer_models::RenderText(c.spoken).size() - 401) / 160 + 1);
    auto f = Features(c.spoken, frames);

    FullStoreDecoder full(net_, *models_, c.beam);
    full.Decode(*f);
    KRecCacheMap dec;
    dec.SetSpillFolder(dir.path());
    dec.SetCacheMemoryLimit(c.budget_mb);
    dec.SetBeam(c.beam);
    dec.SetNetwork(&net_);
    dec.SetModelSet(models_);
    dec.Prepare(f->rows());
    ASSERT_TRUE(dec.Decode(*f, 0, f->rows()));
    // A block is spilled only when a further frame needs the room, hence the frames - 1. With 125
    // rows, 250 frames spill one block and 251 spill two.
    EXPECT_EQ(size_t((frames - 1) / dec.ring_rows()), dec.spills_written().size());

    const int best = full.BestEndIndex(1);
    // The winner is pinned on the reference before the decoder is compared with it, so a mistake
    // shared by both would still show.
    ASSERT_EQ(c.best, best);
    EXPECT_EQ(best, dec.BestEndIndex(1));
    auto expected = full.Backtrace(net_.start_list()[best], net_.end_list()[best]);
    auto got = dec.Backtrace(net_.start_list()[best], net_.end_list()[best]);
    ASSERT_NE(nullptr, expected);
    ASSERT_NE(nullptr, got);
    EXPECT_EQ(expected->word_id, got->word_id);
    EXPECT_EQ(expected->model, got->model);
    EXPECT_EQ(expected->state_code, got->state_code);
    EXPECT_EQ(expected->score, got->score);
    EXPECT_EQ(expected->emission, got->emission);
    EXPECT_EQ(expected->frame_max, got->frame_max);
    EXPECT_EQ(expected->frame_average, got->frame_average);

    // The engine appends each scoring's word results to its list.
    const Template& t = templates_[size_t(best - 1)];
    const size_t first = engine.word_results().size();
    // The two calls may run in either order, since C++ does not fix the order of arguments. The
    // checks below compare the halves symmetrically, so it does not matter which alignment filled
    // which half.
    EXPECT_EQ(engine.ScoreWords(*expected, t), engine.ScoreWords(*got, t));
    const std::vector<WordResult>& words = engine.word_results();
    // Both scorings must add the same number of words, so entry w of the first half pairs with w +
    // count.
    const size_t count = (words.size() - first) / 2;
    ASSERT_GT(count, 0u);
    ASSERT_EQ(first + 2 * count, words.size());
    for (size_t w = first; w < first + count; ++w) {
      const WordResult& a = words[w];
      const WordResult& b = words[w + count];
      EXPECT_EQ(a.first_frame, b.first_frame) << w;
      EXPECT_EQ(a.frame_count, b.frame_count) << w;
      EXPECT_EQ(a.score, b.score) << w;
      EXPECT_EQ(a.good_percent, b.good_percent) << w;
      EXPECT_EQ(a.phone_count, b.phone_count) << w;
    }
  }
  engine.ReleaseEngine();
}

// Three frames more than the ring holds force one spill into a folder that was never created.
// failed() then shows that the null result comes from the spill and not from an unreached end.
TEST_F(DecoderTest, UnwritableSpillFolderFailsThePass) {
  recognizer_test::ScratchDir dir;
  Build({"hello world"});
  const int rows = int(1048576 / (72 * net_.node_count()));
  auto f = Features("hello world hello world", rows + 3);
  KRecCacheMap dec;
  dec.SetSpillFolder(dir / "missing");
  dec.SetCacheMemoryLimit(1);
  EXPECT_EQ(nullptr, Run(&dec, *f));
  EXPECT_TRUE(dec.failed());
}

// A spill file gone or cut short before the trace-back reaches it fails the pass.
TEST_F(DecoderTest, LostSpillFileFailsTheTraceBack) {
  Build({"the cat is big"});
  const int rows = int(1048576 / (72 * net_.node_count()));
  auto f = Features("the cat is big the cat is big the cat is big", 2 * rows + 5);
  for (bool removed : {true, false}) {
    SCOPED_TRACE(removed ? "removed" : "cut short");
    recognizer_test::ScratchDir dir;
    KRecCacheMap dec;
    dec.SetSpillFolder(dir.path());
    dec.SetCacheMemoryLimit(1);
    dec.SetNetwork(&net_);
    dec.SetModelSet(models_);
    dec.Prepare(f->rows());
    // Decoding succeeds, because the damage is done afterwards. Block 1 holds the earliest frames,
    // so the trace-back has already gone through the ring and block 2 when it meets the loss.
    ASSERT_TRUE(dec.Decode(*f, 0, f->rows()));
    const std::string file = dec.SpillFileName(1);
    if (removed)
      std::filesystem::remove(file);
    else
      std::filesystem::resize_file(file, 4 * 3 * size_t(net_.node_count()));  // the first row only
    EXPECT_EQ(nullptr, dec.Backtrace(net_.start_list()[1], net_.end_list()[1]));
    EXPECT_TRUE(dec.failed());
  }
}

TEST_F(DecoderTest, UnreachedEndStillAligns) {
  // Two frames cannot cross the start silence, so the end node is never reached.
  Build({"hello"});
  auto f = Features("hello", 2);
  KRecCacheMap dec;
  dec.SetNetwork(&net_);
  dec.SetModelSet(models_);
  dec.Prepare(2);
  ASSERT_TRUE(dec.Decode(*f, 0, 2));
  // The trace-back falls back to the furthest live cell, which after two frames still lies in the
  // start silence. Frame 0 can only be in entry state 2, which fixes its state code.
  auto a = dec.Backtrace(net_.start_list()[1], net_.end_list()[1]);
  ASSERT_NE(nullptr, a);
  EXPECT_EQ(models_->sil(), a->model[1]);
  EXPECT_EQ(models_->sil() * 10 + 2, a->state_code[0]);
}

TEST_F(DecoderTest, BeamKeepsAtMost900Cells) {
  std::vector<std::string> texts;
  for (int i = 0; i < 3; ++i) {
    for (const char* t : {"every morning the teacher is happy", "the children sing every day",
                          "mountain river garden window", "yellow flower summer winter"}) {
      texts.push_back(t);
    }
  }
  Build(texts);
  // Without more than 900 cells in the network, and more than 900 live ones in the unpruned pass
  // below, the limit would hold by itself and the test would prove nothing.
  ASSERT_GT(net_.node_count() * 3, 900);
  auto f = Features("the children sing every day", 120);
  KRecCacheMap open;
  ASSERT_NE(nullptr, Run(&open, *f));
  EXPECT_GT(open.ActiveCellsOfLastRow(), 900);
  KRecCacheMap pruned;
  pruned.SetBeam(300);
  // The alignment is ignored, since pruning may remove the template ends; only the size of the
  // last row matters.
  Run(&pruned, *f);
  EXPECT_EQ(120, pruned.decoded_frames());
  EXPECT_LE(pruned.ActiveCellsOfLastRow(), 900);
  EXPECT_GT(pruned.ActiveCellsOfLastRow(), 0);
}

// The trace-back's emission of a frame is its state's likelihood of that frame, across spilled
// blocks too, and its scores climb by transition and emission from frame to frame.
TEST_F(DecoderTest, TraceBackEmissionsAreTheFramesStateLikelihoods) {
  recognizer_test::ScratchDir dir;
  Build({"the cat is big"});
  const int rows = int(1048576 / (72 * net_.node_count()));
  auto f = Features("the cat is big the cat is big", rows + 7);
  KRecCacheMap budget;
  budget.SetSpillFolder(dir.path());
  budget.SetCacheMemoryLimit(1);
  auto a = Run(&budget, *f);
  ASSERT_NE(nullptr, a);
  ASSERT_EQ((std::vector<int>{1}), budget.spills_written());
  for (int i = 0; i < a->frames(); ++i) {
    // Needed for each frame, or values kept for the frame before could enter the comparison.
    models_->ResetFrame();
    EXPECT_EQ(models_->StateLogLikelihood(f->Row(i), a->model[i], a->state_code[i] % 10), a->emission[i]) << i;
    if (i > 0) {
      // The missing term is the log probability of the transitions taken, which is at most 0, so
      // the sum without it is an upper bound.
      EXPECT_LE(a->score[i], a->score[i - 1] + a->emission[i]) << i;
    }
  }
}

TEST_F(DecoderTest, EmptyNetworkYieldsNothing) {
  // Build is not called, so the network has no nodes. The pass must still succeed, and the lack of
  // a result shows only in the -1.
  KRecCacheMap dec;
  auto f = Features("hello", 10);
  dec.SetNetwork(&net_);
  dec.SetModelSet(models_);
  dec.Prepare(10);
  EXPECT_TRUE(dec.Decode(*f, 0, 10));
  EXPECT_EQ(-1, dec.BestEndIndex(1));
}

// Spill files of a folder whose GBK name ("学生乗", the last trail byte 0x5C) is UTF-8 on disk.
TEST_F(DecoderTest, SpillFolderWithAGbkName) {
  recognizer_test::ScratchDir dir;
  const std::filesystem::path disk = dir / "\xE5\xAD\xA6\xE7\x94\x9F\xE4\xB9\x97";
  std::filesystem::create_directory(disk);
  Build({"the cat is big"});
  const int rows = int(1048576 / (72 * net_.node_count()));
  auto f = Features("the cat is big the cat is big the cat is big", 2 * rows + 5);
  KRecCacheMap budget;
  // The trail byte 0x5C is also the code of the backslash, so splitting the path byte by byte
  // would cut the name in two. The separator before the name is a real backslash.
  budget.SetSpillFolder(dir.path() + "\\\xD1\xA7\xC9\xFA\x81\x5C");
  budget.SetCacheMemoryLimit(1);
  ASSERT_NE(nullptr, Run(&budget, *f));
  EXPECT_EQ((std::vector<int>{2, 1}), budget.spills_read());
  EXPECT_EQ(2, std::distance(std::filesystem::directory_iterator(disk), {}));
  budget.Reset();
  EXPECT_TRUE(std::filesystem::is_empty(disk));
}

}  // namespace
}  // namespace recognizer
