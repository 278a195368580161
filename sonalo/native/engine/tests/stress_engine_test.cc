// The stress and syllable steps in engines of generated English sets: the tone voice read, its
// pitch tracks scored by the generated models, the results consistent with their own marks.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <string>
#include <vector>

#include "sonalo/native/engine/tests/set_engine_fixture.h"
#include "testing/fixtures/files.h"
#include "testing/native_resources/english_resources.h"
#include "testing/native_resources/post_resources.h"
#include "testing/native_resources/stress_resources.h"

namespace {

namespace nr = native_resources;
using native_test::Json;

// An engine of a generated set with the generated stress section in its evaluator's section.
struct StressEngine : native_test::SetEngine {
  // Builds in order: the stress files and their section, the post section that embeds it, then the
  // set on disk, whose cfg Open reads. Word engines also get a syllable section. The ASSERT macros
  // can't be used in a constructor, so each test checks engine for null before going on.
  StressEngine(const std::string& type, bool word, const std::vector<std::string>& words,
               const std::vector<std::pair<std::string, std::string>>& extra_words = {}) {
    nr::StressSpec spec;
    spec.word = word;
    spec.syllable = word;
    spec.phones = nr::EnglishPhones();
    const nr::PostExtra stress = nr::StressResources(root.path(), spec);
    EXPECT_FALSE(stress.section.empty());
    nr::EnglishOptions options;
    options.use_post = true;
    options.post = "post={" + nr::FluencySection({"./post/fluency.txt", 8}) + nr::ScoreSection({}) + stress.section + "};\n";
    options.items = stress.items;
    // The path must be the one given to FluencySection above, or the section would name a file
    // that the set does not hold.
    options.items.emplace_back("./post/fluency.txt", nr::FluencyModel(nr::EnglishPhones(), 10, 3));
    options.extra_words = extra_words;
    Open(nr::WriteEnglishSet(root.path(), type, words, options).cfg);
  }
  vbx_fixtures::TempDir root{"stress_engine"};
};

// Gives -1 for a missing or non-numeric field. Marks are 0 or 1, so an absent stress mark fails
// the range check or counts as a mismatch instead of passing as 0.
double Num(const cJSON* o, const char* key) {
  const cJSON* v = cJSON_GetObjectItemCaseSensitive(o, key);
  return cJSON_IsNumber(v) ? v->valuedouble : -1;
}

// The generated models decide which words come out stressed, so no fixed marks are expected: the
// totals are recomputed from the marks of the words.
TEST(StressEngine, SentenceStressAgreesWithTheWordMarks) {
  StressEngine e("eng.snt.mfcc", false, {"cat", "sun", "dog"});
  ASSERT_NE(e.engine, nullptr);
  for (int round = 0; round < 2; ++round) {  // the scorer starts afresh for each evaluation
    Json r = e.EvaluateRequest(R"({"refText":"cat sun dog"})", nr::TonePcm("cat sun dog"));
    ASSERT_NE(r, nullptr);
    const cJSON* details = cJSON_GetObjectItem(r.get(), "details");
    ASSERT_EQ(cJSON_GetArraySize(details), 3);
    int matches = 0;
    for (const cJSON* d = details->child; d; d = d->next) {
      const double got = Num(d, "stressscore");
      EXPECT_TRUE(got == 0 || got == 1);
      matches += Num(d, "stressref") == got;
    }
    const cJSON* rhythm = cJSON_GetObjectItem(r.get(), "rhythm");
    // Rounded to the nearest whole number: 2 matches of 3 give 66.67 + 0.5, cut to 67.
    EXPECT_EQ(Num(rhythm, "stress"), static_cast<int>(100.0 * matches / 3 + 0.5));
    const cJSON* last = cJSON_GetArrayItem(details, 2);
    // Tone is all or nothing and is judged on the last word alone.
    EXPECT_EQ(Num(rhythm, "tone"), Num(last, "tonescore") == Num(last, "toneref") ? 100 : 0);
  }
}

TEST(StressEngine, WordSyllablesAndTheirStress) {
  // "cat" in two syllables, the first stressed, as the word database gives it
  StressEngine e("eng.wrd.mfcc", true, {}, {{"cat", "'k ae - t"}});
  ASSERT_NE(e.engine, nullptr);
  Json r = e.EvaluateRequest(R"({"refText":"cat","syldet":1})", nr::TonePcm("cat"));
  ASSERT_NE(r, nullptr);
  const cJSON* w = cJSON_GetArrayItem(cJSON_GetObjectItem(r.get(), "details"), 0);
  ASSERT_NE(w, nullptr);
  const cJSON* syl = cJSON_GetObjectItem(w, "syllable");
  ASSERT_EQ(cJSON_GetArraySize(syl), 2);
  EXPECT_STREQ(cJSON_GetStringValue(cJSON_GetObjectItem(cJSON_GetArrayItem(syl, 0), "char")), "k_ae");
  EXPECT_STREQ(cJSON_GetStringValue(cJSON_GetObjectItem(cJSON_GetArrayItem(syl, 1), "char")), "t");
  const cJSON* stress = cJSON_GetObjectItem(w, "stress");
  ASSERT_EQ(cJSON_GetArraySize(stress), 2);
  double marked = 0;
  for (int k = 0; k < 2; ++k) {
    const cJSON* s = cJSON_GetArrayItem(stress, k);
    EXPECT_STREQ(cJSON_GetStringValue(cJSON_GetObjectItem(s, "char")),
                 cJSON_GetStringValue(cJSON_GetObjectItem(cJSON_GetArrayItem(syl, k), "char")));
    // The reference mark comes from the apostrophe before "k" in the extra word.
    EXPECT_EQ(Num(s, "ref"), k == 0 ? 1 : 0);
    marked += Num(s, "score");
  }
  // The scores are summed over both syllables: at most one may be predicted stressed, and none is
  // accepted too.
  EXPECT_LE(marked, 1);
  EXPECT_GE(marked, 0);
}

}  // namespace
