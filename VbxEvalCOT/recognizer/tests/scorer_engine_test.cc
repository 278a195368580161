/*
 * Runs ScorerEngine from model loading to word scores. The fixture initialises the engine and
 * loads the dictionary; tests then add templates, may select some of them, score rendered speech
 * and read the results the engine keeps from that pass. Word scoring is also tested by itself,
 * with hand-made alignments passed straight to ScoreWords so that every expected number can be
 * worked out on paper.
 */
#include "VbxEvalCOT/recognizer/scorer_engine.h"

#include <gtest/gtest.h>

#include "VbxEvalCOT/recognizer/tests/test_support.h"
#include "testing/scorer_models/scorer_models.h"

namespace recognizer {
namespace {

class ScorerEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scorer_models::WriteAppFolder(dir_.path()));
    ASSERT_TRUE(scorer_models::WriteText(dir_ / "dict.txt", scorer_models::DictionaryText()));
    ASSERT_EQ(0, engine_.InitEngine(dir_ / "zefhmms.dll", dir_ / "coteval"));
    // A second call on a running engine answers 2 instead of 0 and leaves it usable, as the
    // dictionary load after it shows.
    ASSERT_EQ(2, engine_.InitEngine(dir_ / "zefhmms.dll", dir_ / "coteval"));
    ASSERT_GT(engine_.LoadDictionary(dir_ / "dict.txt"), 40);
  }
  void TearDown() override { engine_.ReleaseEngine(); }

  float Score(const std::string& spoken) {
    // The samples need a buffer of their own because the engine takes a mutable pointer and may
    // rewrite them.
    std::vector<int16_t> x = scorer_models::RenderText(spoken);
    return engine_.RecognizeAndScore(x.data(), int(x.size()));
  }

  // Declared before the engine, so it is destroyed after it and the model files outlast their
  // user.
  recognizer_test::ScratchDir dir_;
  ScorerEngine engine_;
};

TEST_F(ScorerEngineTest, PicksTheTemplateSpokenAmongTheSelected) {
  for (const char* t : {"the cat is big", "hello world", "every morning the teacher is happy", "a red apple"}) {
    // An empty string means success. Templates are numbered from 0 in the order they are added.
    ASSERT_EQ("", engine_.AddTemplate(t));
  }
  EXPECT_EQ(45u, engine_.active_models().size());  // 44 speech phones and the background model
  const int selection[] = {3, 1, 2};
  engine_.SelectTemplates(selection, 3);
  const float good = Score("every morning the teacher is happy");
  EXPECT_EQ(2, engine_.best_template());
  EXPECT_GT(good, 85);
  // One result per word of the winning template, which has six; the other selected templates leave
  // none here.
  EXPECT_EQ(6u, engine_.word_results().size());
  EXPECT_FLOAT_EQ(1.0f, engine_.word_correct_ratio());
  EXPECT_FLOAT_EQ(1.0f, engine_.phone_good_ratio());
  EXPECT_FLOAT_EQ(good, engine_.templates()[2].score);

  EXPECT_GT(Score("hello world"), 85);
  EXPECT_EQ(1, engine_.best_template());

  // Template 3 now sits at position 0 of the selection, so the best_template check below proves
  // that the template's own index is reported, not its place in the selection.
  engine_.SelectTemplates(selection, 1);  // "a red apple" alone
  // None of these words is in the template. It is still named as the best one, with a low score,
  // because it is the only candidate.
  EXPECT_LT(Score("mountain river garden window"), 40);
  EXPECT_EQ(3, engine_.best_template());
  EXPECT_LT(engine_.word_correct_ratio(), 0.5f);
}

TEST_F(ScorerEngineTest, SilenceRemovalOnlyAbove16000Samples) {
  ASSERT_EQ("", engine_.AddTemplate("hello"));
  std::vector<int16_t> x = scorer_models::RenderText("hello");
  // The padding alone exceeds 16001 samples, so both lengths can be cut from x however long the
  // spoken word is.
  const std::vector<int16_t> pad = scorer_models::Silence(20000);
  x.insert(x.end(), pad.begin(), pad.end());
  for (int n : {16000, 16001}) {
    std::vector<int16_t> y(x.begin(), x.begin() + n);
    const std::vector<int16_t> before = y;
    engine_.RecognizeAndScore(y.data(), n);
    EXPECT_EQ(n == 16000, y == before) << n;  // removal rewrites the caller's samples
  }
  std::vector<int16_t> quiet = scorer_models::Silence(32000);
  EXPECT_EQ(0, engine_.RecognizeAndScore(quiet.data(), int(quiet.size())));
  EXPECT_TRUE(engine_.word_results().empty());
  EXPECT_EQ(0, engine_.RecognizeAndScore(x.data(), 1599));
  EXPECT_EQ(-1, engine_.best_template());
}

TEST_F(ScorerEngineTest, RecordingsBeyondTheFrameLimitScoreNothing) {
  ASSERT_EQ("", engine_.AddTemplate("hello"));
  // With a 400-sample window moved by 160, n samples give 1 + (n - 400) / 160 frames, so this
  // length yields kMaxFrames + 1.
  std::vector<int16_t> x(size_t(400 + 160 * kMaxFrames + 1));
  // A loud square wave with a period of 50 samples has no quiet stretch whose removal could bring
  // the recording back under the limit.
  for (size_t i = 0; i < x.size(); ++i) x[i] = i % 50 < 25 ? 8000 : -8000;
  EXPECT_EQ(0, engine_.RecognizeAndScore(x.data(), int(x.size())));
  EXPECT_TRUE(engine_.word_results().empty());
}

TEST_F(ScorerEngineTest, OutOfRangeSelectionScoresNothing) {
  ASSERT_EQ("", engine_.AddTemplate("hello"));
  // Index 0 exists and 5 does not. One bad index makes the whole pass score 0, although template 0
  // matches the speech.
  const int selection[] = {0, 5};
  engine_.SelectTemplates(selection, 2);
  EXPECT_EQ(0, Score("hello"));
}

// An alignment of phones (model, frames, share A of the way from frame average to maximum)
// with their word ids.
struct Span {
  int model;
  int frames;
  double share;
  int word;
};
// Every frame gets an average of -20 and a maximum of -10, so the emission lies at the wanted
// share between them: 0.9 gives -11. The frame counter runs on across spans, and the alignment is
// sized from the same spans beforehand.
Alignment MakeAlignment(const std::vector<Span>& spans) {
  int n = 0;
  for (const Span& s : spans) n += s.frames;
  Alignment a(n);
  int f = 0;
  for (const Span& s : spans) {
    for (int i = 0; i < s.frames; ++i, ++f) {
      a.word_id[f] = s.word;
      a.model[f] = s.model;
      a.state_code[f] = s.model * 10 + 3;
      a.frame_max[f] = -10;
      a.frame_average[f] = -20;
      a.emission[f] = -20 + 10 * s.share;
    }
  }
  return a;
}

TEST_F(ScorerEngineTest, WordScoring) {
  const int sil = engine_.models()->sil(), sp = engine_.models()->sp();
  Template two_words;
  two_words.word_count = 2;
  // The first value is the phone threshold, the second the word threshold. Of the shares 0.9, 0.3
  // and 0.7 below, two pass 0.6.
  engine_.SetThresholds(0.6f, 0.5f);
  // A pause ends the first word and is no phone; the second word's phone opens a new segment.
  Alignment a = MakeAlignment({{sil, 5, 0, -1}, {10, 4, 0.9, 0}, {11, 4, 0.3, 0}, {sp, 3, 0.1, 0},
                               {12, 6, 0.7, 1}, {sil, 4, 0, -1}});
  const float s = engine_.ScoreWords(a, two_words);
  ASSERT_EQ(2u, engine_.word_results().size());
  const WordResult& first = engine_.word_results()[0];
  EXPECT_EQ(2, first.phone_count);
  EXPECT_EQ(50, first.good_percent);  // 2 phones, 1 good: correct when its score passes
  // The mean of 0.9 and 0.3, which is above the word threshold of 0.5.
  EXPECT_NEAR(0.6, first.score, 1e-9);
  // The leading silence takes frames 0 to 4. The word then lasts 4 + 4 frames, and the three pause
  // frames are not part of it.
  EXPECT_EQ(5, first.first_frame);
  EXPECT_EQ(8, first.frame_count);
  EXPECT_EQ(1, engine_.word_results()[1].phone_count);
  EXPECT_FLOAT_EQ(1.0f, engine_.word_correct_ratio());
  EXPECT_FLOAT_EQ(2.0f / 3, engine_.phone_good_ratio());
  // 0.65 is the mean of the word scores 0.6 and 0.7. The other part takes the smaller of the phone
  // mean 0.633 and the good ratio 0.667, so the result is 0.26 + 0.38 = 0.64.
  EXPECT_FLOAT_EQ(0.4f * 0.65f + 0.6f * std::min(float((0.9 + 0.3 + 0.7) / 3), 2.0f / 3), s);

  // Every phone good but the word's mean not above the word threshold: not correct.
  engine_.SetThresholds(0.6f, 0.7f);
  Template one_word;
  one_word.word_count = 1;
  Alignment b = MakeAlignment({{10, 4, 0.65, 0}, {11, 4, 0.65, 0}, {sil, 3, 0, -1}});
  engine_.ScoreWords(b, one_word);  // appends to the pass's word results
  ASSERT_EQ(3u, engine_.word_results().size());
  EXPECT_EQ(100, engine_.word_results().back().good_percent);
  // The ratio covers the latest call alone: the two correct words from the first call are still in
  // the results but do not raise it.
  EXPECT_FLOAT_EQ(0.0f, engine_.word_correct_ratio());

  // Speech to the last frame ends the open word there; a word id change ends a word too.
  Alignment c = MakeAlignment({{10, 4, 0.9, 0}, {11, 4, 0.9, 1}});
  engine_.ScoreWords(c, two_words);
  ASSERT_EQ(5u, engine_.word_results().size());
  // Word 0 fills frames 0 to 3, so the word opened by the id change starts at frame 4.
  EXPECT_EQ(4, engine_.word_results().back().first_frame);

  // With no frames and a default template the score is 0 rather than a failed division, and no
  // word result is appended.
  Template none;
  EXPECT_EQ(0.0f, engine_.ScoreWords(Alignment(0), none));
  EXPECT_EQ(5u, engine_.word_results().size());
}

}  // namespace
}  // namespace recognizer
