// The read-aloud evaluators at the end of engines made from generated English sets: the tone
// voice reading the reference, another sentence and silence, results parsed back.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "testing/fixtures/files.h"
#include "testing/native_resources/english_resources.h"
#include "testing/native_resources/post_resources.h"
#include "sonalo/native/engine/tests/set_engine_fixture.h"
#include "wtk_engsnt.h"

namespace {

namespace nr = native_resources;
using native_test::Json;

const std::vector<std::string> kWords = {"cat", "sun", "dog", "big", "red", "fish", "day"};

struct Engine : native_test::SetEngine {
  // With liaison: the sentence evaluator's liaison step on those rules.
  explicit Engine(const std::string& type, const nr::LiaisonSpec* liaison = nullptr) {
    nr::EnglishOptions options;
    options.use_post = true;
    // Phones of the voice last 10 frames; its pauses between words (6 frames) are no pauses.
    options.post = "post={" + nr::FluencySection({"./post/fluency.txt", 8}) + nr::ScoreSection({}) +
                   (liaison ? nr::LiaisonSection(*liaison) : "") + "};\n";
    options.items = {{"./post/fluency.txt", nr::FluencyModel(nr::EnglishPhones(), 10, 3)}};
    if (liaison) {
      const nr::Items rules = nr::LiaisonItems(*liaison);
      options.items.insert(options.items.end(), rules.begin(), rules.end());
    }
    auto folder = nr::WriteEnglishSet(root.path(), type, kWords, options);
    Open(folder.cfg);
  }
  vbx_fixtures::TempDir root{"native_post"};
};

double Num(const cJSON* o, const char* key) {
  const cJSON* v = cJSON_GetObjectItemCaseSensitive(o, key);
  return cJSON_IsNumber(v) ? v->valuedouble : -1;
}

// The keys of o that are among want, in o's order.
std::vector<std::string> KeysAmong(const cJSON* o, const std::vector<std::string>& want) {
  std::vector<std::string> k;
  for (const cJSON* c = o ? o->child : nullptr; c; c = c->next)
    if (c->string && std::find(want.begin(), want.end(), c->string) != want.end()) k.push_back(c->string);
  return k;
}

TEST(PostEngine, SentenceReadOtherSentenceAndSilence) {
  Engine e("eng.snt.mfcc");
  ASSERT_NE(e.engine, nullptr);
  const std::string pcm = nr::TonePcm("cat sun dog");
  Json read = e.Evaluate("cat sun dog", pcm);
  ASSERT_NE(read, nullptr);
  const std::vector<std::string> keys = {"forceout", "rank", "precision", "pron", "overall", "accuracy",
                                         "integrity", "fluency", "rhythm", "details", "statics"};
  EXPECT_EQ(KeysAmong(read.get(), keys), keys);
  const double overall = Num(read.get(), "overall");
  EXPECT_GT(overall, 80);
  EXPECT_EQ(Num(read.get(), "integrity"), 100);
  const cJSON* d = cJSON_GetObjectItem(read.get(), "details");
  ASSERT_EQ(cJSON_GetArraySize(d), 3);
  const char* chars[] = {"cat", "sun", "dog"};
  for (int i = 0; i < 3; ++i) {
    const cJSON* w = cJSON_GetArrayItem(d, i);
    EXPECT_STREQ(cJSON_GetObjectItem(w, "char")->valuestring, chars[i]);
    EXPECT_EQ(cJSON_GetObjectItem(w, "dp_type"), nullptr) << i;
    EXPECT_GT(Num(w, "end"), Num(w, "start")) << i;
  }

  Json other = e.Evaluate("red big fish", pcm);
  ASSERT_NE(other, nullptr);
  EXPECT_LT(Num(other.get(), "overall"), 50);
  EXPECT_LT(Num(other.get(), "overall"), overall);

  Json quiet = e.Evaluate("cat sun dog", nr::QuietPcm(1500));
  ASSERT_NE(quiet, nullptr);
  EXPECT_EQ(Num(quiet.get(), "integrity"), 0);
  d = cJSON_GetObjectItem(quiet.get(), "details");
  ASSERT_EQ(cJSON_GetArraySize(d), 3);
  for (const cJSON* w = d->child; w; w = w->next) EXPECT_EQ(Num(w, "dp_type"), 1);
}

TEST(PostEngine, ParagraphReadAloud) {
  Engine e("eng.pred.mfcc");
  ASSERT_NE(e.engine, nullptr);
  Json r = e.Evaluate("cat sun. dog big.", nr::TonePcm("cat sun dog big"));
  ASSERT_NE(r, nullptr);
  const std::vector<std::string> keys = {"rank", "precision", "pron", "accuracy", "overall", "fluency", "integrity",
                                         "details"};
  EXPECT_EQ(KeysAmong(r.get(), keys), keys);
  EXPECT_GT(Num(r.get(), "pron"), 80);
  const cJSON* d = cJSON_GetObjectItem(r.get(), "details");
  ASSERT_EQ(cJSON_GetArraySize(d), 2);
  EXPECT_STREQ(cJSON_GetObjectItem(cJSON_GetArrayItem(d, 0), "text")->valuestring, "cat sun");
  EXPECT_STREQ(cJSON_GetObjectItem(cJSON_GetArrayItem(d, 1), "text")->valuestring, "dog big");
}

// "cat(c:1) day": the final t before d is not said when linked. The step scores the linked phones
// over the engine's frames of the group against the aligned ones (per frame, against norm_thres);
// without the alignment's models and frames nothing would link.
TEST(PostEngine, SentenceLiaisonScoredOverTheEnginesFrames) {
  // No pause between the words: a pause would part the group.
  const std::string said = nr::TonePhonesPcm({{"k", "ae", "t"}, {"d", "ey"}}, 0);
  const std::string linked = nr::TonePhonesPcm({{"k", "ae"}, {"d", "ey"}}, 0);
  const struct {
    const char* name;
    const std::string& pcm;
    float thres;
    int want;
  } cases[] = {
      {"said, a threshold below every score", said, -1000, 1},
      {"said: the t heard, the linked phones score below the aligned ones", said, 0, 0},
      {"linked: the linked phones score above the aligned ones", linked, 0, 1},
      {"linked, a threshold above its score (about 1 a frame)", linked, 2, 0},
  };
  for (const auto& c : cases) {
    nr::LiaisonSpec liaison;
    liaison.norm_thres = c.thres;
    Engine e("eng.snt.mfcc", &liaison);
    ASSERT_NE(e.engine, nullptr) << c.name;
    Json r = e.Evaluate("cat(c:1) day", c.pcm);
    ASSERT_NE(r, nullptr) << c.name;
    const cJSON* d = cJSON_GetObjectItem(r.get(), "details");
    ASSERT_EQ(cJSON_GetArraySize(d), 2) << c.name;
    const cJSON* cat = cJSON_GetArrayItem(d, 0);
    const cJSON* day = cJSON_GetArrayItem(d, 1);
    EXPECT_EQ(Num(cat, "liaisonref"), 1) << c.name;
    EXPECT_EQ(Num(cat, "liaisonscore"), c.want) << c.name;
    EXPECT_EQ(Num(day, "liaisonref"), 0) << c.name;
    EXPECT_EQ(Num(day, "liaisonscore"), 0) << c.name;
  }
}

}  // namespace
