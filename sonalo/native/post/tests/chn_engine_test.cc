// The Chinese evaluators at the end of engines made from generated Chinese sets: the tone voice
// reading characters whose pinyin takes its words' phones, results parsed back.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "testing/fixtures/files.h"
#include "testing/native_resources/chinese_resources.h"
#include "testing/native_resources/post_resources.h"
#include "sonalo/native/engine/tests/set_engine_fixture.h"
#include "wtk_engsnt.h"

namespace {

namespace nr = native_resources;
using native_test::Json;

// 猫 狗 大 in UTF-8, read with the phones of "cat", "dog", "big".
const std::vector<nr::ChineseChar> kChars = {
    {"\xe7\x8c\xab", "mao1", "cat"}, {"\xe7\x8b\x97", "gou3", "dog"}, {"\xe5\xa4\xa7", "da4", "big"}};

// Writes a generated Chinese set into its own temporary folder and opens the engine on the
// resulting cfg. The post text given by a test goes in front of the fluency and score sections.
struct Engine : native_test::SetEngine {
  explicit Engine(const std::string& type, const std::string& post = "") {
    nr::EnglishOptions options;
    options.post = post + nr::FluencySection({"./post/fluency.txt", 8}) + nr::ScoreSection({});
    options.items = {{"./post/fluency.txt", nr::FluencyModel(nr::EnglishPhones(), 10, 3)}};
    auto folder = nr::WriteChineseSet(root.path(), type, kChars, options);
    Open(folder.cfg);
  }
  vbx_fixtures::TempDir root{"native_chn"};
};

// Returns the first n keys in document order, so the tests pin the order of the result's fields as
// well as their names. Fields after the nth aren't looked at, and a null object gives an empty
// list.
std::vector<std::string> Keys(const cJSON* o, size_t n) {
  std::vector<std::string> k;
  for (const cJSON* c = o ? o->child : nullptr; c && k.size() < n; c = c->next) k.push_back(c->string);
  return k;
}

double Num(const cJSON* o, const char* key) {
  // A missing or non-numeric field becomes -1, which fails the comparisons below instead of
  // crashing them.
  const cJSON* v = cJSON_GetObjectItemCaseSensitive(o, key);
  return cJSON_IsNumber(v) ? v->valuedouble : -1;
}

std::string Str(const cJSON* o, const char* key) {
  const cJSON* v = cJSON_GetObjectItemCaseSensitive(o, key);
  return cJSON_IsString(v) ? v->valuestring : "<none>";
}

// Each character's text, display form, tone and five confidences (about 100 in all).
void ExpectCharacters(const cJSON* details, const std::vector<nr::ChineseChar>& chars, const std::vector<int>& tones) {
  // A fatal assertion leaves only this helper, and the calling test goes on. The check guards the
  // indexing below; tones must have as many entries as chars.
  ASSERT_EQ(cJSON_GetArraySize(details), int(chars.size()));
  for (size_t i = 0; i < chars.size(); ++i) {
    const cJSON* d = cJSON_GetArrayItem(details, int(i));
    EXPECT_EQ(Str(d, "chn_char"), chars[i].text);
    EXPECT_EQ(Str(d, "char"), chars[i].display);
    EXPECT_EQ(Num(d, "tone"), tones[i]);
    const cJSON* conf = cJSON_GetObjectItemCaseSensitive(d, "confidence");
    ASSERT_EQ(cJSON_GetArraySize(conf), 5);
    double sum = 0;
    for (int k = 0; k < 5; ++k) sum += cJSON_GetArrayItem(conf, k)->valuedouble;
    EXPECT_NEAR(sum, 100, 3);
  }
}

TEST(ChnEngine, SentenceAndCharacter) {
  {
    // The inner scope destroys the sentence engine before the character engine is opened.
    Engine e("chn.snt.mfcc");
    ASSERT_NE(e.engine, nullptr);
    // The text is the first two characters of kChars, and the audio is named by the English words
    // whose phones they borrow.
    Json r = e.Evaluate("\xe7\x8c\xab\xe7\x8b\x97", nr::TonePcm("cat dog"));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(Keys(r.get(), 11), (std::vector<std::string>{"forceout", "rank", "precision", "pron", "overall", "accuracy",
                                                           "integrity", "tone", "phn", "fluency", "details"}));
    EXPECT_EQ(Num(r.get(), "integrity"), 100);
    const double P = Num(r.get(), "phn"), T = Num(r.get(), "tone");
    // The weight of the tone score grows with the phone score, up to one third at P = 100. With P
    // = 90 and T = 60, pron is 90 * 0.7 + 60 * 0.3 = 81.
    EXPECT_NEAR(Num(r.get(), "pron"), P * (1 - P / 300) + T * P / 300, 1);
    // The expected tones are the digits that end the pinyin, mao1 and gou3.
    ExpectCharacters(cJSON_GetObjectItemCaseSensitive(r.get(), "details"), {kChars[0], kChars[1]}, {1, 3});
  }
  Engine e("chn.wrd.mfcc");
  ASSERT_NE(e.engine, nullptr);
  Json r = e.Evaluate("\xe5\xa4\xa7", nr::TonePcm("big"));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(Keys(r.get(), 8),
            (std::vector<std::string>{"forceout", "rank", "precision", "pron", "tone", "phn", "overall", "details"}));
  const cJSON* details = cJSON_GetObjectItemCaseSensitive(r.get(), "details");
  ExpectCharacters(details, {kChars[2]}, {4});
  // The unformatted print has no spaces, so the searched text has none either. The search ends
  // before the score's value, which is left open. The string belongs to the test and is freed
  // after the failure message can use it.
  char* phones = cJSON_PrintUnformatted(cJSON_GetObjectItemCaseSensitive(cJSON_GetArrayItem(details, 0), "phone"));
  EXPECT_NE(std::string(phones).find("{\"char\":\"b\",\"score\":"), std::string::npos) << phones;
  cJSON_free(phones);
}

// Candidate answers: the tone voice says the second candidate, which is chosen and scored.
TEST(ChnEngine, CandidateAnswer) {
  Engine e("chn.pcha.mfcc", "thres=50;");
  ASSERT_NE(e.engine, nullptr);
  Json r = e.EvaluateRequest(R"({"lm":[{"text":"\u732b"},{"text":"\u72d7"}]})", nr::TonePcm("dog"));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(Keys(r.get(), 7),
            (std::vector<std::string>{"rank", "precision", "overall", "phn", "tone", "index", "details"}));
  // The index counts from 1, so the second candidate is 2, and details hold that candidate's
  // character alone.
  EXPECT_EQ(Num(r.get(), "index"), 2);
  ExpectCharacters(cJSON_GetObjectItemCaseSensitive(r.get(), "details"), {kChars[1]}, {3});
}

}  // namespace
