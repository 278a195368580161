// The answer and word evaluators in engines made from generated English sets, the tone voice
// reading one of the texts; results read back with python3.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "testing/fixtures/files.h"
#include "testing/fixtures/process.h"
#include "testing/native_resources/english_resources.h"
#include "wtk_engsnt.h"

namespace {

using Words = std::vector<std::string>;
using Fields = std::vector<std::pair<std::string, std::string>>;

// The generated sets know only these words, and the spoken texts in the tests are built from them.
// "zebra" in the choice test is outside the list, which is why it comes back under "fake_words".
const Words kWords = {"cat", "sun", "dog", "big", "red", "fish"};

// Top-level keys in order with their JSON values, as python3 reads them.
Fields ResultFields(const std::string& text) {
  vbx_fixtures::TempDir dir("native_post_result");
  vbx_fixtures::WriteFile(dir / "result.json", text);
  std::string out;
  vbx_fixtures::RunOptions options;
  options.output = &out;
  EXPECT_EQ(vbx_fixtures::RunProgram({"/usr/bin/python3",
                                      std::string(VBX_SOURCE_DIR) + "/sonalo/native/engine/tests/result_fields.py",
                                      dir / "result.json"},
                                     options),
            0)
      << text;
  Fields fields;
  for (size_t pos = 0; pos < out.size();) {
    // For "rank\t4\n" at pos 0, tab is 4 and nl is 6, so the key is "rank", the value is the 1
    // character from 5, and pos moves to 7. The step to nl + 1 counts on a newline after the last
    // line too.
    const size_t nl = out.find('\n', pos), tab = out.find('\t', pos);
    fields.emplace_back(out.substr(pos, tab - pos), out.substr(tab + 1, nl - tab - 1));
    pos = nl + 1;
  }
  return fields;
}

// Gives the first field with the key. A missing key yields "(none)", which matches no expected
// value and which atof reads as 0, so the checks for more than 80 fail as well.
std::string Field(const Fields& f, const std::string& key) {
  for (const auto& kv : f)
    if (kv.first == key) return kv.second;
  return "(none)";
}

// The evaluator's keys: the fields before the engine's own ("version", "res", timings).
Words EvaluatorKeys(const Fields& f) {
  Words k;
  for (const auto& kv : f) {
    if (kv.first == "version") break;
    k.push_back(kv.first);
  }
  return k;
}

// Owns the resource folder, the configuration and the engine made from it. root is a member, so it
// is destroyed after the destructor body has run, and the files outlast both engine and
// configuration.
struct Engine {
  Engine(const std::string& type, const std::string& post) {
    native_resources::EnglishOptions options;
    options.use_post = true;
    options.post = post;
    auto folder = native_resources::WriteEnglishSet(root.path(), type, kWords, options);
    cfg = wtk_engsnt_cfg_new_bin(folder.cfg.c_str(), nullptr);
    // When the configuration cannot be loaded, engine stays null and the tests stop at their
    // ASSERT_NE before calling Evaluate.
    if (cfg) engine = wtk_engsnt_new(cfg);
  }
  ~Engine() {
    // The engine goes first because it was made from cfg.
    wtk_engsnt_delete(engine);
    wtk_engsnt_cfg_delete(cfg);
  }
  // One evaluation in 10 ms chunks; the result's fields.
  Fields Evaluate(const std::string& request, const std::string& pcm) {
    // The tests evaluate several texts on one engine, so the state of the previous evaluation is
    // reset before the next start.
    wtk_engsnt_reset(engine);
    EXPECT_EQ(wtk_engsnt_start(engine, request.data(), static_cast<int>(request.size())), 0) << request;
    // Steps are in bytes and the last one may be shorter: 1000 bytes go in as 320, 320, 320 and
    // 40.
    for (size_t i = 0; i < pcm.size(); i += 320)
      EXPECT_EQ(wtk_engsnt_feed(engine, 0, pcm.data() + i, static_cast<int>(std::min<size_t>(320, pcm.size() - i))), 0);
    // The second argument 1 marks the end of the audio and carries no data. The result is fetched
    // only after it.
    EXPECT_EQ(wtk_engsnt_feed(engine, 1, nullptr, 0), 0);
    char* text = nullptr;
    int len = 0;
    EXPECT_EQ(wtk_engsnt_get_result(engine, &text, &len), 0);
    // The text is copied by its length before the buffer, which belongs to the caller, is freed.
    const std::string s = text ? std::string(text, static_cast<size_t>(len)) : "";
    free(text);
    return ResultFields(s);
  }
  vbx_fixtures::TempDir root{"native_post"};
  wtk_engsnt_cfg* cfg = nullptr;
  wtk_engsnt* engine = nullptr;
};

TEST(AnswerEngine, ChoiceOfTheSpokenOption) {
  Engine e("eng.choc.mfcc", "post={pos_thres=50;neg_thres=50;};");
  ASSERT_NE(e.engine, nullptr);
  const std::string request =
      "{\"lm\":[{\"text\":\"cat sun\",\"answer\":0},{\"text\":\"dog big\",\"answer\":1},"
      "{\"text\":\"red\",\"answer\":0}],\"rank\":4}";
  struct Case {
    const char* spoken;
    const char* overall;
  } cases[] = {{"dog big", "4"}, {"cat sun", "0"}, {"red", "0"}};
  // The score is all or nothing: the option with answer 1 gets the full rank of 4, and the two
  // with answer 0 get 0, however well they were read.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spoken);
    const Fields f = e.Evaluate(request, native_resources::TonePcm(c.spoken));
    EXPECT_EQ(EvaluatorKeys(f), (Words{"rank", "precision", "overall"}));
    EXPECT_EQ(Field(f, "rank"), "4");
    EXPECT_EQ(Field(f, "overall"), c.overall);
  }
  // An option word the database lacks is reported as generated.
  const Fields f = e.Evaluate("{\"lm\":[{\"text\":\"dog big\",\"answer\":1},{\"text\":\"zebra\",\"answer\":0}]}",
                              native_resources::TonePcm("dog big"));
  EXPECT_EQ(EvaluatorKeys(f), (Words{"rank", "precision", "overall", "fake_words"}));
  // This request has no rank, so the right option gets 100 where the earlier one got 4.
  EXPECT_EQ(Field(f, "overall"), "100");
  EXPECT_EQ(Field(f, "fake_words"), "{\"char\":\"zebra\"}");
}

TEST(AnswerEngine, CandidateAnswerIndexOfTheSpokenText) {
  Engine e("eng.pcha.mfcc", "post={thres=50;};");
  ASSERT_NE(e.engine, nullptr);
  const std::string request = "{\"lm\":[{\"text\":\"cat sun\"},{\"text\":\"dog big\"},{\"text\":\"red\"}]}";
  struct Case {
    const char* spoken;
    const char* index;
  } cases[] = {{"dog big", "2"}, {"cat sun", "1"}, {"red", "3"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spoken);
    const Fields f = e.Evaluate(request, native_resources::TonePcm(c.spoken));
    const Words keys = EvaluatorKeys(f);
    EXPECT_EQ(keys, (Words{"rank", "precision", "overall", "index", "details"}));
    // The index counts from 1 in the order of "lm": "cat sun" is 1, "dog big" 2 and "red" 3.
    EXPECT_EQ(Field(f, "index"), c.index);
    EXPECT_GT(std::atof(Field(f, "overall").c_str()), 80);
    // The chosen text's words, without the numbers of the choice lattice.
    std::string chars;
    // The marker is 8 characters long, so the value starts at at + 8 and runs to the next quote.
    // For "dog big" the loop collects "dog", then "big", and joins them with a space.
    for (size_t at = 0; (at = Field(f, "details").find("\"char\":\"", at)) != std::string::npos; at += 8) {
      const size_t from = at + 8;
      chars += (chars.empty() ? "" : " ") + Field(f, "details").substr(from, Field(f, "details").find('"', from) - from);
    }
    EXPECT_EQ(chars, c.spoken);
  }
}

TEST(WordEngine, WordReadAndNotSaid) {
  Engine e("eng.wrd.mfcc", "post={};");
  ASSERT_NE(e.engine, nullptr);
  // The reference differs from the spoken word in case and punctuation, yet must score above 80.
  // With symbol 1 the detail shows "Fish!" as written.
  Fields f = e.Evaluate("{\"refText\":\"Fish!\",\"symbol\":1}", native_resources::TonePcm("fish"));
  EXPECT_EQ(EvaluatorKeys(f), (Words{"forceout", "rank", "precision", "pron", "overall", "details"}));
  EXPECT_GT(std::atof(Field(f, "overall").c_str()), 80);
  EXPECT_EQ(Field(f, "pron"), Field(f, "overall"));
  const std::string details = Field(f, "details");
  // Position 1, not 0, because the array's opening bracket comes first.
  EXPECT_EQ(details.find("{\"char\":\"Fish!\",\"score\":"), 1u) << details;
  EXPECT_NE(details.find("\"phone\":[{\"char\":"), std::string::npos) << details;
  EXPECT_EQ(details.find("dp_type"), std::string::npos) << details;
  // Nothing said: the word is missing and the attempt scores 0.
  f = e.Evaluate("{\"refText\":\"fish\"}", native_resources::QuietPcm(1000));
  EXPECT_EQ(Field(f, "overall"), "0");
  EXPECT_NE(Field(f, "details").find("\"dp_type\":1"), std::string::npos) << Field(f, "details");
}

}  // namespace
