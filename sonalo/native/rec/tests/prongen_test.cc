// Pronunciations for reference words: dictionaries, compounds, e-mail spellings, placeholders.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testing/fixtures/files.h"
#include "testing/fixtures/process.h"
#include "wtk_prongen.h"

namespace {

std::string Text(const wtk_string* s) { return std::string(s->data, static_cast<size_t>(s->len)); }

std::string FirstText(const wtk_dict_word* w) {
  return w && w->texts ? std::string(w->texts->text.data, static_cast<size_t>(w->texts->text.len)) : "<none>";
}

struct Generator : testing::Test {
  void SetUp() override {
    const std::string path = dir / "words.db";
    ASSERT_EQ(nosqlite_create(path.c_str()), 0);
    nosqlite* db = nosqlite_open(path.c_str(), 0);
    for (auto [k, v] : std::vector<std::pair<std::string, std::string>>{
             {"well", "w eh l"}, {"being", "b iy ih ng"}, {"com", "k aa m"}, {"bob", "b aa b"},
             {"b", "b iy"}, {"o", "ow"}, {"x", "eh k s"}, {"c", "s iy"}, {"m", "eh m"}, {"well-being", "w eh l b iy ng"},
             {"hao", "hao3|hao4"}})
      nosqlite_set(db, k.data(), static_cast<unsigned char>(k.size()), v.data(), static_cast<unsigned short>(v.size()));
    nosqlite_close(db);
    g = wtk_prongen_new(path.c_str(), nullptr);
    ASSERT_NE(g, nullptr);
  }
  void TearDown() override { wtk_prongen_delete(g); }
  wtk_dict_word* Get(const std::string& word, int tts, int* generated) {
    return wtk_prongen_get(g, tts, word.data(), static_cast<int>(word.size()), generated);
  }
  vbx_fixtures::TempDir dir;
  wtk_prongen* g = nullptr;
};

TEST_F(Generator, CompoundsAreSplitAtPointsFirst) {
  struct Case {
    const char* word;
    const char* pron;
    int generated;
  } cases[] = {
      {"well", "w eh l", 0},
      {"being-well", "b iy ih ng w eh l", 0},
      {"well-being.com", "w eh l b iy ng k aa m", 0},  // "well-being" is a word itself
      {"bob.being-com", "b aa b b iy ih ng k aa m", 0},  // no point after "bob.": split at the hyphen
      {"being-bob.com", "<none>", 1},                  // "being-bob" is no word: a placeholder
      {"welldone", "<none>", 1},
  };
  for (const Case& c : cases) {
    int generated = -1;
    wtk_dict_word* w = Get(c.word, 1, &generated);
    ASSERT_NE(w, nullptr) << c.word;
    EXPECT_EQ(FirstText(w), c.pron) << c.word;
    EXPECT_EQ(generated, c.generated) << c.word;
  }
  int generated = -1;
  EXPECT_EQ(Get("being-bob.com", 0, &generated), nullptr);
  EXPECT_EQ(generated, 0);
}

TEST_F(Generator, EmailSpellingsHaveFourAlternatives) {
  int generated = -1;
  wtk_dict_word* w = Get("bob@x.com", 1, &generated);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(generated, 0);
  EXPECT_EQ(w->npron, 4);
  std::vector<std::string> texts;
  for (const wtk_dict_text* t = w->texts; t; t = t->next) texts.emplace_back(t->text.data, t->text.len);
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_NE(texts[2].find("b aa b ae t eh k s d oo t k aa m"), std::string::npos) << texts[2];
  EXPECT_NE(texts[3].find("b aa b sil ae t sil eh k s sil d oo t sil k aa m sil"), std::string::npos) << texts[3];
  EXPECT_NE(texts[0].find("sil b iy sil ow sil b iy sil ae t sil eh k s sil d oo t sil s iy"), std::string::npos)
      << texts[0];

  // A letter no dictionary has: no spelling, the placeholder instead.
  w = Get("bob@z.com", 1, &generated);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(generated, 1);
  EXPECT_EQ(w->npron, 5);
}

TEST_F(Generator, PlaceholdersAreNewWordsEachTime) {
  int g1 = 0, g2 = 0;
  wtk_dict_word* a = Get("zzz", 1, &g1);
  wtk_dict_word* b = Get("zzz", 1, &g2);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(g1 + g2, 2);
  EXPECT_EQ(Text(a->pron_list->phones[0]->name), "s");
  EXPECT_EQ(Get("zzz", 0, &g1), nullptr);
}

TEST_F(Generator, RequestPronunciationsOutsideThePhoneSetAreDropped) {
  cJSON* phones = cJSON_Parse(R"({"hello":"hh ah l ow|hh eh l ow","bad":"q q","n":5})");
  testing::internal::CaptureStdout();
  EXPECT_EQ(wtk_prongen_add_user_prons(g, phones), 0);
  testing::internal::GetCapturedStdout();
  cJSON_Delete(phones);
  int generated = -1;
  wtk_dict_word* w = Get("hello", 0, &generated);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->npron, 2);
  EXPECT_EQ(Get("bad", 0, &generated), nullptr);
  wtk_prongen_reset(g);
  EXPECT_EQ(Get("hello", 0, &generated), nullptr);
}

TEST_F(Generator, RequestEntriesAndTheGeneratedWords) {
  wtk_str_hash* dict = wtk_str_hash_new(17);
  int generated = 0;
  wtk_dict_word* well = Get("well", 0, &generated);
  wtk_prongen_entry* e = wtk_prongen_add_entry(dict, well, generated, g);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->nprons, 1);
  EXPECT_EQ(Text(e->prons[0]), "w eh l");
  for (const char* word : {"qqq", "zzz"}) {
    std::string text = word;
    wtk_dict_word* w = wtk_prongen_get(g, 1, text.data(), 3, &generated);
    ASSERT_EQ(generated, 1);
    // A placeholder has no name of its own: the entry is stored under the word's text.
    w->name = wtk_heap_dup_string(dict->heap, text.data(), 3);
    ASSERT_NE(wtk_prongen_add_entry(dict, w, 1, g), nullptr);
  }
  cJSON* result = cJSON_CreateObject();
  EXPECT_EQ(wtk_fake_words_add_json(dict, result), 0);
  EXPECT_EQ(wtk_fake_words_add_json(nullptr, result), -1);
  char* json = cJSON_PrintUnformatted(result);
  const std::string script =
      "import json,sys\n"
      "pairs=json.loads(sys.argv[1],object_pairs_hook=lambda p:p)\n"
      "print(pairs[0][0], sorted(pairs[0][1]))\n";
  std::string out;
  vbx_fixtures::RunOptions options;
  options.output = &out;
  EXPECT_EQ(vbx_fixtures::RunProgram({"/usr/bin/python3", "-c", script, json}, options), 0);
  EXPECT_EQ(out, "fake_words [('char', 'qqq'), ('char', 'zzz')]\n");
  cJSON_free(json);
  cJSON_Delete(result);
  wtk_str_hash_delete(dict);
}

// A Chinese entry takes the pinyin dictionary's phones for each display form and keeps the forms,
// in order, as its pronunciation texts.
TEST_F(Generator, ChineseEntriesKeepTheirDisplayForms) {
  wtk_label* label = wtk_label_new(31);
  wtk_dict* pinyin = wtk_dict_new(label, 0);
  wtk_dict_word* py = wtk_dict_get_word_str(pinyin, "hao", 3, 1);
  ASSERT_NE(wtk_dict_add_prons(pinyin, py, "hh aw", 5), nullptr);
  g->pinyin = pinyin;
  g->chinese = 1;
  int generated = -1;
  wtk_dict_word* w = Get("hao", 0, &generated);
  ASSERT_NE(w, nullptr);
  wtk_str_hash* dict = wtk_str_hash_new(17);
  wtk_prongen_entry* e = wtk_prongen_add_entry(dict, w, generated, g);
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(e->nprons, 2);
  EXPECT_EQ(Text(e->prons[0]), "hao3");
  EXPECT_EQ(Text(e->prons[1]), "hao4");
  ASSERT_EQ(e->word->npron, 2);
  for (const wtk_dict_pron* p = e->word->pron_list; p; p = p->next) {
    ASSERT_EQ(p->nphones, 2);
    EXPECT_EQ(Text(p->phones[1]->name), "aw");
  }
  wtk_str_hash_delete(dict);
  wtk_dict_delete(pinyin);
  wtk_label_delete(label);
}

}  // namespace
