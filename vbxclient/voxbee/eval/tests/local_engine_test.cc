/*
 * Runs the local scoring engine on a generated model and synthetic speech, so that scores can be
 * checked without real recordings. A scoring test writes a sentence file into a shared scratch
 * folder, loads it, sets thresholds, renders speech, trims it, evaluates it, then reads the
 * outcome through the engine's getters or directly from State(). That state is global to the
 * process, so the order init, load, thresholds, evaluate, release matters, and tests that fill
 * word_results by hand depend on it too. Trimming and word scoring are also called directly with
 * hand-built input whose result can be computed on paper. The last tests cover two threads sharing
 * the engine and a folder name in GBK bytes.
 */
#include "vbxclient/voxbee/eval/localengine/local_engine.h"

#include <gtest/gtest.h>

#include <thread>

#include "VbxEvalCOT/recognizer/tests/test_support.h"
#include "platform/codepage/codepage.h"
#include "testing/scorer_models/scorer_models.h"
#include "vbxclient/voxbee/eval/localengine/local_engine_recognizer.h"
#include "vbxclient/voxbee/eval/localengine/scoring_lock.h"

namespace {

using localengine::State;

// Building the model is shared by the suite, while starting the engine is done per test. A test
// therefore begins with a ready engine but may find files that an earlier test left in the scratch
// folder.
class LocalEngineTest : public ::testing::Test {
 protected:
  // The model bytes stay in memory after zefhmms.dll is written because the helpers take phone
  // indices from the same model, and one test writes a second copy elsewhere.
  static void SetUpTestSuite() {
    dir_ = new recognizer_test::ScratchDir;
    model_ = new scorer_models::ModelFile(scorer_models::BuildModelFile());
    ASSERT_TRUE(scorer_models::WriteFile(*dir_ / "zefhmms.dll", model_->bytes));
  }
  static void TearDownTestSuite() {
    delete model_;
    delete dir_;
  }
  // A failed ASSERT here keeps the test body from running on an engine that is not ready. It also
  // relies on the previous TearDown, since init on a started engine returns 2 instead of
  // kZeFEReady.
  void SetUp() override { ASSERT_EQ(kZeFEReady, ZeFESpeechEval_init(Path("zefhmms.dll").c_str(), "")); }
  void TearDown() override { ZeFESpeechEval_release(); }

  static std::string Path(const std::string& name) { return *dir_ / name; }

  // A ZEFSFORM file of the sentences with the dictionary entries of their words.
  std::string Zefsform(const std::vector<std::vector<std::string>>& sentences) {
    // Words are gathered across all sentences with repeats left in; the dictionary is built from
    // this flat list.
    std::vector<std::string> words;
    for (const auto& s : sentences) words.insert(words.end(), s.begin(), s.end());
    const std::string path = Path("sents.zef");
    // The file is written with the key held in State(), the same state the engine works from, so
    // the helper has to be called while that key is in place.
    EXPECT_TRUE(scorer_models::WriteFile(
        path, scorer_models::ZefsformFile(sentences, scorer_models::ZefsDictionary(*model_, words), State().key)));
    return path;
  }
  // Builds one record per sentence: the joined text, its words, the number 1 for each word, and
  // the phone sequence from the model. The name parameter lets a test keep its file apart from the
  // default sents.dat.
  std::string TextForm(const std::vector<std::vector<std::string>>& sentences, const std::string& name = "sents.dat") {
    std::vector<scorer_models::TextFormSentence> records;
    for (const auto& s : sentences) {
      std::string line;
      // The blank goes before each word but the first, so the line has no trailing blank. The
      // getter later returns "a red apple" exactly.
      for (const auto& w : s) line += (line.empty() ? "" : " ") + w;
      records.push_back({line, s, std::vector<int>(s.size(), 1), scorer_models::PhoneSequence(*model_, s)});
    }
    const std::string path = Path(name);
    EXPECT_TRUE(scorer_models::WriteFile(path, scorer_models::TextFormFile(records, State().key)));
    return path;
  }
  float Evaluate(const std::string& spoken, int index) {
    std::vector<int16_t> x = scorer_models::RenderText(spoken);
    // Trimming works inside x and returns the new length, so evaluate must get n rather than
    // x.size(); samples after n are no longer part of the span.
    const int n = ZeFESpeechEval_trim(x.data(), int(x.size()));
    return ZeFESpeechEval_evaluate(x.data(), n, index);
  }

  static recognizer_test::ScratchDir* dir_;
  static scorer_models::ModelFile* model_;
};
recognizer_test::ScratchDir* LocalEngineTest::dir_ = nullptr;
scorer_models::ModelFile* LocalEngineTest::model_ = nullptr;

TEST_F(LocalEngineTest, InitReleaseCycle) {
  // SetUp has already started the engine, so a second init without a release answers 2.
  EXPECT_EQ(2, ZeFESpeechEval_init(Path("zefhmms.dll").c_str(), ""));
  ZeFESpeechEval_release();
  // A second release in a row must be harmless, because TearDown also releases after tests that
  // did so themselves.
  ZeFESpeechEval_release();
  // A missing model answers 1 yet leaves the engine needing a release: the next init gives 2 even
  // though its path is right.
  EXPECT_EQ(1, ZeFESpeechEval_init(Path("missing.dll").c_str(), ""));
  EXPECT_EQ(2, ZeFESpeechEval_init(Path("zefhmms.dll").c_str(), ""));  // half started until release
  ZeFESpeechEval_release();
  EXPECT_EQ(kZeFEReady, ZeFESpeechEval_init(Path("zefhmms.dll").c_str(), ""));
  EXPECT_EQ(44u + 1u, State().phone_list.size());
}

TEST_F(LocalEngineTest, ScoresZefsformSentences) {
  ASSERT_EQ(2, ZeFESpeechEval_loadSents(Zefsform({{"the", "cat", "is", "big"}, {"hello"}}).c_str()));
  // In this format the text carries a blank after the last word too, unlike the text form, where
  // the stored line comes back unchanged.
  EXPECT_STREQ("the cat is big ", ZeFESpeechEval_getSentText(0));
  EXPECT_EQ(4, ZeFESpeechEval_getSentWordCount(0));
  // Two sentences are loaded, so index 2 is one past the end. The getters answer an empty string
  // or 0 for a bad index, negative ones included.
  EXPECT_STREQ("", ZeFESpeechEval_getSentText(2));
  EXPECT_EQ(0, ZeFESpeechEval_getSentWordCount(-1));
  ZeFESpeechEval_setThresholds(0.6f, 0.6f);
  const float good = Evaluate("the cat is big", 0);
  EXPECT_GT(good, 85);
  EXPECT_FLOAT_EQ(1.0f, ZeFESpeechEval_getWordCorrectRate());
  EXPECT_EQ(0, ZeFESpeechEval_getWordState(0));
  // Word indices follow the sentence: "the" has two phones and "cat" three. Index 4 is past the
  // four words and gives 0.
  EXPECT_EQ(2, ZeFESpeechEval_getWordPhoneCount(0));
  EXPECT_EQ(3, ZeFESpeechEval_getWordPhoneCount(1));
  EXPECT_GT(ZeFESpeechEval_getWordScore(1), 0.8f);
  EXPECT_EQ(0, ZeFESpeechEval_getWordPhoneCount(4));
  // The returned score is also stored in the sentence's own entry, so the two must agree.
  EXPECT_FLOAT_EQ(good, State().sentences[0].score);

  EXPECT_LT(Evaluate("mountain river garden window", 0), 50);
  EXPECT_LE(ZeFESpeechEval_getWordCorrectRate(), 0.5f);

  // Outside the table, or too short: nothing is recognised.
  EXPECT_EQ(0, Evaluate("hello", 2));
  EXPECT_EQ(0, Evaluate("hello", -1));
  EXPECT_TRUE(State().word_results.empty());
  std::vector<int16_t> x = scorer_models::RenderText("hello");
  // With 1599 samples the recording is one short of the 1600 that trimming accepts as its minimum.
  EXPECT_EQ(0, ZeFESpeechEval_evaluate(x.data(), 1599, 1));
  EXPECT_TRUE(State().word_results.empty());
  // The refused call still moved current_sentence to 1, so that field tells which sentence was
  // asked for, not that it was scored.
  EXPECT_EQ(1, State().current_sentence);

  // The length is 160 samples for each of kMaxFrames frames, plus 400, plus one, which puts it
  // past the frame limit. Such a recording scores 0 as a whole; it is not cut to the limit and
  // scored in part.
  std::vector<int16_t> endless(size_t(400 + 160 * recognizer::kMaxFrames + 1));
  // A loud square wave with a period of 50 samples, so the refusal cannot be put down to silence.
  for (size_t i = 0; i < endless.size(); ++i) endless[i] = i % 50 < 25 ? 8000 : -8000;
  EXPECT_EQ(0, ZeFESpeechEval_evaluate(endless.data(), int(endless.size()), 1));
  EXPECT_TRUE(State().word_results.empty());

  ZeFESpeechEval_clearSents();
  EXPECT_STREQ("", ZeFESpeechEval_getSentText(0));
  // Clearing drops the sentences but keeps the dictionary that was loaded with them.
  EXPECT_FALSE(State().dictionary.empty());
}

TEST_F(LocalEngineTest, ScoresTextFormSentences) {
  ASSERT_EQ(2, ZeFESpeechEval_loadSents(TextForm({{"every", "morning", "the", "teacher", "is", "happy"},
                                                   {"a", "red", "apple"}})
                                            .c_str()));
  EXPECT_STREQ("a red apple", ZeFESpeechEval_getSentText(1));
  ZeFESpeechEval_setThresholds(0.6f, 0.6f);
  EXPECT_GT(Evaluate("every morning the teacher is happy", 0), 85);
  EXPECT_EQ(6u, State().word_results.size());
  EXPECT_GT(Evaluate("a red apple", 1), 85);
  EXPECT_LT(Evaluate("little children sing", 1), 50);
  // A failed load answers 1, the same number a file with one sentence gives in other tests. The
  // empty text at index 0 is what shows that the earlier set is gone and nothing replaced it.
  EXPECT_EQ(1, ZeFESpeechEval_loadSents(Path("missing.dat").c_str()));
  EXPECT_STREQ("", ZeFESpeechEval_getSentText(0));
  EXPECT_EQ(0, Evaluate("a red apple", 0));
}

TEST_F(LocalEngineTest, PackageModelIndicesOutsideTheSetScoreNothing) {
  // The phone index 999999 lies far outside the model set. Loading accepts the record, and the bad
  // index shows only at evaluation, as a score of 0.
  scorer_models::TextFormSentence bad{"hello", {"hello"}, {1}, {model_->sil, 999999, model_->sil}};
  ASSERT_TRUE(scorer_models::WriteFile(Path("bad.dat"), scorer_models::TextFormFile({bad}, State().key)));
  ASSERT_EQ(1, ZeFESpeechEval_loadSents(Path("bad.dat").c_str()));
  EXPECT_EQ(0, Evaluate("hello", 0));
}

TEST_F(LocalEngineTest, WordStates) {
  ZeFESpeechEval_setThresholds(0.6f, 0.65f);
  struct Case {
    double score;
    int percent;
    int phones;
    int state;
    int good;
  } cases[] = {
      {0.7, 60, 5, 0, 3}, {0.7, 50, 4, 50, 2}, {0.7, 20, 4, 255, 0}, {0.7, 20, 2, 20, 0}, {0.5, 67, 3, 67, 2},
  };
  for (const Case& c : cases) {
    State().word_results = {{0, 10, c.score, c.percent, c.phones}};
    EXPECT_EQ(c.state, ZeFESpeechEval_getWordState(0)) << c.percent;
    EXPECT_EQ(c.good, ZeFESpeechEval_getWordGoodPhoneCount(0)) << c.percent;
    EXPECT_FLOAT_EQ(float(c.score), ZeFESpeechEval_getWordScore(0));
    // A word index past the results also answers 0, the value of a correct word, so callers must
    // check the index themselves.
    EXPECT_EQ(0, ZeFESpeechEval_getWordState(1));
  }
}

TEST(TrimToVoicedSpanTest, Cases) {
  std::vector<int16_t> x(1600, 500);
  EXPECT_EQ(0, localengine::TrimToVoicedSpan(x.data(), 1599));
  EXPECT_EQ(1600, localengine::TrimToVoicedSpan(x.data(), 1600));

  // Near-silence, then speech from sample 16000 on.
  std::vector<int16_t> wave = scorer_models::Silence(16000);
  scorer_models::VoiceOptions steady;
  // One vowel held for 200 frames without gaps or edges gives speech that is loud from its first
  // sample, which puts the onset exactly at 16000.
  steady.phone_frames = 200;
  steady.gap_frames = steady.edge_frames = 0;
  const std::vector<int16_t> speech = scorer_models::RenderPhones({{"aa"}}, steady);
  wave.insert(wave.end(), speech.begin(), speech.end());
  // The span starts 4000 samples before the onset at 16000, so a soft beginning of the first word
  // is kept.
  const std::vector<int16_t> expected(wave.begin() + 12000, wave.end());
  const int n = localengine::TrimToVoicedSpan(wave.data(), int(wave.size()));
  ASSERT_EQ(int(expected.size()), n);  // the tail stays: no loud block came while a run was open
  // The kept samples have been moved to the front of the buffer; a caller goes on with the same
  // pointer and the returned length.
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), wave.begin()));

  // A further loud block while the run is open ends the span four blocks after it.
  std::vector<int16_t> two = scorer_models::Silence(16000);
  two.insert(two.end(), speech.begin(), speech.begin() + 2000);
  std::vector<int16_t> louder = speech;
  // The product is an int and is clamped before the cast; 20000 * 3 would otherwise wrap around in
  // 16 bits instead of stopping at 32767.
  for (auto& s : louder) s = int16_t(std::clamp(s * 3, -32767, 32767));
  two.insert(two.end(), louder.begin(), louder.begin() + 4000);
  const std::vector<int16_t> tail = scorer_models::Silence(40000);
  two.insert(two.end(), tail.begin(), tail.end());
  const int m = localengine::TrimToVoicedSpan(two.data(), int(two.size()));
  // The buffer holds 16000 + 2000 + 4000 + 40000 = 62000 samples, so the result must be below
  // 30000: the 12000 at the front and at least half of the silent tail are gone. The lower bound
  // is the 6000 samples of speech.
  EXPECT_LT(m, int(two.size()) - 12000 - 20000);
  EXPECT_GT(m, 6000);
}

// An alignment of phones (model, frames, share of the way from frame average to maximum).
recognizer::Alignment Align(std::initializer_list<std::tuple<int, int, double, int>> spans) {
  // The frames are summed first because the Alignment is created with its final length and then
  // filled by index.
  int n = 0;
  for (auto& s : spans) n += std::get<1>(s);
  recognizer::Alignment a(n);
  int f = 0;
  for (auto [model, frames, share, word] : spans) {
    for (int i = 0; i < frames; ++i, ++f) {
      a.word_id[f] = word;
      // The model index sits above the last decimal digit, so dividing the code by 10 gives it
      // back.
      a.state_code[f] = model * 10 + 2;
      a.frame_max[f] = 0;
      a.frame_average[f] = -10;
      // With the average at -10 and the maximum at 0, the emission lies at the given share between
      // them: 0.9 gives -1, and (-1 + 10) / 10 is 0.9 again.
      a.emission[f] = -10 + 10 * share;
    }
  }
  return a;
}

TEST_F(LocalEngineTest, ClientWordScoring) {
  const int sil = model_->sil, sp = model_->sp;
  const int vowel = model_->Model("aa"), consonant = model_->Model("k"), other = model_->Model("t");
  ZeFESpeechEval_setThresholds(0.6f, 0.5f);
  ZefSentence one;
  one.wordCount = 1;

  // A vowel of three frames is never good; a consonant of one frame can be.
  localengine::ScoreWords(Align({{sil, 3, 0, -1}, {vowel, 3, 0.9, 0}, {consonant, 1, 0.9, 0}, {sil, 3, 0, -1}}), one);
  ASSERT_EQ(1u, State().word_results.size());
  // One good phone of two gives (100 * 1 + 1) / 2 = 50 in integer division. The added 1 lifts two
  // of three from 66 to 67.
  EXPECT_EQ((100 + 1) / 2, State().word_results[0].goodPhonePercent);
  EXPECT_EQ(2, State().word_results[0].phoneCount);
  EXPECT_FLOAT_EQ(0.5f, State().good_phone_rate);
  EXPECT_FLOAT_EQ(1.0f, State().word_correct_rate);  // 50 percent and score above 0.5

  // No good phone: percent (0 + 1) / 2 = 0.
  State().word_results.clear();
  localengine::ScoreWords(Align({{vowel, 4, 0.3, 0}, {consonant, 2, 0.3, 0}, {sp, 3, 0, 0}}), one);
  EXPECT_EQ(0, State().word_results[0].goodPhonePercent);

  // Ending in speech: the last phone counts for the sentence without the vowel rule and into
  // its word's score and phone count only.
  State().word_results.clear();
  const float s = localengine::ScoreWords(Align({{consonant, 4, 0.9, 0}, {vowel, 2, 0.7, 0}}), one);
  ASSERT_EQ(1u, State().word_results.size());
  const ZefWordResult& w = State().word_results[0];
  EXPECT_EQ(2, w.phoneCount);
  EXPECT_EQ((100 + 1) / 2, w.goodPhonePercent);
  EXPECT_EQ(0, w.startFrame);
  EXPECT_EQ(6, w.frameCount);
  // The word score is weighted by frames: (3.6 + 1.4) / 6 = 0.833. The short vowel thus counts
  // here although it is missing from the good percent.
  EXPECT_NEAR((0.9 * 4 + 0.7 * 2) / 6, w.score, 1e-6);
  EXPECT_FLOAT_EQ(1.0f, State().good_phone_rate);
  // One word: its mean (0.833) is above the phone mean (0.8) and takes its place.
  EXPECT_NEAR((1.0 + (0.9 * 4 + 0.7 * 2) / 6) / 2, s, 1e-6);

  // More than four words mix in the word correct rate; four do not.
  for (int words : {4, 5}) {
    ZefSentence many;
    many.wordCount = words;
    State().word_results.clear();
    const float v = localengine::ScoreWords(
        Align({{consonant, 4, 0.9, 0}, {sp, 3, 0, 0}, {other, 4, 0.9, 1}, {sp, 3, 0, 1}}), many);
    const float base = (1.0f + 0.9f) / 2;
    EXPECT_NEAR(words > 4 ? (base + 2.0f / words) / 2 : base, v, 1e-5) << words;
  }
  ZefSentence none;
  // No frames and no words give exactly 0, not the NaN of a division by zero.
  EXPECT_EQ(0.0f, localengine::ScoreWords(recognizer::Alignment(0), none));
}

// Two threads each run whole sequences under the scoring lock, one on the local engine and
// one through the scorer library, and every result is the one a lone run gives.
TEST_F(LocalEngineTest, ScoringLockSerialisesWholeSequences) {
  // All files are written before the threads start, since the helper reads State() without holding
  // the lock.
  const std::string sentences = TextForm({{"hello", "world"}, {"the", "cat", "is", "big"}}, "lock.dat");
  ASSERT_TRUE(scorer_models::WriteAppFolder(Path("app")));
  ASSERT_TRUE(scorer_models::WriteText(Path("dict.txt"), scorer_models::DictionaryText()));
  std::vector<int16_t> hello = scorer_models::RenderText("hello world");
  const std::vector<int16_t> cat = scorer_models::RenderText("the cat is big");
  // Both threads only count failures; the one assertion on the total comes after the joins.
  std::atomic<int> failures{0};
  std::thread engine([&] {
    for (int i = 0; i < 6; ++i) {
      // The lock is held for the whole iteration because sentences, thresholds and word results
      // are shared state between the calls. Leaving the scope lets the other thread in.
      localengine::ScoringLock lock;
      if (ZeFESpeechEval_loadSents(sentences.c_str()) != 2) ++failures;
      ZeFESpeechEval_setThresholds(0.6f, 0.6f);
      // Trimming alters its buffer, so each round works on a copy. Odd rounds speak sentence 0 and
      // even rounds sentence 1.
      std::vector<int16_t> x = i % 2 ? hello : cat;
      const int n = ZeFESpeechEval_trim(x.data(), int(x.size()));
      if (ZeFESpeechEval_evaluate(x.data(), n, i % 2 ? 0 : 1) < 85) ++failures;
      if (int(State().word_results.size()) != ZeFESpeechEval_getSentWordCount(i % 2 ? 0 : 1)) ++failures;
      ZeFESpeechEval_clearSents();
    }
  });
  std::thread exam([&] {
    for (int i = 0; i < 6; ++i) {
      // This thread takes no ScoringLock of its own around the call, unlike the engine thread.
      std::vector<int16_t> x = cat;
      char result[4096] = {};
      char error[4096] = {};
      if (!localengine::ScoreExamPart(VBX_EVAL_COT_PART_A, x.data(), int(x.size()), 1.0f, {"the cat is big"},
                                      Path("dict.txt"), Path("app") + "/zefhmms.dll", Path("app") + "/coteval",
                                      result, error) ||
          codepage::AnsiToUtf8(result) != "语音语调得分: 12.0 信息得分: 8.0 总分: 20.0") {
        ++failures;
      }
    }
  });
  engine.join();
  exam.join();
  EXPECT_EQ(0, failures.load());
}

// Model, cache folder and sentences under "学生乗" (the last trail byte 0x5C): GBK paths in, UTF-8 on disk.
TEST_F(LocalEngineTest, NonAsciiApplicationFolder) {
  const std::string utf8 = "\xE5\xAD\xA6\xE7\x94\x9F\xE4\xB9\x97";
  // The same folder name in GBK. Its final byte equals a backslash, so code that splits the path
  // byte by byte would cut the last character in half.
  const std::string gbk = dir_->path() + "\\\xD1\xA7\xC9\xFA\x81\x5C";
  std::filesystem::create_directories(Path(utf8));
  ASSERT_TRUE(scorer_models::WriteFile(Path(utf8 + "/zefhmms.dll"), model_->bytes));
  TextForm({{"a", "red", "apple"}}, utf8 + "/sents.dat");
  // The engine from SetUp must go first, as init on a running engine answers 2 and would not take
  // the new paths.
  ZeFESpeechEval_release();
  ASSERT_EQ(kZeFEReady, ZeFESpeechEval_init((gbk + "\\zefhmms.dll").c_str(), gbk.c_str()));
  ASSERT_EQ(1, ZeFESpeechEval_loadSents((gbk + "\\sents.dat").c_str()));
  EXPECT_GT(Evaluate("a red apple", 0), 85);
}

}  // namespace
