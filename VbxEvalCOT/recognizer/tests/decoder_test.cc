#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "VbxEvalCOT/recognizer/dictionary.h"
#include "VbxEvalCOT/recognizer/hmm_model_set.h"
#include "VbxEvalCOT/recognizer/krec_cache_map.h"
#include "VbxEvalCOT/recognizer/tests/test_support.h"
#include "VbxEvalCOT/recognizer/word_network.h"
#include "testing/scorer_models/scorer_models.h"

namespace recognizer {
namespace {

class DecoderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    models_ = new HmmModelSet;
    ASSERT_TRUE(models_->Parse(scorer_models::BuildModelFile().bytes, {}));
  }
  static void TearDownTestSuite() { delete models_; }

  // The phone loop plus one template per text.
  void Build(const std::vector<std::string>& texts) {
    for (const auto& w : scorer_models::Dictionary()) dict_.push_back({w.word, w.pron, {}});
    std::vector<int> loop;
    BuildCentrePhoneList(*models_, &loop);
    InitNetwork(&net_, loop, models_->sp());
    for (const auto& text : texts) {
      Template t;
      std::string failure;
      ASSERT_TRUE(CompileTemplate(text, &dict_, *models_, &t, &failure)) << failure;
      AddDictionaryTemplate(&net_, t.words, dict_, models_->sil(), models_->sp());
    }
  }

  // Features of the text read aloud, cut or padded with silence to `frames` frames.
  std::unique_ptr<FeatureMatrix> Features(const std::string& text, int frames) {
    std::vector<int16_t> x = scorer_models::RenderText(text);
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
  WordNetwork net_;
};
HmmModelSet* DecoderTest::models_ = nullptr;

TEST_F(DecoderTest, SpillsFullRingsAndReadsThemBackInReverse) {
  recognizer_test::ScratchDir dir;
  Build({"the cat is big"});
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

TEST_F(DecoderTest, UnreachedEndStillAligns) {
  // Two frames cannot cross the start silence, so the end node is never reached.
  Build({"hello"});
  auto f = Features("hello", 2);
  KRecCacheMap dec;
  dec.SetNetwork(&net_);
  dec.SetModelSet(models_);
  dec.Prepare(2);
  ASSERT_TRUE(dec.Decode(*f, 0, 2));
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
  ASSERT_GT(net_.node_count() * 3, 900);
  auto f = Features("the children sing every day", 120);
  KRecCacheMap open;
  ASSERT_NE(nullptr, Run(&open, *f));
  EXPECT_GT(open.ActiveCellsOfLastRow(), 900);
  KRecCacheMap pruned;
  pruned.SetBeam(300);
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
    models_->ResetFrame();
    EXPECT_EQ(models_->StateLogLikelihood(f->Row(i), a->model[i], a->state_code[i] % 10), a->emission[i]) << i;
    if (i > 0) {
      EXPECT_LE(a->score[i], a->score[i - 1] + a->emission[i]) << i;
    }
  }
}

TEST_F(DecoderTest, EmptyNetworkYieldsNothing) {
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
