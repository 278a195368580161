// The label table and the pronunciation dictionary.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "sonalo/native/toolkit/tests/str_source.h"
#include "testing/fixtures/files.h"
#include "wtk_dict.h"

namespace {

using native_test::StrSource;

// Goes by the stored length, so the text need not end in a null byte.
std::string Text(const wtk_string* s) { return std::string(s->data, static_cast<size_t>(s->len)); }

TEST(Label, InsertFindAndReset) {
  wtk_label* l = wtk_label_new(1);  // one slot: every name shares it
  std::string buf = "hello";
  // The last argument 1 inserts a missing name; 0 only looks it up.
  wtk_name* a = wtk_label_find(l, buf.data(), 5, 1);
  ASSERT_NE(a, nullptr);
  // A different buffer with the same bytes finds the same node, and the check after it shows that
  // the table keeps its own copy of the name.
  EXPECT_EQ(wtk_label_find(l, "hello", 5, 1), a);
  EXPECT_NE(a->name->data, buf.data());
  EXPECT_EQ(Text(a->name), "hello");
  EXPECT_EQ(a->data, nullptr);
  // The fast form answers a slot's single node without comparing; the exact one does not.
  EXPECT_EQ(wtk_label_find(l, "other", 5, 0), a);
  EXPECT_EQ(wtk_label_find_exact(l, "other", 5), nullptr);
  // The empty name is an entry of its own. It also gives the slot a second node, which is what
  // makes the fast lookup below compare names.
  wtk_name* empty = wtk_label_find(l, "", 0, 1);
  ASSERT_NE(empty, nullptr);
  EXPECT_NE(empty, a);
  EXPECT_EQ(empty->name->len, 0);
  EXPECT_EQ(wtk_label_find(l, "other", 5, 0), nullptr);  // two nodes now: compared
  // Reset drops the names but leaves the table usable, as the insertion at the end shows.
  wtk_label_reset(l);
  EXPECT_EQ(wtk_label_find_exact(l, "hello", 5), nullptr);
  EXPECT_EQ(wtk_label_find(l, "hello", 5, 0), nullptr);  // empty slot
  EXPECT_NE(wtk_label_find(l, "hello", 5, 1), nullptr);
  wtk_label_delete(l);
}

// Owns a label table and a dictionary on top of it. The label member is declared first because the
// dictionary's initialiser uses it, and the dictionary is deleted first because its words point at
// names in the label table.
struct Dict {
  wtk_label* label = wtk_label_new(1033);
  wtk_dict* dict;
  explicit Dict(int sent = 0) : dict(wtk_dict_new(label, sent)) {}
  ~Dict() {
    wtk_dict_delete(dict);
    wtk_label_delete(label);
  }
  // Finds or creates the word, then adds the alternatives parsed from prons to those it already
  // has.
  wtk_dict_word* Word(const std::string& name, const std::string& prons) {
    wtk_dict_word* w = wtk_dict_get_word_str(dict, name.data(), static_cast<int>(name.size()), 1);
    return wtk_dict_add_prons(dict, w, prons.data(), static_cast<int>(prons.size()));
  }
};

// Lists the phone names of each pronunciation in list order, so the tests can check the order as
// well as the content.
std::vector<std::vector<std::string>> Prons(const wtk_dict_word* w) {
  std::vector<std::vector<std::string>> out;
  for (wtk_dict_pron* p = w->pron_list; p; p = p->next) {
    out.emplace_back();
    for (int i = 0; i < p->nphones; ++i) out.back().push_back(Text(p->phones[i]->name));
  }
  return out;
}

TEST(Dict, BuiltInEntries) {
  for (int sent : {0, 1}) {
    Dict d(sent);
    ASSERT_NE(d.dict, nullptr);
    EXPECT_EQ(d.dict->nword, sent ? 6 : 2);
    EXPECT_EQ(d.dict->nphone, 3);
    // One less than the word count in both forms, because "!SUBLATID" has no pronunciation: 2 - 1
    // = 1 and 6 - 1 = 5.
    EXPECT_EQ(d.dict->npron, sent ? 5 : 1);
    EXPECT_EQ(d.dict->null_pron->nphones, 0);
    EXPECT_EQ(d.dict->null_pron->prob, 0);  // ln 1
    EXPECT_EQ(wtk_dict_find_word(d.dict, "!NULL", 5), d.dict->null_word);
    ASSERT_NE(wtk_dict_find_word(d.dict, "!SUBLATID", 9), nullptr);
    EXPECT_EQ(wtk_dict_find_word(d.dict, "!SUBLATID", 9)->npron, 0);
    wtk_dict_word* start = wtk_dict_find_word(d.dict, "!SENT_START", 11);
    EXPECT_EQ(start != nullptr, sent == 1);
    if (start) {
      EXPECT_EQ(Prons(start), (std::vector<std::vector<std::string>>{{"sil"}}));
    }
    // "sil" in a pronunciation is the built-in phone of kind 1.
    wtk_dict_word* w = d.Word("hum", "sil sp fil m");
    EXPECT_EQ(w->pron_list->phones[0]->kind, 1);
    EXPECT_EQ(w->pron_list->phones[1]->kind, 2);
    EXPECT_EQ(w->pron_list->phones[2]->kind, 1);
    EXPECT_EQ(w->pron_list->phones[3]->kind, 0);
    // Of the four phones only "m" is new; "sil", "sp" and "fil" are the three built-in ones.
    EXPECT_EQ(d.dict->nphone, 4);
    // Reset removes "hum" and its phone "m" but keeps the built-in entries, so the counts return
    // to their starting values.
    wtk_dict_reset(d.dict);
    EXPECT_EQ(wtk_dict_find_word(d.dict, "hum", 3), nullptr);
    EXPECT_EQ(d.dict->nword, sent ? 6 : 2);
    EXPECT_EQ(d.dict->nphone, 3);
  }
}

TEST(Dict, ParsingPronunciationTexts) {
  using P = std::vector<std::vector<std::string>>;
  // Here prons holds the expected phones and texts the raw slice between bars. "k |   | t" drops
  // the blank middle and keeps "k " and " t" with their spaces. Commas, apostrophes and hyphens
  // vanish from a phone but stay in the text, and a carriage return counts as part of the phone.
  struct Case {
    std::string text;
    P prons;
    std::vector<std::string> texts;
  } cases[] = {
      {"  \t k   ae \t ", {{"k", "ae"}}, {"  \t k   ae \t "}},
      {"a,b'c-d", {{"abcd"}}, {"a,b'c-d"}},
      {"k |   | t", {{"k"}, {"t"}}, {"k ", " t"}},
      {"|k ae|", {{"k", "ae"}}, {"k ae"}},
      {" |  | ", {}, {}},
      {"t ah\r", {{"t", "ah\r"}}, {"t ah\r"}},
      {"", {}, {}},
  };
  for (const Case& c : cases) {
    Dict d;
    wtk_dict_word* w = d.Word("w", c.text);
    // A text without any pronunciation still returns the word, not null.
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(Prons(w), c.prons) << c.text;
    std::vector<std::string> texts;
    for (wtk_dict_text* t = w->texts; t; t = t->next) texts.push_back(Text(&t->text));
    EXPECT_EQ(texts, c.texts) << c.text;
    EXPECT_EQ(w->npron, static_cast<int>(c.prons.size()));
    int i = 0;
    // Indexes run from 1 without gaps, even where a blank alternative was dropped.
    for (wtk_dict_pron* p = w->pron_list; p; p = p->next) EXPECT_EQ(p->index, ++i);
  }
}

// An alternative longer than the phone list is refused, the others kept.
TEST(Dict, OverlongAlternativeIsRefused) {
  Dict d;
  std::string many;
  // One phone more than the list holds, while limit below fills it exactly; together they pin both
  // sides of the boundary.
  for (int i = 0; i < WTK_DICT_MAX_PHONES + 1; ++i) many += "p" + std::to_string(i) + " ";
  std::string limit;
  for (int i = 0; i < WTK_DICT_MAX_PHONES; ++i) limit += "q ";
  wtk_dict_word* w = d.Word("long", "k ae | " + many + "| " + limit + "| t");
  ASSERT_NE(w, nullptr);
  // Three of the four alternatives remain, so the one at the limit is accepted and parsing carries
  // on after the refused one.
  ASSERT_EQ(w->npron, 3);
  EXPECT_EQ(w->pron_list->next->nphones, WTK_DICT_MAX_PHONES);
  EXPECT_EQ(Text(w->pron_list->next->next->phones[0]->name), "t");
}

TEST(Dict, ProbabilitiesAndFakeWord) {
  Dict d;
  wtk_dict_word* w = d.Word("x", "");
  struct Case {
    // Probabilities are stored as natural logs. Values of 1 and above, and negative ones, become
    // 0, the log of 1. Zero and the tiny 1e-7 get the floor of -1e10, although the log of 1e-7 is
    // only about -16.
    float p, stored;
  } cases[] = {{0.5f, std::log(0.5f)}, {0, -1e10f}, {1.5f, 0}, {-1, 0}, {1, 0}, {1e-7f, -1e10f}};
  wtk_string ph = {const_cast<char*>("k"), 1};
  wtk_string* phones[] = {&ph};
  for (const Case& c : cases) {
    // The null fourth argument makes the output symbol fall back to the word's own name, checked
    // below by pointer.
    wtk_dict_pron* p = wtk_dict_add_pron(d.dict->heap, d.dict, w, nullptr, phones, 1, c.p);
    ASSERT_NE(p, nullptr);
    EXPECT_FLOAT_EQ(p->prob, c.stored) << c.p;
    EXPECT_EQ(p->outsym, w->name);
  }
  int words = d.dict->nword;
  // A fake word gets five one-phone pronunciations but is not entered in the dictionary: lookup
  // misses it, the word count stays and removal returns -1.
  wtk_dict_word* fake = wtk_dict_add_fake_word(d.dict, "zz", 2);
  ASSERT_NE(fake, nullptr);
  EXPECT_EQ(wtk_dict_find_word(d.dict, "zz", 2), nullptr);
  EXPECT_EQ(d.dict->nword, words);
  EXPECT_EQ(Prons(fake), (std::vector<std::vector<std::string>>{{"s"}, {"ax"}, {"t"}, {"n"}, {"ih"}}));
  EXPECT_EQ(wtk_dict_remove_word(d.dict, "zz", 2), -1);
  EXPECT_EQ(wtk_dict_remove_word(d.dict, "x", 1), 0);
  EXPECT_EQ(wtk_dict_find_word(d.dict, "x", 1), nullptr);
}

TEST(Dict, LoadingFiles) {
  // The words expected for each text. A blank line, even one of spaces, ends the loading, so "b"
  // after it is not read, yet the load still returns 0. Quotes allow a space in a name, a
  // pronunciation may stand on the line after its word, and a repeated word counts once.
  struct Case {
    std::string text;
    std::vector<std::string> words;
  } cases[] = {
      {"a  k ae t | k ae t s\nb b iy\n", {"a", "b"}},
      {"a k\n\nb b\n", {"a"}},
      {"\na k\n", {}},
      {"   \na k\n", {}},
      {"\"q w\" k\nlast t", {"q w", "last"}},
      {"only\n  t uw\nnext n\n", {"only", "next"}},
      {"a k\na t\n", {"a"}},
  };
  for (const Case& c : cases) {
    Dict d;
    // The built-in words are already counted, so only the difference belongs to the file.
    int before = d.dict->nword;
    StrSource s(c.text);
    EXPECT_EQ(wtk_dict_load(d.dict, &s.src), 0) << c.text;
    EXPECT_EQ(d.dict->nword - before, static_cast<int>(c.words.size())) << c.text;
    for (const std::string& w : c.words) {
      wtk_dict_word* word = wtk_dict_find_word(d.dict, w.data(), static_cast<int>(w.size()));
      ASSERT_NE(word, nullptr) << w;
      // The name is the label table's entry.
      EXPECT_EQ(word->name, wtk_label_find_exact(d.label, w.data(), static_cast<int>(w.size()))->name);
    }
  }
  Dict d;
  StrSource s("a  k ae t | k ae t s\na t\n");
  ASSERT_EQ(wtk_dict_load(d.dict, &s.src), 0);
  wtk_dict_word* a = wtk_dict_find_word(d.dict, "a", 1);
  // The second line for "a" adds to the word, its pronunciation going after the two from the first
  // line.
  EXPECT_EQ(Prons(a), (std::vector<std::vector<std::string>>{{"k", "ae", "t"}, {"k", "ae", "t", "s"}, {"t"}}));
  // The spaces between the word and its pronunciation are skipped, but those around the bar stay
  // in the texts.
  EXPECT_EQ(Text(&a->texts->text), "k ae t ");
  EXPECT_EQ(Text(&a->texts->next->text), " k ae t s");
}

TEST(Dict, PhoneSetCheck) {
  Dict d;
  // The second alternative fails on "sil" and the third on "ah" with its carriage return; the
  // other two pass.
  wtk_dict_word* w = d.Word("w", "k ae t | sil k | t ah\r | zh uw");
  ASSERT_EQ(w->npron, 4);
  EXPECT_EQ(wtk_dict_phones_check(w->pron_list), 0);
  EXPECT_EQ(wtk_dict_phones_check(w->pron_list->next), -1);  // silence is not in the set
  EXPECT_EQ(wtk_dict_phones_check(w->pron_list->next->next), -1);
  EXPECT_EQ(wtk_dict_phones_check(nullptr), -1);
  // Returns 0 while at least one pronunciation is left. The texts are pruned along with the
  // pronunciations, so the two lists stay in step.
  EXPECT_EQ(wtk_dict_word_remove_invalid_phones(w), 0);
  EXPECT_EQ(Prons(w), (std::vector<std::vector<std::string>>{{"k", "ae", "t"}, {"zh", "uw"}}));
  EXPECT_EQ(Text(&w->texts->next->text), " zh uw");
  wtk_dict_word* bad = d.Word("bad", "sil");
  // Nothing valid is left, which gives -1 and an empty pronunciation list.
  EXPECT_EQ(wtk_dict_word_remove_invalid_phones(bad), -1);
  EXPECT_EQ(bad->npron, 0);
}

// Debian's CMU dictionary lower-cased, "(2)" variants merged with "|": a large real file.
TEST(Dict, CmuDictionaryLoadsAndPassesThePhoneCheck) {
  std::ifstream in("/usr/share/pocketsphinx/model/en-us/cmudict-en-us.dict");
  ASSERT_TRUE(in) << "pocketsphinx-en-us is not installed";
  // Keeps the order of first appearance, which the sorted map would lose.
  std::vector<std::string> order;
  std::map<std::string, std::string> prons;
  int lines = 0;
  for (std::string line; std::getline(in, line); ++lines) {
    std::istringstream f(line);
    std::string word, phone, pron;
    f >> word;
    // "read(2)" becomes "read"; a word that begins with a bracket is left whole.
    if (size_t p = word.find('('); p != std::string::npos && p > 0) word.resize(p);
    while (f >> phone) {
      // The cast matters because tolower is undefined for negative char values.
      for (char& c : phone) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
      pron += " " + phone;
    }
    // A word seen before gets its new variant after a bar, so "read" ends up as " r eh d | r iy
    // d".
    auto [it, added] = prons.emplace(word, pron);
    if (added)
      order.push_back(word);
    else
      it->second += " |" + pron;
  }
  ASSERT_EQ(lines, 134723);
  std::string text;
  // A leading quote is escaped so that the loader takes it as part of the word and not as the
  // start of a quoted name.
  for (const std::string& w : order) text += (w[0] == '\'' || w[0] == '"' ? "\\" : "") + w + " " + prons[w] + "\n";
  vbx_fixtures::TempDir dir("native_cmudict");
  vbx_fixtures::WriteFile(dir / "dict", text);
  Dict d;
  int before = d.dict->nword;
  wtk_source src;
  ASSERT_EQ(wtk_source_init_file(&src, (dir / "dict").c_str()), 0);
  EXPECT_EQ(wtk_dict_load(d.dict, &src), 0);
  wtk_source_clean_file(&src);
  EXPECT_EQ(d.dict->nword - before, static_cast<int>(order.size()));
  // One pronunciation per input line, once the built-in null pronunciation is taken off.
  EXPECT_EQ(d.dict->npron - 1, lines);
  EXPECT_EQ(d.dict->nphone, 3 + 39);
  int failed = 0;
  for (const std::string& w : order) {
    wtk_dict_word* word = wtk_dict_find_word(d.dict, w.data(), static_cast<int>(w.size()));
    ASSERT_NE(word, nullptr) << w;
    // The comparison binds tighter than +=, so this adds 1 for each pronunciation that fails.
    for (wtk_dict_pron* p = word->pron_list; p; p = p->next) failed += wtk_dict_phones_check(p) != 0;
  }
  EXPECT_EQ(failed, 0);
  wtk_dict_word* read = wtk_dict_find_word(d.dict, "read", 4);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(Prons(read), (std::vector<std::vector<std::string>>{{"r", "eh", "d"}, {"r", "iy", "d"}}));
}

}  // namespace
