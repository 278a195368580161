// Allocation k of one evaluation on an engine of a complete English set fails, for k = 0, 1, 2, ...
// until an evaluation sees no failure. Built with AddressSanitizer: a crash, a double free or a
// leak fails the test; after a reset the engine scores the next evaluation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "snl_mem.h"
#include "testing/fixtures/files.h"
#include "testing/native_resources/english_resources.h"
#include "testing/native_resources/post_resources.h"
#include "wtk_engsnt.h"
#include "wtk_hvite.h"
#include "wtk_nd.h"
#include "wtk_nd_pass.h"
#include "wtk_post.h"

namespace {

TEST(HviteFault, EvaluationFailsCleanly) {
  vbx_fixtures::TempDir root("native_hvite_fault");
  struct Case {
    const char* type;
    std::string request, spoken;
    bool loop;  // the phone loop and the loop aligner
    bool post;  // the evaluator
  } cases[] = {
      {"eng.snt.mfcc", "{\"refText\":\"cat zebra\"}", "cat", false, true},
      {"eng.snt.mfcc", "{\"refText\":\"cat dog\"}", "cat", true, false},
      {"eng.pred.mfcc", "{\"refText\":\"cat. dog.\"}", "cat", false, true},
      {"eng.choc.mfcc", "{\"lm\":[{\"text\":\"cat\",\"answer\":1},{\"text\":\"dog\",\"answer\":0}]}", "dog", false,
       true},
      {"eng.wrd.mfcc", "{\"refText\":\"cat\"}", "cat", false, true},
      {"eng.pcha.mfcc", "{\"lm\":[{\"text\":\"cat\"},{\"text\":\"dog\"}]}", "dog", false, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    native_resources::EnglishOptions options;
    options.phone_loop = c.loop;
    if (c.loop) options.nd_extra = "use_loop_fa=1;";
    options.use_post = c.post;
    const std::string type = c.type;
    if (type == "eng.wrd.mfcc") options.post = "post={};\n";
    if (c.post && (type == "eng.snt.mfcc" || type == "eng.pred.mfcc")) {
      options.post = "post={" + native_resources::FluencySection({"./post/fluency.txt", 8}) +
                     native_resources::ScoreSection({}) + "};\n";
      options.items = {{"./post/fluency.txt", native_resources::FluencyModel(native_resources::EnglishPhones(), 10, 3)}};
    }
    auto folder = native_resources::WriteEnglishSet((root / std::to_string(n++)).c_str(), c.type, {"cat", "dog"}, options);
    wtk_engsnt_cfg* cfg = wtk_engsnt_cfg_new_bin(folder.cfg.c_str(), nullptr);
    ASSERT_NE(cfg, nullptr);
    const std::string pcm = native_resources::TonePcm(c.spoken);
    int k = 0;
    for (;; k += 1) {
      snl_mem_fail_thread_alloc(k);
      wtk_engsnt* e = wtk_engsnt_new(cfg);
      bool failed = !e;  // a step answered a code
      std::string result;
      if (e) {
        failed |= wtk_engsnt_start(e, c.request.data(), static_cast<int>(c.request.size())) != 0;
        for (size_t i = 0; i < pcm.size(); i += 320)
          failed |= wtk_engsnt_feed(e, 0, pcm.data() + i, static_cast<int>(std::min<size_t>(320, pcm.size() - i))) != 0;
        failed |= wtk_engsnt_feed(e, 1, nullptr, 0) != 0;
        char* text = nullptr;
        failed |= wtk_engsnt_get_result(e, &text, nullptr) != 0;
        if (text) result = text;
        free(text);
      }
      const bool fired = snl_mem_fail_thread_alloc(-1) == -1;
      // An allocation refused while the paths are made is an error with its code, never taken for
      // an utterance without a path (which scores every word deleted).
      if (fired && !failed && result.find("\"errId\"") == std::string::npos) {
        auto* hvite = static_cast<wtk_hvite*>(e->parts[WTK_ENGSNT_HVITE]);
        wtk_nd_pass* pass = wtk_nd_get_pass(hvite->nd);
        EXPECT_NE(pass->fa_path, nullptr) << c.type << " " << k << ": " << result;
      }
      if (e) wtk_engsnt_reset(e);
      if (e) {
        // The next evaluation on the same engine is whole.
        ASSERT_EQ(wtk_engsnt_start(e, c.request.data(), static_cast<int>(c.request.size())), 0) << c.type << " " << k;
        ASSERT_EQ(wtk_engsnt_feed(e, 0, pcm.data(), static_cast<int>(pcm.size())), 0);
        ASSERT_EQ(wtk_engsnt_feed(e, 1, nullptr, 0), 0);
        const auto* a = static_cast<wtk_post_align*>(e->env.align);
        EXPECT_TRUE(a->snt || (a->nsnt == 2 && (a->snts[0] || a->snts[1]))) << c.type << " " << k;
        wtk_engsnt_delete(e);
      }
      if (!fired) break;
      ASSERT_LT(k, 200000);
    }
    EXPECT_GT(k, 100) << c.type;
    wtk_engsnt_cfg_delete(cfg);
  }
}

}  // namespace
