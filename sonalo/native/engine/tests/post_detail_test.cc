// The detail fields every English evaluator shares: word text, generated pronunciations, times,
// dp types and which entries are words.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <memory>
#include <string>

#include "sonalo/native/engine/tests/snt_fixture.h"
#include "wtk_post_detail.h"
#include "wtk_pps.h"
#include "wtk_prongen.h"

namespace {

using native_test::Sentence;
using native_test::Sil;

// The result points into the given string and copies nothing, so the string must outlive it. The
// cast is needed because wtk_string holds a plain char*.
wtk_string Str(const std::string& s) { return wtk_string{const_cast<char*>(s.data()), static_cast<int>(s.size())}; }

TEST(PostDetail, WordTextRule) {
  const struct {
    const char *written, *aligned;
    int symbol;
    const char* want;
  } cases[] = {
      {"Don't,", "don't", 0, "Don't"},
      {"Don't,", "don't", 1, "Don't,"},
      {"\"Hello!\"", "hello", 0, "Hello"},
      {"(ABC)", "abc", 0, "ABC"},
      {"e-mail", "email", 0, "e-mai"},  // characters as written, as many as the aligned word has
      {"Hi", "hello", 0, "Hi"},         // cut at the end of the written text
      {"123", "one", 0, "123"},         // no letter in common: the written text
      {"", "word", 0, "word"},          // nothing written: the aligned text
  };
  for (const auto& c : cases) {
    // These copies have to live until the comparison, since w, a and possibly the result point
    // into them.
    const std::string written = c.written, aligned = c.aligned;
    const wtk_string w = Str(written), a = Str(aligned);
    const wtk_string r = wtk_post_word_char(&w, &a, c.symbol);
    // The text is built from pointer and length, as a piece cut from the middle of a word has no
    // zero byte after it.
    EXPECT_EQ(std::string(r.data, static_cast<size_t>(r.len)), c.want) << c.written << " / " << c.aligned;
  }
  const std::string aligned = "word";
  const wtk_string a = Str(aligned);
  const wtk_string r = wtk_post_word_char(nullptr, &a, 1);
  EXPECT_EQ(std::string(r.data, static_cast<size_t>(r.len)), "word");
}

// A request with just a pronunciation table. The three words cover the values 0, 1 and 2 of the
// generated field, and a word absent from the table is expected to count as 1.
struct PronTable {
  PronTable() : hash(wtk_str_hash_new(16)) {
    Add("known", 0);
    Add("fake", 1);
    Add("twice", 2);
    ref.prons = hash;
    param.reference = &ref;
    param.rank = 100;
    param.precision = 1;
    param.rateScale = 1;
  }
  ~PronTable() { wtk_str_hash_delete(hash); }
  void Add(const char* w, int generated) {
    // The entry comes from the hash's own heap, so it is not deleted separately, and zalloc leaves
    // its other fields zero.
    auto* e = static_cast<wtk_prongen_entry*>(wtk_heap_zalloc(hash->heap, sizeof(wtk_prongen_entry)));
    e->generated = generated;
    wtk_str_hash_add2(hash, w, static_cast<int>(strlen(w)), e);
  }
  wtk_str_hash* hash;
  wtk_pps_ref ref{};
  wtk_engsnt_param param{};
};

TEST(PostDetail, FakePronFromThePronunciationTable) {
  PronTable t;
  const struct {
    const char* word;
    int want;  // 0: no key
  } cases[] = {{"known", 0}, {"fake", 1}, {"twice", 2}, {"unknown", 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(wtk_post_fake_pron(&t.param, c.word, static_cast<int>(strlen(c.word))), c.want) << c.word;
    // The same word is tried through the JSON writer too, where the value 0 must show as an absent
    // key and not as a key holding 0.
    Sentence s({{c.word, {{"k", 3}}}});
    std::unique_ptr<cJSON, decltype(&cJSON_Delete)> o(cJSON_CreateObject(), cJSON_Delete);
    ASSERT_EQ(wtk_post_add_fake_pron(o.get(), &t.param, &s.words[0]), 0);
    const cJSON* f = cJSON_GetObjectItemCaseSensitive(o.get(), "fake_pron");
    if (c.want == 0) {
      EXPECT_EQ(f, nullptr) << c.word;
    } else {
      ASSERT_NE(f, nullptr) << c.word;
      EXPECT_EQ(f->valuedouble, c.want);
    }
  }
  wtk_engsnt_param none{};
  EXPECT_EQ(wtk_post_fake_pron(&none, "any", 3), 0);  // no request dictionary: nothing known
}

TEST(PostDetail, TimesEndAtTheLastRealPhone) {
  // In frames, "a" takes 0 to 10 and its "sp" 10 to 15, "b" takes 15 to 45, and the "sp" of "c" 45
  // to 49. At 10 ms a frame this gives the ends 100 and 450 below.
  Sentence s({{"a", {{"ax", 10}, {"sp", 5}}}, {"b", {{"b", 20}, {"iy", 10}}}, {"c", {{"sp", 4}}}});
  // A last phone that ends before its word's start (a word moved after alignment).
  s.words[1].start = 60 * 100000.0;
  // With its flags cleared, the "sp" can be told from a real phone only by its name.
  s.phones[0][1].flags = 0;
  struct Case {
    int word;
    long start, end, dur;
  } cases[] = {
      {0, 0, 100, 100},   // "sp" at the end is not counted
      {1, 600, 450, 0},   // ends before it starts: dur 0
      {2, 450, 0, 0},     // only "sp": end 0
  };
  for (const Case& c : cases) {
    std::unique_ptr<cJSON, decltype(&cJSON_Delete)> o(cJSON_CreateObject(), cJSON_Delete);
    ASSERT_EQ(wtk_post_add_times(o.get(), &s.words[c.word]), 0);
    char* text = cJSON_PrintUnformatted(o.get());
    // Comparing the whole text fixes the order of the keys and shows that the times are written as
    // whole numbers.
    const std::string want = "{\"start\":" + std::to_string(c.start) + ",\"end\":" + std::to_string(c.end) +
                             ",\"dur\":" + std::to_string(c.dur) + "}";
    EXPECT_EQ(text, want) << c.word;
    // cJSON allocates the printed text with malloc by default, so the caller releases it with
    // free.
    free(text);
  }
  // With the last phone skipped, the end falls back to the phone before it: 10 + 5 + 20 = 35
  // frames.
  s.phones[1][1].flags = WTK_GOP_PHN_SKIP;
  EXPECT_DOUBLE_EQ(wtk_post_word_end(&s.words[1]), 35 * 100000.0);
}

TEST(PostDetail, WordSelectionAndDpType) {
  // The order matters, as the table below refers to these words by index. Fillers are given both
  // by name and by flag, since either must be enough to rule a word out.
  Sentence s({Sil(5),
              {"_fil_", {{"fil", 3}}},
              {"_filv_", {{"fil", 3}}},
              {"um", {{"ah", 3}}, WTK_GOP_NORM, WTK_GOP_WRD_FIL},
              {"<s>", {{"sil", 3}}},
              {"a", {{"ax", 3}}},
              {"b", {{"b", 3}}, WTK_GOP_DEL},
              {"c", {{"k", 3}}, WTK_GOP_INS},
              {"d", {{"d", 3}}, WTK_GOP_SUB},
              {"e", {{"iy", 3}}, WTK_GOP_NORM, WTK_GOP_WRD_REPEATED},
              {"f", {{"f", 3}}, WTK_GOP_RB}});
  // Normal, deleted and repeated words count in both modes, a substituted word only in the second,
  // and inserted and WTK_GOP_RB words in neither. Only a deleted word gets dp_type 1 and only a
  // repeated one 2.
  const struct {
    int word;
    bool norm_del, norm_del_sub;
    const char* dp;  // "dp_type" written, "" for none
  } cases[] = {
      {0, false, false, ""}, {1, false, false, ""}, {2, false, false, ""}, {3, false, false, ""},
      {4, false, false, ""}, {5, true, true, ""},   {6, true, true, "1"},  {7, false, false, ""},
      {8, false, true, ""},  {9, true, true, "2"},  {10, false, false, ""},
  };
  for (const auto& c : cases) {
    const wtk_gop_wrd* w = &s.words[c.word];
    // The function returns an int, so it is compared with 0 before being matched against a bool.
    EXPECT_EQ(wtk_post_is_word(w, WTK_POST_DP_NORM_DEL) != 0, c.norm_del) << c.word;
    EXPECT_EQ(wtk_post_is_word(w, WTK_POST_DP_NORM_DEL_SUB) != 0, c.norm_del_sub) << c.word;
    std::unique_ptr<cJSON, decltype(&cJSON_Delete)> o(cJSON_CreateObject(), cJSON_Delete);
    ASSERT_EQ(wtk_post_add_dp_type(o.get(), w), 0);
    const cJSON* d = cJSON_GetObjectItemCaseSensitive(o.get(), "dp_type");
    EXPECT_EQ(d ? std::to_string(d->valueint) : std::string(), c.dp) << c.word;
  }
}

TEST(PostDetail, PhoneListWithAndWithoutLetterPositions) {
  Sentence s({{"at", {{"ae", 3}, {"sp", 2}, {"t", 3}}}});
  // The flagged phone in the middle must be missing from both lists.
  s.phones[0][1].flags = WTK_GOP_PHN_SKIP;
  // The two scores test rounding in both directions: 80.4 gives 80 and 49.5 gives 50.
  s.phones[0][0].gop_score = 80.4;
  s.phones[0][2].gop_score = 49.5;
  s.phones[0][2].err = 1;
  std::string id0 = "1", id2 = "2";
  // The ids are views of the local strings, which therefore have to stay alive until the phones
  // are written.
  s.phones[0][0].phid = Str(id0);
  s.phones[0][2].phid = Str(id2);
  wtk_engsnt_param p{};
  p.rank = 100;
  p.precision = 1;
  p.rateScale = 1;
  // Setting phdet adds phid and pherr between the name and the score; without it the same phones
  // carry only those two.
  for (int phdet : {0, 1}) {
    p.phdet = phdet;
    std::unique_ptr<cJSON, decltype(&cJSON_Delete)> o(cJSON_CreateObject(), cJSON_Delete);
    ASSERT_EQ(wtk_post_add_phones(o.get(), &p, &s.words[0]), 0);
    char* text = cJSON_PrintUnformatted(o.get());
    EXPECT_STREQ(text, phdet ? "{\"phone\":[{\"char\":\"ae\",\"phid\":\"1\",\"pherr\":0,\"score\":80},"
                               "{\"char\":\"t\",\"phid\":\"2\",\"pherr\":1,\"score\":50}]}"
                             : "{\"phone\":[{\"char\":\"ae\",\"score\":80},{\"char\":\"t\",\"score\":50}]}");
    free(text);
  }
}

}  // namespace
