// The English word evaluator over alignments built by hand: rejection, keys and details.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <memory>
#include <string>
#include <vector>

#include "post_fixture.h"
#include "prosody_fixture.h"
#include "snt_fixture.h"
#include "wtk_post.h"
#include "wtk_post_wrd.h"
#include "wtk_pps.h"
#include "testing/fixtures/files.h"
#include "testing/native_resources/stress_resources.h"

namespace {

using native_test::Sentence;
using native_test::Sil;

using native_test::Keys;
using native_test::Num;
using native_test::PostContext;
using native_test::PostKind;

// The word kind run over one sentence result.
struct WordRun : PostContext {
  // The base passes kind slot 0 and the key text to PostKind. kind is declared before loaded, so
  // it is already built when its load result is copied.
  explicit WordRun(const char* post_keys = "") : kind(0, post_keys), loaded(kind.loaded) {}
  // The returned tree belongs to parsed, so it can be read only while this WordRun lives. The
  // sentence stays the caller's, and null stands for a request without an alignment.
  const cJSON* Run(wtk_gop_snt* s) {
    align.snt = s;
    PostContext::Run(kind);
    return parsed.get();
  }
  PostKind kind;
  int loaded;
};

// One word of n phones, the first `unspoken` of them not spoken, at sentence score S.
struct Attempt {
  // The second word points at the member syl, so a copied Attempt would still refer to the
  // syllable of its source. Build it in place and keep it alive during the run. With syl_phones 0
  // the word gets no syllable list.
  Attempt(double S, int n, int unspoken, double syl_score = 0, int syl_phones = 0)
      : s({Sil(10), Word(n), Sil(10)}) {
    s.snt.score = S;
    // With n = 5 and unspoken = 2, phones 0 and 1 get valid 0 and phones 2 to 4 get 1, a share of
    // 0.4 not spoken.
    for (int k = 0; k < n; ++k) s.phones[1][k].valid = k >= unspoken;
    if (syl_phones) {
      // The cast only fits the field's type: the text is a string literal and must not be written
      // to.
      syl.text.data = const_cast<char*>("k_ae");
      syl.text.len = 4;
      syl.nphone = syl_phones;
      syl.score = syl_score;
      s.words[1].syls = &syl;
      s.words[1].nsyls = 1;
    }
  }
  static Sentence::W Word(int n) {
    Sentence::W w;
    w.text = "cat";
    // Phones alternate, so n = 3 gives k, ae, k, each 5 frames long.
    for (int k = 0; k < n; ++k) w.phones.push_back({k % 2 ? "ae" : "k", 5});
    return w;
  }
  Sentence s;
  wtk_gop_syl syl{};
};

// The rows sit on both sides of each limit. At 45, two of five phones unspoken reject the word to
// 0 while one of five leaves 15. A syllable prevents the rejection only with more than one phone
// and a score above 80.
TEST(WordEvaluator, RejectsLowScoredAttemptsMostlyNotSpoken) {
  struct Case {
    const char* name;
    double S;
    int phones, unspoken;
    double syl_score;
    int syl_phones;
    double pron;
  } cases[] = {
      {"three phones, two unspoken", 45, 3, 2, 0, 0, 0},
      {"three phones, one unspoken", 45, 3, 1, 0, 0, 15},
      {"five phones, two unspoken (0.4)", 45, 5, 2, 0, 0, 0},
      {"five phones, one unspoken", 45, 5, 1, 0, 0, 15},
      {"two-phone syllable at 85 keeps it", 45, 3, 3, 85, 2, 15},
      {"a syllable at 80 does not", 45, 3, 3, 80, 2, 0},
      {"a one-phone syllable does not", 45, 3, 3, 90, 1, 0},
      {"at 60 nothing is rejected", 60, 3, 3, 0, 0, 60},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Attempt a(c.S, c.phones, c.unspoken, c.syl_score, c.syl_phones);
    // The rule is called directly first, then reached through the evaluator on the same sentence,
    // so both ways must agree on the value.
    EXPECT_FLOAT_EQ(wtk_post_wrd_reject(&a.s.snt), c.pron);
    WordRun run;
    ASSERT_EQ(run.loaded, 0);
    const cJSON* j = run.Run(&a.s.snt);
    ASSERT_EQ(run.rc, 0);
    EXPECT_EQ(Num(j, "pron"), c.pron);
    EXPECT_EQ(Num(j, "overall"), c.pron);
  }
}

TEST(WordEvaluator, KeysAndDetailsInOrder) {
  Sentence s({Sil(10),
              {"hello", {{"hh", 10}, {"ax", 10}, {"sp", 5}}, WTK_GOP_NORM, 0, 0, 72.4},
              {"_fil_", {{"fil", 10}}, WTK_GOP_NORM, WTK_GOP_WRD_FIL},
              {"world", {{"w", 10}, {"er", 10}}, WTK_GOP_DEL, 0, 0, 0},
              Sil(10)});
  // Sentence and phone scores are set by hand here, on the scale of 100 that rateScale and rank
  // are applied to later.
  s.snt.score = 80;
  s.snt.forced_out = 1;
  s.phones[1][0].gop_score = 90;
  s.phones[1][1].gop_score = 55.5;
  WordRun run;
  run.Reference("Hello, world!");
  // With symbol on, the words are reported as the reference writes them, so the aligned "hello"
  // comes back as "Hello," with its capital and comma.
  run.param.symbol = 1;
  run.param.rateScale = 1.1f;
  run.param.rank = 10;
  const cJSON* j = run.Run(&s.snt);
  ASSERT_EQ(run.rc, 0);
  EXPECT_EQ(Keys(j), (std::vector<std::string>{"forceout", "rank", "precision", "pron", "overall", "details"}));
  EXPECT_EQ(Num(j, "forceout"), 1);
  EXPECT_EQ(Num(j, "pron"), 9);  // 80 x 1.1 = 88, to rank 10
  const cJSON* d = cJSON_GetObjectItemCaseSensitive(j, "details");
  // Three words are aligned between the silences, but the filler gets no entry. The deleted
  // "world" keeps one, so the reader still sees what was left out.
  ASSERT_EQ(cJSON_GetArraySize(d), 2);
  const cJSON* hello = cJSON_GetArrayItem(d, 0);
  EXPECT_EQ(Keys(hello), (std::vector<std::string>{"char", "score", "start", "end", "dur", "phone"}));
  EXPECT_STREQ(cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(hello, "char")), "Hello,");
  EXPECT_EQ(Num(hello, "score"), 8);  // 72.4 x 1.1 = 79.6, to rank 10: 7.96 rounded up
  // The 10 frames of leading silence at 10 ms each put the start at 100. Two phones of 10 frames
  // then end at 300, where counting the "sp" would give 350.
  EXPECT_EQ(Num(hello, "start"), 100);
  EXPECT_EQ(Num(hello, "end"), 300);  // the trailing "sp" is not the end
  EXPECT_EQ(Num(hello, "dur"), 200);
  const cJSON* ph = cJSON_GetObjectItemCaseSensitive(hello, "phone");
  // The "sp" is left out of the word's end but still listed among its phones.
  ASSERT_EQ(cJSON_GetArraySize(ph), 3);
  const cJSON* world = cJSON_GetArrayItem(d, 1);
  EXPECT_STREQ(cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(world, "char")), "world!");
  EXPECT_EQ(Num(world, "dp_type"), 1);
}

// A missing alignment is a result and not a failure: rc stays 0 and the usual keys are written
// with zero scores, with forceout 4 telling the case apart.
TEST(WordEvaluator, WithoutAlignment) {
  WordRun run;
  const cJSON* j = run.Run(nullptr);
  ASSERT_EQ(run.rc, 0);
  EXPECT_EQ(Keys(j), (std::vector<std::string>{"forceout", "rank", "precision", "pron", "overall", "details"}));
  EXPECT_EQ(Num(j, "forceout"), 4);
  EXPECT_EQ(Num(j, "overall"), 0);
}

// Word stress with a model trained on the synthetic prosody: a low word, then three high
// syllables of which one keeps the mark; a word without a pronunciation switches it off.
TEST(WordEvaluator, StressStepMarksOneSyllablePerWord) {
  vbx_fixtures::TempDir dir{"wrd_stress"};
  const std::string model = dir / "model", dur = dir / "dur";
  ASSERT_TRUE(vbx_fixtures::WriteFile(
      model, native_resources::TrainSvm(dir.path(), native_resources::StressTrainingRows(true, 160, 5))));
  // These are the durations for the five distinct phones of the two words.
  ASSERT_TRUE(vbx_fixtures::WriteFile(dur, "b 10\nax 10\nn 10\naa 10\ndh 10\n"));
  const std::string keys = "use_stress=1;stress={svm_fn=" + model + ";phn_dur_fn=" + dur + ";};";
  native_test::Prons prons;
  ASSERT_TRUE(prons.Add("the", "dh ax"));
  ASSERT_TRUE(prons.Add("banana", "b ax - 'n aa - n ax"));
  native_test::Pitch pitch;
  // One stretch of 20 frames goes to each syllable: "the" at 60, then the three of "banana" at
  // 260, 300 and 280. They match the aligned phones, two of 10 frames per syllable.
  pitch.Set(native_test::Runs({{20, 60}, {20, 260}, {20, 300}, {20, 280}}));
  for (bool known : {true, false}) {
    SCOPED_TRACE(known ? "known words" : "an unknown word");
    WordRun run(keys.c_str());
    ASSERT_EQ(run.loaded, 0);
    run.Reference(known ? "the banana" : "the bananas");
    run.param.f0 = pitch.f0;
    run.ref.prons = prons.table;
    // There is no leading silence, so the first phone starts at frame 0 together with the pitch
    // track.
    Sentence s({{"the", {{"dh", 10}, {"ax", 10}}},
                {known ? "banana" : "bananas", {{"b", 10}, {"ax", 10}, {"n", 10}, {"aa", 10}, {"n", 10}, {"ax", 10}}}});
    s.snt.score = 80;
    const cJSON* j = run.Run(&s.snt);
    // Cleared ahead of the assertions, because a failing ASSERT leaves the test at once and the
    // context would still hold the table.
    run.ref.prons = nullptr;  // the fixture's own
    ASSERT_EQ(run.rc, 0);
    const cJSON* d = cJSON_GetObjectItemCaseSensitive(j, "details");
    ASSERT_EQ(cJSON_GetArraySize(d), 2);
    const cJSON* the = cJSON_GetObjectItemCaseSensitive(cJSON_GetArrayItem(d, 0), "stress");
    const cJSON* banana = cJSON_GetObjectItemCaseSensitive(cJSON_GetArrayItem(d, 1), "stress");
    // "bananas" is not in the table, and that takes the stress list from "the" as well, although
    // its pronunciation is known.
    if (!known) {
      EXPECT_EQ(the, nullptr);
      EXPECT_EQ(banana, nullptr);
      continue;
    }
    EXPECT_EQ(Keys(cJSON_GetArrayItem(d, 1)).back(), "stress");
    ASSERT_EQ(cJSON_GetArraySize(the), 1);
    EXPECT_EQ(Num(cJSON_GetArrayItem(the, 0), "score"), 0);
    ASSERT_EQ(cJSON_GetArraySize(banana), 3);
    // Which syllable wins is left to the model. The sum only requires that the three scores add up
    // to one mark.
    int marked = 0;
    for (int k = 0; k < 3; ++k) {
      const cJSON* syl = cJSON_GetArrayItem(banana, k);
      EXPECT_EQ(Keys(syl), (std::vector<std::string>{"char", "ref", "score"}));
      // ref comes from the pronunciation, not from the pitch: the stress sign stands before "n
      // aa", the syllable at index 1.
      EXPECT_EQ(Num(syl, "ref"), k == 1 ? 1 : 0);
      marked += static_cast<int>(Num(syl, "score"));
    }
    EXPECT_EQ(marked, 1);
  }
  WordRun off("use_stress=2;");  // switches are on only for 1
  EXPECT_EQ(off.loaded, 0);
  // The -1 makes a missing record fail the comparison instead of being dereferenced.
  EXPECT_EQ(off.kind.cfg.rec ? static_cast<wtk_post_wrd_cfg*>(off.kind.cfg.rec)->use_stress : -1, 0);
}

// Syllables and letter errors: the syllable step's failure ends process without keys; the lists a
// word carries are reported with syldet; letter positions and error flags with phdet.
TEST(WordEvaluator, SyllableAndLetterErrorSteps) {
  // One word with both phones spoken and one syllable at 85, shared by all the runs below.
  Attempt a(80, 2, 0, 85, 2);
  {
    WordRun run("use_syllable=1;");
    ASSERT_EQ(run.loaded, 0);
    run.param.syldet = 1;  // no pronunciation table: the word is unknown
    const cJSON* j = run.Run(&a.s.snt);
    EXPECT_EQ(run.rc, -1);
    EXPECT_EQ(Keys(j), std::vector<std::string>{});
  }
  // use_syllable stays off here, so the list comes from the alignment itself and syldet alone
  // decides whether it is written.
  for (int syldet : {0, 1}) {
    WordRun run;
    run.param.syldet = syldet;
    const cJSON* j = run.Run(&a.s.snt);
    ASSERT_EQ(run.rc, 0);
    const cJSON* w = cJSON_GetArrayItem(cJSON_GetObjectItemCaseSensitive(j, "details"), 0);
    const cJSON* syl = cJSON_GetObjectItemCaseSensitive(w, "syllable");
    if (!syldet) {
      EXPECT_EQ(syl, nullptr);
      continue;
    }
    ASSERT_EQ(cJSON_GetArraySize(syl), 1);
    EXPECT_EQ(Keys(cJSON_GetArrayItem(syl, 0)), (std::vector<std::string>{"char", "score"}));
    EXPECT_STREQ(cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(cJSON_GetArrayItem(syl, 0), "char")), "k_ae");
    EXPECT_EQ(Num(cJSON_GetArrayItem(syl, 0), "score"), 85);
  }
  WordRun run("use_errdet=1;");
  ASSERT_EQ(run.loaded, 0);
  run.param.phdet = 1;
  const cJSON* j = run.Run(&a.s.snt);
  ASSERT_EQ(run.rc, 0);
  const cJSON* w = cJSON_GetArrayItem(cJSON_GetObjectItemCaseSensitive(j, "details"), 0);
  // The letter position and the error flag stand between the phone's name and its score.
  EXPECT_EQ(Keys(cJSON_GetArrayItem(cJSON_GetObjectItemCaseSensitive(w, "phone"), 0)),
            (std::vector<std::string>{"char", "phid", "pherr", "score"}));
}

}  // namespace
