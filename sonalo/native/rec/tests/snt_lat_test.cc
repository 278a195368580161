// Sentence and choice lattices: the node and arc layout, pockets, numbered choice words, refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "testing/fixtures/files.h"
#include "vbxclient/voxbee/util/tests/comma_locale.h"
#include "wtk_snt_lat.h"

namespace {

// Every name is known except those starting with "unknown"; numbered look-ups are recorded.
struct Words {
  // Keyed by name, so a second look-up of a name returns the record made by the first.
  std::map<std::string, std::unique_ptr<wtk_lat_word>> words;
  // Names asked for through Get, in call order, repeats included.
  std::vector<std::string> numbered;
  // Owns the name headers that the words' raw name pointers refer to.
  std::vector<std::unique_ptr<wtk_string>> names;
  // Makes the word on its first look-up; a null return stands for a word the dictionary lacks.
  static void* Find(void* data, const char* w, int len) {
    auto* self = static_cast<Words*>(data);
    std::string s(w, static_cast<size_t>(len));
    if (s.rfind("unknown", 0) == 0) return nullptr;
    auto& slot = self->words[s];
    if (!slot) {
      slot = std::make_unique<wtk_lat_word>();
      auto name = std::make_unique<wtk_string>();
      // The name borrows the characters of the map's own key: s dies on return, while map nodes
      // stay in place as others are inserted.
      name->data = const_cast<char*>(self->words.find(s)->first.data());
      name->len = len;
      slot->name = name.get();
      self->names.push_back(std::move(name));
    }
    return slot.get();
  }
  static void* Get(void* data, const char* w, int len) {
    // Recorded before the look-up, so an unknown name is listed too.
    static_cast<Words*>(data)->numbered.emplace_back(w, static_cast<size_t>(len));
    return Find(data, w, len);
  }
  // Holds this object's address, so a moved Words would still hand out the old one.
  wtk_snt_lat_dict dict{Find, Get, this};
};

std::string Name(const wtk_lnode& n) {
  auto* w = static_cast<const wtk_lat_word*>(n.info);
  return w ? std::string(w->name->data, static_cast<size_t>(w->name->len)) : "<none>";
}

// In node order, so a test can check the layout by position.
std::vector<std::string> Names(const wtk_lat* lat) {
  std::vector<std::string> out;
  for (int i = 0; i < lat->nn; ++i) out.push_back(Name(lat->lnodes[i]));
  return out;
}

using Arc = std::tuple<int, int, float>;
// A multiset, because the arcs' order in the array is not under test while a doubled arc must
// still show.
std::multiset<Arc> Arcs(const wtk_lat* lat) {
  std::multiset<Arc> out;
  for (int i = 0; i < lat->na; ++i) out.emplace(lat->larcs[i].start->n, lat->larcs[i].end->n, lat->larcs[i].lmlike);
  return out;
}

// The number beside a word is its snt_end flag; non-zero closes the sentence after that word.
std::vector<wtk_snt_lat_wrd> Text(const std::vector<std::pair<const char*, int>>& words) {
  std::vector<wtk_snt_lat_wrd> out;
  for (auto [w, end] : words) {
    wtk_snt_lat_wrd r{};
    wtk_string_set(&r.text, w, strlen(w));
    r.snt_end = end;
    out.push_back(r);
  }
  return out;
}

struct SntLat : testing::Test {
  void TearDown() override {
    // The lattices go first, since they were built with the heap deleted next.
    for (wtk_lat* l : lats) wtk_lat_clean(l);
    wtk_heap_delete(heap);
  }
  // Three different penalties let a test tell an arc's kind from its lmlike: -1 skips a word, -2
  // skips a sentence, -3 belongs to a filler.
  wtk_lat* Read(std::vector<wtk_snt_lat_wrd> words, int pocket = 0) {
    wtk_lat* l = wtk_snt_lat_new(&w.dict, words.data(), static_cast<int>(words.size()), heap, -1, -2, -3, pocket);
    if (l) lats.push_back(l);
    return l;
  }
  wtk_heap* heap = wtk_heap_new(4096);
  std::vector<wtk_lat*> lats;
  Words w;
};

TEST_F(SntLat, TwoWordSentenceLayout) {
  wtk_lat* lat = Read(Text({{"a", 0}, {"b", 0}}));
  ASSERT_NE(lat, nullptr);
  EXPECT_EQ(Names(lat), (std::vector<std::string>{"!NULL", "_sil_", "!NULL", "_silv_", "!NULL", "_filv_", "!NULL",
                                                   "_sil_", "_fil_", "a", "!NULL", "!NULL", "_sil_", "_fil_", "b",
                                                   "!NULL", "_silv_", "!NULL", "_filv_", "_sil_", "!NULL"}));
  // Node 6 is the hub before "a" and node 11 the hub before "b". D passes over a word (6 to 10, 11
  // to 15), S over the whole sentence (2 to 17), and F sits on the arcs that leave the filler
  // nodes 5, 8, 13 and 18.
  const float D = -1, S = -2, F = -3;
  std::multiset<Arc> expected{
      {0, 1, 0},   {1, 2, 0},   {2, 3, 0},   {3, 4, 0},   {2, 5, 0},   {5, 4, F},   {4, 6, 0},   {6, 7, 0},
      {7, 6, 0},   {6, 8, 0},   {8, 6, F},   {6, 9, 0},   {9, 10, 0},  {10, 11, 0}, {11, 12, 0}, {12, 11, 0},
      {11, 13, 0}, {13, 11, F}, {11, 14, 0}, {14, 15, 0}, {6, 10, D},  {11, 15, D}, {15, 16, 0}, {16, 17, 0},
      {15, 18, 0}, {18, 17, F}, {2, 17, S},  {17, 19, 0}, {19, 20, 0}};
  EXPECT_EQ(Arcs(lat), expected);
  for (int i = 0; i < lat->na; ++i) EXPECT_EQ(lat->larcs[i].aclike, 0.0f);
}

// The lattice's text form keeps its penalties under a locale with a decimal comma.
TEST_F(SntLat, PenaltiesUnderACommaLocale) {
  vbx_fixtures::TempDir temp("sonalo_snt_lat");
  const bool comma = UseCommaLocale(temp.path());
  // The fractions are exact in binary, so the floats can be compared for equality; a parser that
  // stopped at the point would give -1, -2 and -3.
  wtk_lat* lat = wtk_snt_lat_new(&w.dict, Text({{"a", 0}}).data(), 1, heap, -1.5, -2.25, -3.125, 0);
  // Restored before the assertions, so that a failing one can't leave the comma locale to later
  // tests.
  RestoreCLocale();
  ASSERT_TRUE(comma) << "localedef could not make a decimal-comma locale";
  ASSERT_NE(lat, nullptr);
  lats.push_back(lat);
  std::multiset<float> penalties;
  for (const auto& [from, to, l] : Arcs(lat))
    if (l != 0) penalties.insert(l);
  // One word gives three filler arcs (before the sentence, at the word, after the sentence), one
  // sentence skip and one word skip.
  EXPECT_EQ(penalties, (std::multiset<float>{-3.125f, -3.125f, -3.125f, -2.25f, -1.5f}));
}

TEST_F(SntLat, SentencesAndEmptyText) {
  // The bounds are first word, last word and word count, from zero: with a and c flagged, "a b c"
  // splits into (0, 0, 1) and (1, 2, 2). Trailing words without a flag still form a sentence.
  struct Case {
    std::vector<wtk_snt_lat_wrd> words;
    int sentences;
    std::vector<std::tuple<int, int, int>> bounds;
  } cases[] = {
      {Text({}), 0, {}},
      {Text({{"a", 0}, {"b", 0}}), 1, {{0, 1, 2}}},
      {Text({{"a", 1}, {"b", 0}, {"c", 1}}), 2, {{0, 0, 1}, {1, 2, 2}}},
      {Text({{"a", 1}, {"b", 1}, {"c", 0}}), 3, {{0, 0, 1}, {1, 1, 1}, {2, 2, 1}}},
  };
  for (auto& c : cases) {
    int n = static_cast<int>(c.words.size());
    ASSERT_EQ(wtk_snt_lat_count_sentences(c.words.data(), n), c.sentences);
    for (int k = 0; k < c.sentences; ++k) {
      int first, last, count;
      ASSERT_EQ(wtk_snt_lat_sentence(c.words.data(), n, k, &first, &last, &count), 0);
      EXPECT_EQ(std::make_tuple(first, last, count), c.bounds[static_cast<size_t>(k)]);
    }
    // The first index past the last sentence is refused; for empty text that is already 0.
    EXPECT_EQ(wtk_snt_lat_sentence(c.words.data(), n, c.sentences, nullptr, nullptr, nullptr), -1);
    wtk_lat* lat = Read(c.words);
    ASSERT_NE(lat, nullptr);
    int skips = 0;
    // Read gives -2 to sentence skips alone, so counting that value counts the sentences built.
    for (int i = 0; i < lat->na; ++i) skips += lat->larcs[i].lmlike == -2.0f;
    EXPECT_EQ(skips, c.sentences);
  }
  // The first case is the empty text: two silences between null nodes, with no word or filler.
  EXPECT_EQ(Names(lats[0]), (std::vector<std::string>{"!NULL", "_sil_", "!NULL", "_sil_", "!NULL"}));
}

TEST_F(SntLat, PocketsPutAFillerAfterEveryWord) {
  wtk_lat* lat = Read(Text({{"a", 0}, {"b", 0}}), 1);
  ASSERT_NE(lat, nullptr);
  for (int i = 0; i < lat->nn; ++i) {
    const std::string name = Name(lat->lnodes[i]);
    if (name != "a" && name != "b") continue;
    const wtk_lnode* end = lat->lnodes[i].foll->end;  // the word's end node
    ASSERT_NE(end->foll, nullptr);
    // A null farc means that no second arc leaves the end node, so the filler can't be bypassed.
    EXPECT_EQ(end->foll->farc, nullptr) << name;
    EXPECT_EQ(Name(*end->foll->end), "_fil_") << name;
    // Here the penalty is on the arc into the filler, unlike the optional fillers of the plain
    // layout, which carry it on the way out.
    EXPECT_EQ(end->foll->lmlike, -3.0f);
  }
}

TEST_F(SntLat, ChoiceWordsAreNumberedPerAlternative) {
  // "a" stands in both alternatives, so its two nodes can be told apart by the number alone.
  std::vector<wtk_string> one(2), two(1);
  wtk_string_set_s(&one[0], "a");
  wtk_string_set_s(&one[1], "b");
  wtk_string_set_s(&two[0], "a");
  std::vector<wtk_snt_lat_alt> alts{{one.data(), 2}, {two.data(), 1}};
  wtk_lat* lat = wtk_snt_lat_new_choice(&w.dict, alts.data(), 2, heap, -1, -3, -4, -2, -5);
  ASSERT_NE(lat, nullptr);
  lats.push_back(lat);
  // The suffix is the alternative's index. The null and silence nodes don't appear, as they aren't
  // looked up through Get.
  EXPECT_EQ(w.numbered, (std::vector<std::string>{"a_0", "b_0", "a_1"}));
  std::vector<std::string> names = Names(lat);
  EXPECT_EQ(std::count(names.begin(), names.end(), "a_0"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "a_1"), 1);
  EXPECT_EQ(names.front(), "!NULL");
  EXPECT_EQ(names.back(), "!NULL");
  EXPECT_EQ(names[names.size() - 2], "_silv_");
  // One repeat arc and one skip arc per word, the answer's skip and repeat once each.
  std::map<float, int> scores;
  // Whole numbers are exact floats, so they serve as map keys.
  for (int i = 0; i < lat->na; ++i) ++scores[lat->larcs[i].lmlike];
  // Three words in all, two in the first alternative and one in the second.
  EXPECT_EQ(scores[-1.0f], 3);
  EXPECT_EQ(scores[-4.0f], 3);
  EXPECT_EQ(scores[-2.0f], 1);
  EXPECT_EQ(scores[-5.0f], 1);
}

TEST_F(SntLat, LongWordsAreRefusedAndUnknownWordsStayNull) {
  // 255 bytes is the longest word taken. For choice words the limit counts the suffix as well: 254
  // + 2 = 256 is refused.
  std::string w255(255, 'x'), w256(256, 'x');
  EXPECT_NE(Read(Text({{w255.c_str(), 0}})), nullptr);
  EXPECT_EQ(Read(Text({{w256.c_str(), 0}})), nullptr);
  std::vector<wtk_string> alt(1);
  wtk_string_set(&alt[0], w255.data(), 254);  // "_0" makes 256 bytes
  wtk_snt_lat_alt a{alt.data(), 1};
  EXPECT_EQ(wtk_snt_lat_new_choice(&w.dict, &a, 1, heap, 0, 0, 0, 0, 0), nullptr);
  wtk_lat* lat = Read(Text({{"unknownword", 0}}));
  ASSERT_NE(lat, nullptr);
  // Node 9 is the first word's place, as in the two-word layout; node 6 is the hub before it.
  EXPECT_EQ(lat->lnodes[9].info, nullptr);
  EXPECT_EQ(Name(lat->lnodes[6]), "!NULL");
}

}  // namespace
