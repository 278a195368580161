/*
 * Checks the path from text to template: pronunciations are split into phones, text is normalised,
 * dictionary files are read, and CompileTemplate joins these with the model set. Compiling writes
 * model indices into the dictionary entries it uses, so the compile tests start from a fresh
 * dictionary each time.
 */
#include "VbxEvalCOT/recognizer/dictionary.h"

#include <gtest/gtest.h>

#include "VbxEvalCOT/recognizer/hmm_model_set.h"
#include "VbxEvalCOT/recognizer/tests/test_support.h"
#include "testing/scorer_models/scorer_models.h"

namespace recognizer {
namespace {

using Phones = std::vector<std::string>;

// Symbols of two characters win over single ones, reading from the left: "Eu" is ow, while E alone
// is ax. In "iEu" the pair iE is not taken because u follows, giving ih and ow, whereas "biE" does
// end in ia. Unknown characters yield no phone.
TEST(PronToPhonesTest, Notation) {
  struct Case {
    const char* pron;
    Phones phones;
  } cases[] = {
      {"hElEu", {"hh", "ax", "l", "ow"}},
      {"helEu", {"hh", "eh", "l", "ow"}},
      {"iEu", {"ih", "ow"}},
      {"biE", {"b", "ia"}},
      {"k'At", {"k", "ae", "t"}},          // stress mark skipped
      {"B:R:aJauaitFZEE:ei", {"aa", "ao", "aw", "aw", "ay", "ch", "ea", "er", "ey"}},
      {"EuEJi:dVCiuEu:", {"ow", "ow", "iy", "jh", "oy", "ua", "uw"}},
      {"AQETehiNCFWJujV", {"ae", "ah", "ax", "dh", "eh", "hh", "ih", "ng", "oh", "sh", "th", "uh", "uh", "y", "zh"}},
      {"bdfgklmnprstvwz", {"b", "d", "f", "g", "k", "l", "m", "n", "p", "r", "s", "t", "v", "w", "z"}},
      {"", {}},
      {"xyo", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.phones, PronToPhones(c.pron)) << c.pron;
}

// Each punctuation mark becomes one space and spaces are not merged, so the comma and blank in
// "Hello, World!" leave two. A two-byte mark also counts as one character: it gives a single
// apostrophe or space.
TEST(NormalizeTextTest, PunctuationQuotesAndCase) {
  EXPECT_EQ("hello  world ", NormalizeText("Hello, World!"));
  EXPECT_EQ("it's a  b ", NormalizeText("It\xA1\xAEs A\xA3\xAC:B\xA1\xA3"));
  EXPECT_EQ("a b c d e f g", NormalizeText("a.b?c\"d-e:f!g"));
}

TEST(ReadDictionaryTest, PairsVariantsAndBounds) {
  recognizer_test::ScratchDir dir;
  // Fields are split at any white space, not by line. A repeated word stays as a variant of its
  // own, and the last word is dropped because it has no pronunciation.
  scorer_models::WriteText(dir / "d.txt", "hello hElEu\nhello\thelEu\n  world wE:ld lonely");
  auto entries = ReadDictionary(dir / "d.txt");
  ASSERT_EQ(3u, entries.size());
  EXPECT_EQ("hello", entries[1].word);
  EXPECT_EQ("helEu", entries[1].pron);
  EXPECT_EQ("wE:ld", entries[2].pron);

  EXPECT_TRUE(ReadDictionary(dir / "missing.txt").empty());
  scorer_models::WriteText(dir / "empty.txt", " \n");
  EXPECT_TRUE(ReadDictionary(dir / "empty.txt").empty());
  // One word of 100 characters voids the whole file, even the good entry before it; 99 is the
  // longest accepted.
  scorer_models::WriteText(dir / "long.txt", "ok Ok\n" + std::string(100, 'a') + " x\n");
  EXPECT_TRUE(ReadDictionary(dir / "long.txt").empty());
  scorer_models::WriteText(dir / "edge.txt", "ok Ok\n" + std::string(99, 'a') + " x\n");
  EXPECT_EQ(2u, ReadDictionary(dir / "edge.txt").size());
}

class CompileTemplateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(models_.Parse(scorer_models::BuildModelFile().bytes, {}));
    for (const auto& w : scorer_models::Dictionary()) dict_.push_back({w.word, w.pron, {}});
  }
  HmmModelSet models_;
  std::vector<DictionaryEntry> dict_;
};

// The template keeps the text as given for its name and the normalised words for the lookup.
// Phones at a word's edge get a context on the inner side only, so "big" becomes b+ih, b-ih+g and
// ih-g, and a word of one phone is looked up plain.
TEST_F(CompileTemplateTest, WordsAndTriphoneNames) {
  Template t;
  std::string failure;
  ASSERT_TRUE(CompileTemplate("Hello, A big dog!", &dict_, models_, &t, &failure));
  EXPECT_EQ("Hello, A big dog!", t.name);
  EXPECT_EQ((std::vector<std::string>{"hello", "a", "big", "dog"}), t.words);
  EXPECT_EQ(4, t.word_count);
  for (const DictionaryEntry& e : dict_) {
    if (e.word == "a") {
      EXPECT_EQ((std::vector<int>{models_.FindClosestHmm("ax")}), e.phones);
    }
    if (e.word == "is") {
      EXPECT_EQ((std::vector<int>{}), e.phones);  // not used yet
    }
    if (e.word == "big") {
      EXPECT_EQ("\"b+ih\"", models_.name(e.phones[0]));
      EXPECT_EQ("\"b-ih+g\"", models_.name(e.phones[1]));
      EXPECT_EQ("\"ih-g\"", models_.name(e.phones[2]));
    }
    if (e.word == "hello") {
      EXPECT_EQ(4u, e.phones.size());
    }
  }
  Template empty;
  ASSERT_TRUE(CompileTemplate(" ,. ", &dict_, models_, &empty, &failure));
  EXPECT_EQ(0, empty.word_count);
}

// The failure text is the unknown word cut to 99 characters. When the word is known but no model
// matches, it is the word and the model name sought, and the entry is left without phones.
TEST_F(CompileTemplateTest, UnknownWordFails) {
  Template t;
  std::string failure;
  EXPECT_FALSE(CompileTemplate("the zebra", &dict_, models_, &t, &failure));
  EXPECT_EQ("zebra", failure);
  EXPECT_FALSE(CompileTemplate(std::string(150, 'q'), &dict_, models_, &t, &failure));
  EXPECT_EQ(std::string(99, 'q'), failure);
  std::vector<DictionaryEntry> none;
  EXPECT_FALSE(CompileTemplate("the", &none, models_, &t, &failure));
  EXPECT_EQ("the", failure);
  HmmModelSet nameless;
  std::vector<DictionaryEntry> fresh = {{"the", "TE", {}}};
  EXPECT_FALSE(CompileTemplate("the", &fresh, nameless, &t, &failure));
  EXPECT_TRUE(fresh[0].phones.empty());
  EXPECT_EQ("the dh+ax", failure);
}

}  // namespace
}  // namespace recognizer
