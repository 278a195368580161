#include "vbxclient/voxbee/eval/localengine/sentence_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <variant>

#include "testing/scorer_models/scorer_models.h"

namespace localengine {
namespace {

constexpr SentenceFileKey kKey = {0x11, 0x82, 0x05, 0xf3, 0x40, 0x9c};

std::vector<uint8_t> Zefs(const std::vector<uint8_t>& payload, int32_t length) {
  std::vector<uint8_t> out = {'Z', 'E', 'F', 'S', 'F', 'O', 'R', 'M'};
  scorer_models::PutInt(&out, length);
  const std::vector<uint8_t> s = scorer_models::Scramble(payload, kKey);
  out.insert(out.end(), s.begin(), s.end());
  return out;
}

std::vector<uint8_t> Payload(int32_t sentences, int32_t entries, const std::string& text, bool nul = true) {
  std::vector<uint8_t> p;
  scorer_models::PutInt(&p, sentences);
  scorer_models::PutInt(&p, entries);
  p.insert(p.end(), text.begin(), text.end());
  if (nul) p.push_back(0);
  return p;
}

TEST(SentenceFileTest, ZefsformSentencesAndDictionary) {
  SentenceFile f;
  ASSERT_EQ(2, ParseSentenceFile(scorer_models::ZefsformFile({{"good", "day"}, {"hello"}},
                                                              {{"good", {7, 1, 8}}, {"day", {2, 9}}}, kKey),
                                 kKey, /*sil=*/1, /*sp=*/2, &f));
  EXPECT_TRUE(f.zefsform);
  EXPECT_EQ("good day ", f.sentences[0].text);
  EXPECT_EQ(2, f.sentences[0].wordCount);
  EXPECT_EQ("hello ", f.sentences[1].text);
  EXPECT_EQ(1, f.sentences[1].wordCount);
  EXPECT_EQ(-1.0f, f.sentences[1].score);
  ASSERT_EQ(2u, f.dictionary.size());
  EXPECT_EQ((std::vector<int>{7, 8}), f.dictionary[0].phones);  // silence and short pause dropped
  EXPECT_EQ((std::vector<int>{9}), f.dictionary[1].phones);
}

TEST(SentenceFileTest, ZefsformBounds) {
  struct Case {
    const char* what;
    std::vector<uint8_t> image;
    int result;
    size_t sentences;
  } cases[] = {
      {"payload past the file", Zefs(Payload(1, 0, "1 a"), 100), 0, 0},
      {"negative payload", Zefs(Payload(1, 0, "1 a"), -1), 0, 0},
      {"no NUL: the payload's end bounds the text", Zefs(Payload(1, 0, "1 a", false), 11), 1, 1},
      {"counts past the tokens", Zefs(Payload(3, 0, "1 a 1 b"), 16), 0, 2},
      {"word of 100 bytes", Zefs(Payload(1, 0, "1 " + std::string(100, 'w')), 111), 0, 0},
      {"word of 99 bytes", Zefs(Payload(1, 0, "1 " + std::string(99, 'w')), 110), 1, 1},
      {"phone count not a number", Zefs(Payload(0, 1, "a x 1"), 14), 0, 0},
      {"word count past the text", Zefs(Payload(1, 0, "9999999 a"), 18), 0, 0},
  };
  for (const Case& c : cases) {
    SentenceFile f;
    EXPECT_EQ(c.result, ParseSentenceFile(c.image, kKey, -1, -1, &f)) << c.what;
    EXPECT_EQ(c.sentences, f.sentences.size()) << c.what;
  }
}

std::vector<uint8_t> Block(std::initializer_list<std::variant<int32_t, std::string>> items) {
  std::vector<uint8_t> b;
  for (const auto& item : items) {
    if (std::holds_alternative<int32_t>(item)) {
      scorer_models::PutInt(&b, std::get<int32_t>(item));
    } else {
      const std::string& s = std::get<std::string>(item);
      scorer_models::PutInt(&b, int32_t(s.size()));
      b.insert(b.end(), s.begin(), s.end());
    }
  }
  return b;
}

TEST(SentenceFileTest, TextForm) {
  SentenceFile f;
  const std::string text = "Good day.\r\n\r\nIce cream";
  ASSERT_EQ(2, ParseSentenceFile(scorer_models::TextFormFile(
                                     text, Block({2, "good", 5, "day", 6, 3, 10, 11, 12, 2, "ice_cream", 1, "x", 2, 0}),
                                     kKey),
                                 kKey, -1, -1, &f));
  EXPECT_FALSE(f.zefsform);
  EXPECT_EQ("Good day.", f.sentences[0].text);
  EXPECT_EQ("Ice cream", f.sentences[1].text);
  EXPECT_EQ((std::vector<std::string>{"good", "day"}), f.sentences[0].words);
  EXPECT_EQ((std::vector<int32_t>{5, 6}), f.sentences[0].wordValues);
  EXPECT_EQ((std::vector<int32_t>{10, 11, 12}), f.sentences[0].phoneSequence);
  EXPECT_EQ((std::vector<std::string>{"icecream", "x"}), f.sentences[1].words);
  EXPECT_EQ(2, f.sentences[1].wordCount);

  // The end marker leaves the later sentences without words.
  ASSERT_EQ(2, ParseSentenceFile(scorer_models::TextFormFile(text, Block({1, "good", 5, 0, -1}), kKey), kKey, -1, -1,
                                 &f));
  EXPECT_EQ(1, f.sentences[0].wordCount);
  EXPECT_EQ(0, f.sentences[1].wordCount);
  EXPECT_TRUE(f.sentences[1].words.empty());

  // Generated from sentence records with the end marker.
  ASSERT_EQ(1, ParseSentenceFile(scorer_models::TextFormFile({{"a b", {"a", "b"}, {1, 2}, {4, 5}}}, kKey), kKey, -1,
                                 -1, &f));
  EXPECT_EQ(2, f.sentences[0].wordCount);
}

TEST(SentenceFileTest, TextFormBounds) {
  const std::string text = "one\r\ntwo";
  struct Case {
    const char* what;
    std::vector<uint8_t> image;
    int result;
    int first_words;
  } cases[] = {
      {"word count past the block", scorer_models::TextFormFile(text, Block({1000, "a", 1, 0}), kKey), 0, 0},
      {"word count below -1", scorer_models::TextFormFile(text, Block({-2}), kKey), 0, 0},
      {"word length past the block", scorer_models::TextFormFile(text, Block({1, 50, 1, 0}), kKey), 0, 0},
      {"word of 100 bytes", scorer_models::TextFormFile(text, Block({1, std::string(100, 'w'), 1, 0}), kKey), 0, 0},
      {"phones past the block", scorer_models::TextFormFile(text, Block({1, "a", 1, 3, 7}), kKey), 0, 0},
      {"block ends between sentences", scorer_models::TextFormFile(text, Block({1, "a", 1, 0}), kKey), 2, 1},
      {"sentences without phones", scorer_models::TextFormFile(text, Block({1, "a", 1, 0, 1, "b", 2, 0}), kKey), 2, 1},
      {"empty block", scorer_models::TextFormFile(text, {}, kKey), 2, 0},
  };
  for (const Case& c : cases) {
    SentenceFile f;
    EXPECT_EQ(c.result, ParseSentenceFile(c.image, kKey, -1, -1, &f)) << c.what;
    ASSERT_EQ(2u, f.sentences.size()) << c.what;  // the lines stay
    EXPECT_EQ(c.first_words, f.sentences[0].wordCount) << c.what;
  }
  std::vector<uint8_t> negative_text;
  scorer_models::PutInt(&negative_text, -1);
  SentenceFile f;
  EXPECT_EQ(0, ParseSentenceFile(negative_text, kKey, -1, -1, &f));
  std::vector<uint8_t> long_text;
  scorer_models::PutInt(&long_text, 50);
  EXPECT_EQ(0, ParseSentenceFile(long_text, kKey, -1, -1, &f));
  std::vector<uint8_t> negative_block = scorer_models::TextFormFile(text, {}, kKey);
  negative_block.resize(negative_block.size() - 4);
  scorer_models::PutInt(&negative_block, -5);
  EXPECT_EQ(0, ParseSentenceFile(negative_block, kKey, -1, -1, &f));
  EXPECT_EQ(2u, f.sentences.size());
  EXPECT_EQ(0, ParseSentenceFile({}, kKey, -1, -1, &f));
}

TEST(SentenceKeyTest, SettingOverridesTheDefault) {
  unsetenv("VBX_SENTENCE_FILE_KEY");
  EXPECT_EQ(kDefaultSentenceFileKey, SentenceFileKeySetting());
  setenv("VBX_SENTENCE_FILE_KEY", "0102030405fF", 1);
  EXPECT_EQ((SentenceFileKey{1, 2, 3, 4, 5, 0xff}), SentenceFileKeySetting());
  setenv("VBX_SENTENCE_FILE_KEY", "01020304050", 1);
  EXPECT_EQ(kDefaultSentenceFileKey, SentenceFileKeySetting());
  setenv("VBX_SENTENCE_FILE_KEY", "0102030405zz", 1);
  EXPECT_EQ(kDefaultSentenceFileKey, SentenceFileKeySetting());
  unsetenv("VBX_SENTENCE_FILE_KEY");
}

}  // namespace
}  // namespace localengine
