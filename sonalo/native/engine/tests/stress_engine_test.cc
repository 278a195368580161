// The stress step in engines of generated English sets: the tone voice read, its pitch tracks
// scored by the generated models, the result consistent with its own word marks.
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
#include "testing/native_resources/stress_resources.h"
#include "wtk_engsnt.h"

namespace {

namespace nr = native_resources;

TEST(StressEngine, SentenceStressAgreesWithTheWordMarks) {
  vbx_fixtures::TempDir root{"stress_engine"};
  const std::vector<std::string> words = {"cat", "sun", "dog"};
  nr::StressSpec spec;
  spec.word = false;
  spec.phones = nr::EnglishPhones();
  const nr::PostExtra stress = nr::StressResources(root.path(), spec);
  ASSERT_FALSE(stress.section.empty());
  nr::EnglishOptions options;
  options.use_post = true;
  options.post = "post={" + nr::FluencySection({"./post/fluency.txt", 8}) + nr::ScoreSection({}) + stress.section + "};\n";
  options.items = stress.items;
  options.items.emplace_back("./post/fluency.txt", nr::FluencyModel(nr::EnglishPhones(), 10, 3));
  const auto folder = nr::WriteEnglishSet(root.path(), "eng.snt.mfcc", words, options);
  wtk_engsnt_cfg* cfg = wtk_engsnt_cfg_new_bin(folder.cfg.c_str(), nullptr);
  ASSERT_NE(cfg, nullptr);
  wtk_engsnt* engine = wtk_engsnt_new(cfg);
  ASSERT_NE(engine, nullptr);
  // twice: the scorer starts afresh for each evaluation
  for (int round = 0; round < 2; ++round) {
    wtk_engsnt_reset(engine);
    const std::string request = R"({"refText":"cat sun dog"})", pcm = nr::TonePcm("cat sun dog");
    int ret = wtk_engsnt_start(engine, request.data(), static_cast<int>(request.size()));
    for (size_t i = 0; ret == 0 && i < pcm.size(); i += 320)
      ret = wtk_engsnt_feed(engine, 0, pcm.data() + i, static_cast<int>(std::min<size_t>(320, pcm.size() - i)));
    if (ret == 0) ret = wtk_engsnt_feed(engine, 1, nullptr, 0);
    ASSERT_EQ(ret, 0);
    char* text = nullptr;
    int len = 0;
    ASSERT_EQ(wtk_engsnt_get_result(engine, &text, &len), 0);
    cJSON* r = cJSON_Parse(text);
    free(text);
    ASSERT_NE(r, nullptr);
    const cJSON* details = cJSON_GetObjectItem(r, "details");
    ASSERT_EQ(cJSON_GetArraySize(details), 3);
    int matches = 0;
    for (const cJSON* d = details->child; d; d = d->next) {
      const double ref = cJSON_GetObjectItem(d, "stressref")->valuedouble;
      const double got = cJSON_GetObjectItem(d, "stressscore")->valuedouble;
      EXPECT_TRUE(got == 0 || got == 1);
      matches += ref == got;
    }
    const cJSON* rhythm = cJSON_GetObjectItem(r, "rhythm");
    EXPECT_EQ(cJSON_GetObjectItem(rhythm, "stress")->valuedouble, static_cast<int>(100.0 * matches / 3 + 0.5));
    const cJSON* last = cJSON_GetArrayItem(details, 2);
    const bool same = cJSON_GetObjectItem(last, "tonescore")->valuedouble == cJSON_GetObjectItem(last, "toneref")->valuedouble;
    EXPECT_EQ(cJSON_GetObjectItem(rhythm, "tone")->valuedouble, same ? 100 : 0);
    cJSON_Delete(r);
  }
  wtk_engsnt_delete(engine);
  wtk_engsnt_cfg_delete(cfg);
}

}  // namespace
