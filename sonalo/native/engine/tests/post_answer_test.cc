// Answer evaluators: choice, keyword answer with its phrase network, candidate answer.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "post_fixture.h"
#include "snt_fixture.h"
#include "wtk_post.h"
#include "wtk_post_answer.h"
#include "wtk_pps.h"
#include "wtk_wordnet.h"

namespace {

using native_test::Sentence;

// A context with options: their results (none: not recognised) and answer values.
struct Request : native_test::PostContext {
  // Each option adds one entry to ref.answers and one to list, so both share an index. An option
  // without a result gets a null sentence, which keeps its place and does not shift the ones after
  // it.
  void Options(const std::vector<std::pair<std::optional<double>, double>>& opts) {
    for (const auto& o : opts) {
      wtk_array_push2(ref.answers, &o.second);
      wtk_gop_snt* s = nullptr;
      if (o.first) {
        // Each sentence has its own allocation, so the raw pointers in list stay valid when snts
        // grows.
        snts.push_back(std::make_unique<wtk_gop_snt>());
        *snts.back() = wtk_gop_snt{};
        snts.back()->score = *o.first;
        s = snts.back().get();
      }
      list.push_back(s);
    }
    // The pointer is taken after the loop because push_back may move the list's storage. Code that
    // pushes to list later has to set it again.
    align.snts = list.data();
    align.nsnt = static_cast<int>(list.size());
  }
  std::vector<std::string> Keys() const { return native_test::Keys(parsed.get()); }
  double Number(const char* key) const { return native_test::Num(parsed.get(), key); }
  std::vector<std::unique_ptr<wtk_gop_snt>> snts;
  std::vector<wtk_gop_snt*> list;
};

// The kind of a type run over one request.
struct Kind {
  // EXPECT_EQ is used since the ASSERT macros return from the function and cannot be used in a
  // constructor. The request is only pointed to, so it must outlive this object; results are read
  // from it after Process.
  Kind(int type, const char* post_keys, Request* r) : kind(type, post_keys), request(r) { EXPECT_EQ(kind.loaded, 0); }
  int Process() {
    request->Run(kind);
    return request->rc;
  }
  native_test::PostKind kind;
  Request* request;
};

struct ChoiceCase {
  const char* name;
  std::vector<std::pair<std::optional<double>, double>> options;  // score (none: not recognised), answer
  float rank, precision;
  double overall;
};

TEST(Choice, RightOptionAgainstWrongOnes) {
  const std::optional<double> none;
  // With both thresholds at 50, the best right option has to reach 50 and no wrong option may go
  // above 50. So right 50 passes and 49 fails, wrong 50 passes and 55 fails. An answer value of 0
  // marks a wrong option, while 1 and 2 both mark right ones. Where the choice succeeds, the
  // expected overall equals the rank.
  const ChoiceCase cases[] = {
      {"right 70, wrong 40", {{70, 1}, {40, 0}}, 100, 1, 100},
      {"right 70, wrong 55", {{70, 1}, {55, 0}}, 100, 1, 0},
      {"wrong at the margin", {{70, 1}, {50, 0}}, 100, 1, 100},
      {"right below pos_thres", {{49, 1}, {10, 0}}, 100, 1, 0},
      {"right at pos_thres", {{50, 1}}, 100, 1, 100},
      {"only a wrong option recognised", {{none, 1}, {80, 0}}, 100, 1, 0},
      {"nothing recognised", {{none, 1}, {none, 0}}, 100, 1, 0},
      {"best of two right options", {{30, 1}, {75, 2}, {20, 0}}, 100, 1, 100},
      {"answer 0 is wrong", {{70, 0}}, 100, 1, 0},
      {"rank 4", {{70, 1}, {40, 0}}, 4, 1, 4},
      {"rank 4 at precision 0.5", {{70, 1}}, 4, 0.5, 4},
      {"rank 0 is no 0/0", {{70, 1}, {40, 0}}, 0, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Options appends to the request, so each row needs a new one.
    Request r;
    r.param.rank = c.rank;
    r.param.precision = c.precision;
    r.Options(c.options);
    Kind k(3, "pos_thres=50;neg_thres=50;", &r);
    ASSERT_EQ(k.Process(), 0);
    EXPECT_EQ(r.Keys(), (std::vector<std::string>{"rank", "precision", "overall"}));
    // The ranks and precisions in the table, 0.5 included, have exact binary forms, so they can be
    // compared without a tolerance.
    EXPECT_EQ(r.Number("rank"), c.rank);
    EXPECT_EQ(r.Number("precision"), c.precision);
    const double overall = r.Number("overall");
    // Rank 0 must not turn into 0/0: the result would be NaN, for which JSON has no number.
    EXPECT_TRUE(std::isfinite(overall));
    EXPECT_EQ(overall, c.overall);
  }
}

TEST(Choice, ChineseChoiceSharesTheRowAndKeys) {
  Request r;
  r.Options({{70, 1}, {60, 0}});
  r.Generated("zorp");
  {
    Kind k(9, "neg_thres=65;", &r);  // the margin read from the cfg: 60 no longer beats it
    ASSERT_EQ(k.Process(), 0);
    EXPECT_EQ(r.Keys(), (std::vector<std::string>{"rank", "precision", "overall", "fake_words"}));
    EXPECT_EQ(r.Number("overall"), 100);
    cJSON* fake = cJSON_GetObjectItemCaseSensitive(r.parsed.get(), "fake_words");
    ASSERT_NE(fake, nullptr);
    EXPECT_STREQ(cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(fake, "char")), "zorp");
  }
  // Without any alignment the choice is 0 and the keys are the same.
  Request none;
  Kind k(3, "", &none);
  // With a null alignment the evaluator has no option list to look at, yet it must return 0 and
  // write the full set of keys.
  none.param.align = nullptr;
  ASSERT_EQ(k.Process(), 0);
  EXPECT_EQ(none.Keys(), (std::vector<std::string>{"rank", "precision", "overall"}));
  EXPECT_EQ(none.Number("overall"), 0);
}

// Keyword network

struct Phrases {
  // Three levels are built for the C interface: text owns the characters, words points into text,
  // and list points into words. The second loop starts only when words is complete, since a later
  // push could move an inner vector's storage. None of text or words may change while list is in
  // use.
  explicit Phrases(std::vector<std::vector<std::string>> p) : text(std::move(p)) {
    for (auto& ph : text) {
      words.emplace_back();
      for (auto& w : ph) words.back().push_back(wtk_string{w.data(), static_cast<int>(w.size())});
    }
    for (auto& w : words) list.push_back(wtk_wordnet_phrase{w.data(), static_cast<int>(w.size())});
  }
  std::vector<std::vector<std::string>> text;
  std::vector<std::vector<wtk_string>> words;
  std::vector<wtk_wordnet_phrase> list;
};

// In the tables below, kind 0 is an inserted word, 1 a deleted or skipped one, 2 a match and 3 a
// substitution.
struct Item {
  std::string text;
  int kind;
  float score;
  // Exact float comparison works because the expected scores are whole numbers.
  bool operator==(const Item& o) const { return text == o.text && kind == o.kind && score == o.score; }
};

// GoogleTest finds this operator through the type's namespace and uses it to print the items when
// a comparison fails.
std::ostream& operator<<(std::ostream& os, const Item& i) {
  return os << "{" << i.text << " " << i.kind << " " << i.score << "}";
}

struct NetCase {
  const char* name;
  wtk_wordnet_cfg costs;  // del, ins, mat, sub
  std::vector<std::vector<std::string>> pos, neg;
  std::vector<std::pair<std::string, float>> words;
  std::vector<Item> items;  // reverse time order
};

TEST(Wordnet, AlignsRecognisedWordsAgainstKeyPhrases) {
  // The lists run backwards in time, so each starts with the closing "-" arc, and "-p" or "-n"
  // stands just before the words of its positive or negative phrase. In "two layers" the words are
  // the, cat 50, a, cat 90: "the" and "a" are outside the vocabulary and drop out, and cat 90
  // comes before cat 50.
  const NetCase cases[] = {
      // Along "-": the match of "cat" and the unused "-p" arc both cost more than deleting.
      {"edit costs", {1, 1, 0, 1, 0, 0}, {{"cat"}}, {}, {{"cat", 80}}, {{"-", 1, 0}, {"-p", 1, 0}, {"cat", 2, 80}}},
      // All costs 0: a step never loses to a deletion, and a different word still counts as kind 2.
      {"all costs 0", {0, 0, 0, 0, 0, 0}, {{"cat"}}, {}, {{"cat", 80}}, {{"-", 2, 80}, {"-p", 1, 0}, {"cat", 1, 0}}},
      {"a negative phrase matched",
       {1, 1, 0, 1, 0, 0},
       {{"cat"}},
       {{"dog"}},
       {{"dog", 70}},
       {{"-", 1, 0}, {"-n", 1, 0}, {"dog", 2, 70}}},
      // Deleting "big" and matching "dog" costs 6: "-" substitutes the word at 7 from the cheaper C.
      {"a substitution",
       {3, 3, 0, 1, 0, 0},
       {{"cat"}, {"big", "dog"}},
       {},
       {{"dog", 60}},
       {{"-", 3, 60}, {"-p", 1, 0}, {"cat", 1, 0}}},
      // Words outside the phrases are not aligned.
      {"two layers",
       {1, 0, 0, 1, 0, 0},
       {{"cat"}},
       {},
       {{"the", 10}, {"cat", 50}, {"a", 20}, {"cat", 90}},
       {{"-", 1, 0}, {"-p", 1, 0}, {"cat", 2, 90}, {"-p", 1, 0}, {"cat", 2, 50}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Phrases pos(c.pos), neg(c.neg);
    std::vector<wtk_wordnet_word> words;
    // The loop variable has to be a reference. With a copy, the stored pointer would refer to a
    // string that is gone after each pass.
    for (auto& w : c.words) words.push_back({{const_cast<char*>(w.first.data()), static_cast<int>(w.first.size())}, w.second});
    wtk_heap* heap = wtk_heap_new(1024);
    wtk_wordnet_item* items = nullptr;
    // A count of -1 cannot pass for a result: if the call left it unset, got would stay empty and
    // the comparison would fail.
    int n = -1;
    ASSERT_EQ(wtk_wordnet_align(&c.costs, heap, pos.list.data(), static_cast<int>(pos.list.size()), neg.list.data(),
                                static_cast<int>(neg.list.size()), words.data(), static_cast<int>(words.size()),
                                &items, &n),
              0);
    // The texts are copied into std::string and compared before the heap is deleted, so nothing
    // here reads an item afterwards.
    std::vector<Item> got;
    for (int i = 0; i < n; ++i) got.push_back({std::string(items[i].text.data, items[i].text.len), items[i].kind, items[i].score});
    EXPECT_EQ(got, c.items);
    wtk_heap_delete(heap);
  }
}

TEST(Wordnet, NoVocabularyWordGivesNoAlignment) {
  using Texts = std::vector<std::vector<std::string>>;
  Phrases pos(Texts{{"red", "cat"}}), neg(Texts{{"no"}});
  // These strings are not const, so data() gives the char* that wtk_string takes. Neither word
  // occurs in a phrase.
  std::string a = "blue", b = "dog";
  wtk_wordnet_word words[] = {{{a.data(), 4}, 90}, {{b.data(), 3}, 80}};
  wtk_wordnet_cfg cfg;
  wtk_wordnet_cfg_init(&cfg);
  wtk_heap* heap = wtk_heap_new(1024);
  // Both outputs start with values that the call must replace, a non-null pointer and -1. The
  // checks below therefore prove that it clears them even when there is nothing to align.
  wtk_wordnet_item* items = reinterpret_cast<wtk_wordnet_item*>(1);
  int n = -1;
  // Finding no vocabulary word is an ordinary outcome, so the return value is still 0.
  EXPECT_EQ(wtk_wordnet_align(&cfg, heap, pos.list.data(), 1, neg.list.data(), 1, words, 2, &items, &n), 0);
  EXPECT_EQ(items, nullptr);
  EXPECT_EQ(n, 0);
  wtk_heap_delete(heap);
}

struct JudgeCase {
  const char* name;
  std::vector<Item> items;
  float pos_thres, neg_thres;
  float overall;
};

TEST(KeywordAnswer, PositiveAndNegativeGroups) {
  // Scores run up to 100 while thresholds are fractions: 90 and 80 together pass 0.8 but not 0.9,
  // and 90 alone passes 0.9. A matched negative phrase with no positive one gives 0. When both are
  // present, a neg_thres of 0.5 lets "not" at 30 through and stops it at 60. A skipped word
  // disqualifies its whole phrase, positive or negative.
  const JudgeCase cases[] = {
      {"positive phrase whole", {{"-", 1, 0}, {"-p", 1, 0}, {"cat", 2, 90}, {"big", 2, 80}}, 0.8f, 0, 100},
      {"positive value below pos_thres", {{"-p", 1, 0}, {"cat", 2, 90}, {"big", 2, 80}}, 0.9f, 0, 0},
      {"a skipped word is no positive", {{"-p", 1, 0}, {"cat", 2, 90}, {"big", 1, 0}}, 0, 0, 0},
      {"substituted and inserted words do not count",
       {{"-p", 1, 0}, {"cat", 2, 90}, {"big", 3, 10}, {"the", 0, 5}},
       0.9f,
       0,
       100},
      {"negative phrase only", {{"-n", 1, 0}, {"not", 2, 90}}, 0, 0, 0},
      {"both, positive above the threshold above negative",
       {{"-n", 1, 0}, {"not", 2, 30}, {"-p", 1, 0}, {"cat", 2, 85}},
       0,
       0.5f,
       100},
      {"both, negative above the threshold",
       {{"-n", 1, 0}, {"not", 2, 60}, {"-p", 1, 0}, {"cat", 2, 85}},
       0,
       0.5f,
       0},
      {"a negative phrase with a skipped word does not count",
       {{"-n", 1, 0}, {"not", 1, 0}, {"-p", 1, 0}, {"cat", 2, 85}},
       0.8f,
       0,
       100},
      {"no items", {}, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the thresholds are set and the rest of both records is zero, so the judge has to work
    // from the items and these two values alone.
    wtk_post_pche_cfg cfg{};
    cfg.wordnet.pos_thres = c.pos_thres;
    cfg.wordnet.neg_thres = c.neg_thres;
    wtk_post_pche k{};
    k.cfg = &cfg;
    std::vector<wtk_wordnet_item> items;
    for (auto& i : c.items)
      items.push_back({{const_cast<char*>(i.text.data()), static_cast<int>(i.text.size())}, i.kind, i.score});
    // In the row without items data() may be null, so the judge has to go by the count.
    EXPECT_EQ(wtk_post_pche_judge(&k, items.data(), static_cast<int>(items.size())), c.overall);
  }
}

TEST(KeywordAnswer, ProcessOverTheRecognisedWords) {
  Request r;
  // The arrays hold pointers to string buffers, not the buffers themselves, which is why phrase
  // pushes the address of its local pointer.
  r.ref.pos = wtk_dyn_array_new(2, sizeof(wtk_strbuf*));
  r.ref.neg = wtk_dyn_array_new(2, sizeof(wtk_strbuf*));
  auto phrase = [](wtk_dyn_array* a, const char* t) {
    wtk_strbuf* b = wtk_strbuf_new(16, 1);
    wtk_strbuf_push(b, t, static_cast<int>(strlen(t)));
    wtk_dyn_array_push2(a, &b);
  };
  phrase(r.ref.pos, "black cat");
  phrase(r.ref.neg, "no");
  Sentence s({native_test::Sil(5), {"a", {{"ax", 3}}, WTK_GOP_NORM, 0, 0, 50}, {"black", {{"b", 3}}, WTK_GOP_NORM, 0, 0, 90},
              {"cat", {{"k", 3}}, WTK_GOP_NORM, 0, 0, 80}, native_test::Sil(5)});
  r.align.snt = &s.snt;
  // The words black at 90 and cat at 80 form the positive phrase: together they pass 0.8 and fail
  // 0.9. The spoken "a" belongs to no phrase, and the negative "no" was not said.
  for (const auto& [keys, overall] : std::vector<std::pair<const char*, double>>{
           {"wordnet={del_cost=1;ins_cost=1;sub_cost=1;pos_thres=0.8;};", 100},
           {"wordnet={del_cost=1;ins_cost=1;sub_cost=1;pos_thres=0.9;};", 0}}) {
    SCOPED_TRACE(keys);
    Kind k(4, keys, &r);
    ASSERT_EQ(k.Process(), 0);
    EXPECT_EQ(r.Keys(), (std::vector<std::string>{"rank", "precision", "overall"}));
    EXPECT_EQ(r.Number("overall"), overall);
  }
  // Nothing recognised: 0.
  r.align.snt = nullptr;
  Kind k(4, "", &r);
  ASSERT_EQ(k.Process(), 0);
  EXPECT_EQ(r.Number("overall"), 0);
  // The buffers go first because their pointers are read from the array's own storage.
  for (wtk_dyn_array* a : {r.ref.pos, r.ref.neg}) {
    for (int i = 0; i < a->nslot; ++i) wtk_strbuf_delete(static_cast<wtk_strbuf**>(a->slot)[i]);
    wtk_dyn_array_delete(a);
  }
}

// Candidate answer

struct CandidateCase {
  const char* name;
  std::vector<std::optional<double>> scores;
  int index;
  double overall;
};

TEST(CandidateAnswer, ChoosesTheFirstCandidateAboveThres) {
  const std::optional<double> none;
  // The index counts from 1, and 0 means that no candidate was chosen. A score equal to thres is
  // enough, so 50 beats a later 90. If none reaches thres, the first recognised candidate is taken
  // and not the best one: 40 and 45 give index 1 with 40.
  const CandidateCase cases[] = {
      {"40 and 70", {40, 70}, 2, 70},
      {"40 and 45", {40, 45}, 1, 40},
      {"first not recognised, second 30", {none, 30}, 2, 30},
      {"first reaching thres wins", {50, 90}, 1, 50},
      {"none recognised", {none, none}, 0, 0},
      {"no candidates", {}, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Request r;
    std::vector<std::pair<std::optional<double>, double>> opts;
    // The answer value is 0 for every candidate, so the choice can rest only on the scores.
    for (auto s : c.scores) opts.emplace_back(s, 0);
    r.Options(opts);
    Kind k(5, "thres=50;", &r);
    ASSERT_EQ(k.Process(), 0);
    const auto keys = r.Keys();
    // The size is asserted first since begin() + 4 is invalid on a shorter vector. Only four keys
    // are compared, which leaves room for further ones after "index".
    ASSERT_GE(keys.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 4),
              (std::vector<std::string>{"rank", "precision", "overall", "index"}));
    EXPECT_EQ(r.Number("index"), c.index);
    EXPECT_EQ(r.Number("overall"), c.overall);
  }
}

// Details of the chosen candidate, paired with the words of its text.
TEST(CandidateAnswer, DetailsOfTheChosenCandidate) {
  // The recognised words are paired with a text of three words. The filler and the inserted
  // "the_1" have no partner there and are left out, while the deleted "dog_1" keeps its place with
  // score 0.
  Sentence chosen({native_test::Sil(10),
                   {"big_1", {{"b", 10}, {"ih", 10}, {"g", 10}}, WTK_GOP_NORM, 0, 0, 81.6},
                   {"_fil_", {{"fil", 5}}, WTK_GOP_NORM, WTK_GOP_WRD_FIL},
                   {"the_1", {{"dh", 5}}, WTK_GOP_INS, 0, 0, 50},
                   {"cat_1", {{"k", 10}, {"ae", 10}, {"t", 10}, {"sp", 5}}, WTK_GOP_NORM, 0, 0, 66.4},
                   {"dog_1", {{"d", 10}}, WTK_GOP_DEL, 0, 0, 0},
                   native_test::Sil(10)});
  chosen.snt.score = 75;
  for (int symbol : {0, 1}) {
    SCOPED_TRACE(symbol);
    Request r;
    r.param.symbol = symbol;
    r.Options({{30, 0}, {75, 0}});
    // This frees the sentence that Options made. The next line replaces the pointer to it at once;
    // align.snts refers to the list's storage, so it sees the change.
    r.snts[1] = nullptr;
    r.list[1] = &chosen.snt;
    std::vector<wtk_txtparser*> parsers;
    // There is one parsed text for each candidate, in the same order. The second candidate wins,
    // so the details must show words of the second text and none of "A red sun."
    for (const char* text : {"A red sun.", "Big, Cat! dog?"}) {
      wtk_txtparser* p = wtk_txtparser_new2();
      ASSERT_EQ(wtk_txtparser_parse(p, text, static_cast<int>(strlen(text))), 0);
      wtk_array_push2(r.ref.lm, &p);
      parsers.push_back(p);
    }
    {
      // The evaluator ends with this block, before the parsers that ref.lm points to are deleted;
      // the result stays in the request.
      Kind k(5, "thres=50;", &r);
      ASSERT_EQ(k.Process(), 0);
    }
    EXPECT_EQ(r.Keys(), (std::vector<std::string>{"rank", "precision", "overall", "index", "details"}));
    EXPECT_EQ(r.Number("index"), 2);
    const cJSON* d = cJSON_GetObjectItemCaseSensitive(r.parsed.get(), "details");
    ASSERT_EQ(cJSON_GetArraySize(d), 3);
    // The first index is the symbol setting: 0 drops the punctuation and 1 keeps it.
    const char* const chars[2][3] = {{"Big", "Cat", "dog"}, {"Big,", "Cat!", "dog?"}};
    // Scores are rounded to whole numbers: 81.6 gives 82 and 66.4 gives 66.
    const double scores[] = {82, 66, 0};
    for (int i = 0; i < 3; ++i) {
      const cJSON* w = cJSON_GetArrayItem(d, i);
      std::vector<std::string> keys;
      // The child list is walked in order, so the order of the keys is tested as well as their
      // names.
      for (const cJSON* c = w->child; c; c = c->next) keys.push_back(c->string);
      EXPECT_EQ(keys, (std::vector<std::string>{"char", "score", "start", "end", "dur"}));
      EXPECT_STREQ(cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(w, "char")), chars[symbol][i]);
      EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(w, "score")->valuedouble, scores[i]);
    }
    // Before "cat" lie 10 frames of silence, 30 of "big", 5 of filler and 5 of "the", 50 in all,
    // so it starts at 500 ms. Its three real phones add 30 frames, which gives 800.
    const cJSON* cat = cJSON_GetArrayItem(d, 1);
    EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(cat, "start")->valuedouble, 500);
    EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(cat, "end")->valuedouble, 800);  // before the "sp"
    EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(cat, "dur")->valuedouble, 300);
    for (wtk_txtparser* p : parsers) wtk_txtparser_delete(p);
  }
}

TEST(CandidateAnswer, RateScaleAppliesOnce) {
  Request r;
  // If the scale were applied twice, 70 would become 100.8 and not 84, and the result at rank 10
  // could not be 8.
  r.param.rateScale = 1.2f;
  r.param.rank = 10;
  r.Options({{70, 0}});
  Kind k(5, "", &r);
  ASSERT_EQ(k.Process(), 0);
  EXPECT_EQ(r.Number("overall"), 8);  // 70 x 1.2 = 84, to rank 10: 8.4, at precision 1: 8
}

}  // namespace
