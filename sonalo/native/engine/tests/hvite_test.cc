// Engines made from generated English sets on the tone voice: the request's grammar, the
// decoder fed 10 ms chunks of the voice reading, and the alignment results in the two slots.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "testing/fixtures/files.h"
#include "testing/native_resources/english_resources.h"
#include "wtk_engsnt.h"
#include "wtk_hvite.h"
#include "wtk_nd.h"
#include "wtk_nd_pass.h"

namespace {

using Words = std::vector<std::string>;

const Words kWords = {"cat", "sun", "dog", "big", "red", "fish"};

// One engine of a generated set.
struct EnglishEngine {
  explicit EnglishEngine(const std::string& type, const native_resources::EnglishOptions& options = {}) {
    auto folder = native_resources::WriteEnglishSet(root.path(), type, kWords, options);
    cfg = wtk_engsnt_cfg_new_bin(folder.cfg.c_str(), nullptr);
    if (cfg) engine = wtk_engsnt_new(cfg);
  }
  ~EnglishEngine() {
    wtk_engsnt_delete(engine);
    wtk_engsnt_cfg_delete(cfg);
  }
  int Start(const std::string& request) {
    return wtk_engsnt_start(engine, request.data(), static_cast<int>(request.size()));
  }
  // The audio in 10 ms chunks, then the end.
  int Feed(const std::string& pcm) {
    for (size_t i = 0; i < pcm.size(); i += 320) {
      int ret = wtk_engsnt_feed(engine, 0, pcm.data() + i, static_cast<int>(std::min<size_t>(320, pcm.size() - i)));
      if (ret != 0) return ret;
    }
    return wtk_engsnt_feed(engine, 1, nullptr, 0);
  }
  // A whole evaluation after a reset: start's code, else the feed's.
  int Evaluate(const std::string& request, const std::string& pcm) {
    wtk_engsnt_reset(engine);
    int ret = Start(request);
    return ret != 0 ? ret : Feed(pcm);
  }
  wtk_post_align* Slots() const { return static_cast<wtk_post_align*>(engine->env.align); }
  std::string Result() {
    char* text = nullptr;
    int len = 0;
    wtk_engsnt_get_result(engine, &text, &len);
    std::string s = text ? std::string(text, static_cast<size_t>(len)) : "";
    free(text);
    return s;
  }
  std::string Named(const char* name) {
    char* text = nullptr;
    int len = 0;
    if (wtk_engsnt_get_named_result(engine, name, &text, &len) != 0) return "(failed)";
    std::string s = text ? std::string(text) : "";
    EXPECT_EQ(len, static_cast<int>(s.size()) + 1);
    free(text);
    return s;
  }
  vbx_fixtures::TempDir root{"native_english"};
  wtk_engsnt_cfg* cfg = nullptr;
  wtk_engsnt* engine = nullptr;
};

// Word names and kinds, silences and fillers left out.
Words WordKinds(const wtk_gop_snt* s) {
  Words out;
  for (int i = 0; s && i < s->nword; ++i) {
    const wtk_gop_wrd& w = s->words[i];
    if (w.flags & (WTK_GOP_WRD_SIL | WTK_GOP_WRD_FIL)) continue;
    out.push_back(std::string(w.name.data, static_cast<size_t>(w.name.len)) + ":" + wtk_gop_kind_name(w.kind));
  }
  return out;
}

double Number(const std::string& json, const char* key) {
  cJSON* o = cJSON_Parse(json.c_str());
  const cJSON* v = cJSON_GetObjectItemCaseSensitive(o, key);
  double d = cJSON_IsNumber(v) ? v->valuedouble : -1;
  cJSON_Delete(o);
  return d;
}

std::string Request(const std::string& ref) { return "{\"refText\":\"" + ref + "\"}"; }

TEST(HviteEngine, SentenceReadAloud) {
  for (bool phone_loop : {false, true}) {
    native_resources::EnglishOptions options;
    options.phone_loop = phone_loop;
    EnglishEngine e("eng.snt.mfcc", options);
    ASSERT_NE(e.engine, nullptr);
    // The words read, the words not said, another sentence: twice each on the same engine.
    for (int round = 0; round < 2; ++round) {
      const std::string pcm = native_resources::TonePcm("cat sun dog");
      ASSERT_EQ(e.Evaluate(Request("cat sun dog"), pcm), 0);
      const wtk_post_align* r = e.Slots();
      ASSERT_NE(r, nullptr);
      ASSERT_NE(r->snt, nullptr);
      EXPECT_EQ(r->snts, nullptr);
      EXPECT_EQ(WordKinds(r->snt), (Words{"cat:norm", "sun:norm", "dog:norm"})) << phone_loop;
      EXPECT_GT(r->snt->score, 90) << phone_loop;
      EXPECT_EQ(r->snt->count, 3);
      // The models and every frame of the alignment, for the evaluators that score frames again.
      EXPECT_EQ(r->set, wtk_nd_get_pass(static_cast<wtk_hvite*>(e.engine->parts[WTK_ENGSNT_HVITE])->nd)->set);
      const wtk_dyn_array* features = e.engine->env.code_features;
      ASSERT_EQ(r->nframe, features->nslot);
      ASSERT_GT(r->nframe, 0);
      for (int i = 0; i < r->nframe; ++i) ASSERT_EQ(r->frames[i], static_cast<wtk_feature**>(features->slot)[i]->out);
      // "wavetime": the audio's milliseconds in whole frames of 10 ms after the first window.
      const std::string result = e.Result();
      const double ms = static_cast<double>(pcm.size() / 2) / 16;
      EXPECT_NEAR(Number(result, "wavetime"), ms, 25) << result;
      const std::string mlf = e.Named("result_fa_mlf");
      EXPECT_NE(mlf.find("sun\tnorm\t"), std::string::npos) << mlf;
      EXPECT_NE(e.Named("result_trans"), "");

      ASSERT_EQ(e.Evaluate(Request("cat sun dog"), native_resources::QuietPcm(1500)), 0);
      r = e.Slots();
      ASSERT_NE(r->snt, nullptr);
      EXPECT_EQ(WordKinds(r->snt), (Words{"cat:del", "sun:del", "dog:del"}));
      EXPECT_EQ(r->snt->score, 0);
      for (int i = 0; i < r->snt->nword; ++i)
        if (r->snt->words[i].kind == WTK_GOP_DEL) {
          EXPECT_GT(r->snt->words[i].nphone, 0) << i;  // the phones of the word's pronunciation
        }

      ASSERT_EQ(e.Evaluate(Request("red big fish"), pcm), 0);
      r = e.Slots();
      ASSERT_NE(r->snt, nullptr);
      EXPECT_LT(r->snt->score, 50) << phone_loop;
    }
  }
}

// A set whose states are scored by an int16 binary network aligns and scores the readings as the
// set on the float text network does.
TEST(HviteEngine, FixedPointStateNetworkAlignsAsTheFloatOne) {
  native_resources::EnglishOptions options;
  options.net_states = native_resources::NetStates::kFlat;
  EnglishEngine flt("eng.snt.mfcc", options);
  options.net_states = native_resources::NetStates::kFlatFixed;
  EnglishEngine fix("eng.snt.mfcc", options);
  ASSERT_NE(flt.engine, nullptr);
  ASSERT_NE(fix.engine, nullptr);
  const std::string pcm = native_resources::TonePcm("cat sun dog");
  for (const char* ref : {"cat sun dog", "red big fish", "cat dog"}) {
    SCOPED_TRACE(ref);
    ASSERT_EQ(flt.Evaluate(Request(ref), pcm), 0);
    ASSERT_EQ(fix.Evaluate(Request(ref), pcm), 0);
    const wtk_gop_snt *a = flt.Slots()->snt, *b = fix.Slots()->snt;
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(WordKinds(b), WordKinds(a));
    EXPECT_EQ(b->score, a->score);
    if (std::string(ref) == "cat sun dog") {
      EXPECT_EQ(WordKinds(b), (Words{"cat:norm", "sun:norm", "dog:norm"}));
      EXPECT_GT(b->score, 90);
    }
  }
}

// The loop aligner's recognised words are aligned again in "(sil ... sil)": half the words read
// halve the sentence score.
TEST(HviteEngine, LoopAlignerCoverage) {
  native_resources::EnglishOptions options;
  options.nd_extra = "use_loop_fa=1;";
  EnglishEngine e("eng.snt.mfcc", options);
  ASSERT_NE(e.engine, nullptr);
  ASSERT_EQ(e.Evaluate(Request("cat sun dog big"), native_resources::TonePcm("cat sun")), 0);
  const wtk_gop_snt* s = e.Slots()->snt;
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(WordKinds(s), (Words{"cat:norm", "sun:norm"}));
  double words = 0;
  for (int i = 0; i < s->nword; ++i) words += s->words[i].score;
  EXPECT_GT(words / 2, 90);
  EXPECT_NEAR(s->score, words / 2 / 2, 1e-6);
}

// The request's "typeThres" reaches the competitor scheme at the end of the audio: the set's map
// table is of the first kind with every entry -1, so phone scores follow h g + a of the lines.
TEST(HviteEngine, TypeThresChoosesTheScoringLine) {
  EnglishEngine e("eng.snt.mfcc");
  ASSERT_NE(e.engine, nullptr);
  const std::string pcm = native_resources::TonePcm("cat sun dog");
  struct Line {
    int t;
    double h, a;
  } lines[] = {{1, 100, 95}, {2, 35, 105}, {3, -100 / 0.05, 85}, {4, 20, 110}};
  for (const Line& l : lines) {
    ASSERT_EQ(e.Evaluate("{\"refText\":\"cat sun dog\",\"typeThres\":" + std::to_string(l.t) + "}", pcm), 0);
    const wtk_gop_snt* s = e.Slots()->snt;
    ASSERT_NE(s, nullptr);
    int phones = 0;
    for (int i = 0; i < s->nword; ++i) {
      const wtk_gop_wrd& w = s->words[i];
      if (w.kind != WTK_GOP_NORM || (w.flags & (WTK_GOP_WRD_SIL | WTK_GOP_WRD_FIL))) continue;
      for (int j = 0; j < w.nphone; ++j) {
        const wtk_gop_phn& p = w.phones[j];
        const double want = std::min(100.0, std::max(0.0, l.h * p.gop + l.a));
        EXPECT_NEAR(p.gop_score, want, 1e-6) << l.t << " " << i << " " << j;
        ++phones;
      }
    }
    EXPECT_EQ(phones, 9) << l.t;
  }
}

TEST(HviteEngine, ResetEmptiesBothSlots) {
  struct Case {
    const char* type;
    std::string request, spoken;
  } cases[] = {
      {"eng.snt.mfcc", Request("cat sun"), "cat sun"},
      {"eng.pred.mfcc", Request("cat sun. dog big."), "cat sun dog big"},
  };
  for (const Case& c : cases) {
    EnglishEngine e(c.type);
    ASSERT_NE(e.engine, nullptr) << c.type;
    ASSERT_EQ(e.Evaluate(c.request, native_resources::TonePcm(c.spoken)), 0) << c.type;
    wtk_post_align* r = e.Slots();
    EXPECT_TRUE(r->snt != nullptr || r->snts != nullptr) << c.type;
    wtk_engsnt_reset(e.engine);
    EXPECT_EQ(r->snt, nullptr);
    EXPECT_EQ(r->snts, nullptr);
    EXPECT_EQ(r->nsnt, 0);
    EXPECT_EQ(r->frames, nullptr);
    EXPECT_EQ(r->nframe, 0);
    // Started again, the slots stay empty until the audio has ended.
    ASSERT_EQ(e.Start(c.request), 0);
    const std::string pcm = native_resources::TonePcm(c.spoken);
    ASSERT_EQ(wtk_engsnt_feed(e.engine, 0, pcm.data(), static_cast<int>(pcm.size())), 0);
    EXPECT_EQ(r->snt, nullptr);
    EXPECT_EQ(r->snts, nullptr);
    EXPECT_EQ(e.Named("result_fa_mlf"), "");
  }
}

TEST(HviteEngine, WordAndParagraph) {
  EnglishEngine w("eng.wrd.mfcc");
  ASSERT_NE(w.engine, nullptr);
  ASSERT_EQ(w.Evaluate(Request("fish"), native_resources::TonePcm("fish")), 0);
  ASSERT_NE(w.Slots()->snt, nullptr);
  EXPECT_EQ(WordKinds(w.Slots()->snt), (Words{"fish:norm"}));
  EXPECT_GT(w.Slots()->snt->score, 90);

  EnglishEngine p("eng.pred.mfcc");
  ASSERT_NE(p.engine, nullptr);
  ASSERT_EQ(p.Evaluate(Request("cat sun. dog big."), native_resources::TonePcm("cat sun dog big")), 0);
  wtk_post_align* r = p.Slots();
  EXPECT_EQ(r->snt, nullptr);
  ASSERT_EQ(r->nsnt, 2);
  EXPECT_EQ(WordKinds(r->snts[0]), (Words{"cat:norm", "sun:norm"}));
  EXPECT_EQ(WordKinds(r->snts[1]), (Words{"dog:norm", "big:norm"}));
  // Half read: the second sentence is missing.
  ASSERT_EQ(p.Evaluate(Request("cat sun. dog big."), native_resources::TonePcm("cat sun")), 0);
  r = p.Slots();
  ASSERT_EQ(r->nsnt, 2);
  EXPECT_EQ(WordKinds(r->snts[1]), (Words{"dog:del", "big:del"}));
  const std::string mlf = p.Named("result_fa_mlf");
  EXPECT_NE(mlf.find("cat\tnorm\t"), std::string::npos) << mlf;
  EXPECT_NE(mlf.find("big\tdel\t"), std::string::npos) << mlf;
}

// Choice and candidate answers: one entry per alternative in slot B, the spoken one aligned; with
// the evaluator on, its "overall" (option 1 is the right answer) and the candidate's "index".
TEST(HviteEngine, AlternativesFillSlotB) {
  struct Case {
    const char* type;
    std::string request;
    const char* key;
    std::vector<double> values;  // by the alternative spoken
  } cases[] = {
      {"eng.choc.mfcc",
       "{\"lm\":[{\"text\":\"cat sun\",\"answer\":0},{\"text\":\"dog big\",\"answer\":1},{\"text\":\"red\",\"answer\":0}]}",
       "overall", {0, 100, 0}},
      {"eng.pcha.mfcc", "{\"lm\":[{\"text\":\"cat sun\"},{\"text\":\"dog big\"},{\"text\":\"red\"}]}", "index",
       {1, 2, 3}},
  };
  const std::vector<Words> texts = {{"cat", "sun"}, {"dog", "big"}, {"red"}};
  for (const Case& c : cases) {
    for (bool post : {false, true}) {
      native_resources::EnglishOptions options;
      options.use_post = post;
      EnglishEngine e(c.type, options);
      ASSERT_NE(e.engine, nullptr) << c.type;
      for (int said : {1, 2, 0}) {
        std::string spoken;
        for (const auto& w : texts[static_cast<size_t>(said)]) spoken += (spoken.empty() ? "" : " ") + w;
        ASSERT_EQ(e.Evaluate(c.request, native_resources::TonePcm(spoken)), 0) << c.type;
        wtk_post_align* r = e.Slots();
        EXPECT_EQ(r->snt, nullptr);
        ASSERT_EQ(r->nsnt, 3) << c.type;
        for (int k = 0; k < 3; ++k) {
          if (k != said) {
            EXPECT_EQ(r->snts[k], nullptr) << c.type << " " << said << " " << k;
            continue;
          }
          ASSERT_NE(r->snts[k], nullptr) << c.type << " " << k;
          Words expected;
          for (const auto& w : texts[static_cast<size_t>(k)]) expected.push_back(w + "_" + std::to_string(k) + ":norm");
          EXPECT_EQ(WordKinds(r->snts[k]), expected) << c.type;
          EXPECT_GT(r->snts[k]->score, 90) << c.type;
        }
        const std::string result = e.Result();
        EXPECT_EQ(Number(result, c.key), post ? c.values[static_cast<size_t>(said)] : -1) << c.type << " " << result;
      }
    }
  }
}

// The keyword-answer type builds no grammar: every start fails, the request reader's check
// first (it has no key phrases), else the recognition part's -1.
TEST(HviteEngine, KeywordAnswerNeverStarts) {
  struct Case {
    const char* main_extra;
    int code;
    const char* message;
  } cases[] = {{"", 30004, "ref is lack of necessary object!"}, {"use_pps=0;", -1, "eval internal error!"}};
  for (const Case& c : cases) {
    native_resources::EnglishOptions options;
    options.main_extra = c.main_extra;
    EnglishEngine e("eng.pche.mfcc", options);
    ASSERT_NE(e.engine, nullptr);
    for (const std::string& request : {Request("cat sun"), std::string("{\"lm\":[{\"text\":\"cat\"}]}")}) {
      wtk_engsnt_reset(e.engine);
      EXPECT_EQ(e.Start(request), c.code) << request;
      const std::string result = e.Result();
      EXPECT_EQ(Number(result, "errId"), c.code);
      EXPECT_NE(result.find(c.message), std::string::npos) << result;
    }
  }
}

// A reference word too long for the sentence lattice: the grammar is not built, the start fails.
TEST(HviteEngine, UnbuildableGrammarFailsTheStart) {
  EnglishEngine e("eng.snt.mfcc");
  ASSERT_NE(e.engine, nullptr);
  wtk_engsnt_reset(e.engine);
  EXPECT_EQ(e.Start(Request("cat " + std::string(300, 'a'))), -1);
  EXPECT_NE(e.Result().find("eval internal error!"), std::string::npos);
  EXPECT_EQ(e.Slots()->snt, nullptr);
  // The engine scores the next request.
  ASSERT_EQ(e.Evaluate(Request("cat"), native_resources::TonePcm("cat")), 0);
  EXPECT_EQ(WordKinds(e.Slots()->snt), (Words{"cat:norm"}));
}

// A reference word the database lacks gets a generated pronunciation and still aligns.
TEST(HviteEngine, UnknownWordIsDeletedWhenNotSaid) {
  EnglishEngine e("eng.snt.mfcc");
  ASSERT_NE(e.engine, nullptr);
  ASSERT_EQ(e.Evaluate(Request("cat zebra dog"), native_resources::TonePcm("cat dog")), 0);
  ASSERT_NE(e.Slots()->snt, nullptr);
  EXPECT_EQ(WordKinds(e.Slots()->snt), (Words{"cat:norm", "zebra:del", "dog:norm"}));
}

}  // namespace
