// Texts and results of the speech-evaluation service: the word test, the cleaning steps, the
// score conversion and the result readers on the service's XML.
#include "vbxclient/voxbee/eval/iflytek_text.h"

#include <gtest/gtest.h>

#include "platform/codepage/codepage.h"

namespace {

using namespace iflytek;

TEST(IflytekText, WordTestAndCleaning) {
  EXPECT_TRUE(IsOneWord(" hello\t"));
  EXPECT_FALSE(IsOneWord("hello world"));
  EXPECT_FALSE(IsOneWord("it's"));
  EXPECT_FALSE(IsOneWord(""));
  const std::string fw = codepage::WideToAnsi(L"（x）");
  const struct {
    std::string in, out;
  } hyphens[] = {
      {"a well-known (big) [red] cat", "a well known big red cat"},
      {"one-two-three", "one two-three"},
      {fw, fw},
      {codepage::WideToAnsi(L"Hi，Tom。Yes？No！“Go”…‘a’：\t"), "Hi,Tom.Yes?No!\"Go\"'a':"},
      {"-", "-"},
  };
  for (const auto& k : hyphens) EXPECT_EQ(JoinHyphenWords(k.in), k.out) << k.in;
  const struct {
    std::string in, out;
  } numbers[] = {
      {"at 7:30 now", "at  seven thirty now"},
      {"3.5 kg", " three five kg"},
      {"I am 12.", "I am  twelve ."},
      {"12 and 12", " twelve  and  twelve "},
      {"no digits", "no digits"},
  };
  for (const auto& k : numbers) EXPECT_EQ(SpellOutNumbers(k.in), k.out) << k.in;
}

TEST(IflytekText, ConversionRoundsHalfAwayAndRefusesOutOfRange) {
  EXPECT_FLOAT_EQ(ConversionScore(3.456f), 69.12f);
  EXPECT_FLOAT_EQ(ConversionScore(5.0f), 100.0f);
  EXPECT_FLOAT_EQ(ConversionScore(5.1f), 0.0f);
  EXPECT_FLOAT_EQ(ConversionScore(-0.1f), 0.0f);
  EXPECT_FLOAT_EQ(ConversionScoreEx(4.0f, 1, 5), 0.8f);
  EXPECT_FLOAT_EQ(ConversionScoreEx(2.5f, 6, 0), 3.0f);
}

std::string SentenceXml(const char* rejected, const char* total) {
  return std::string(R"(<?xml version="1.0" encoding="utf-8"?><xml_result><read_sentence><rec_paper><read_chapter is_rejected=")") +
         rejected + "\"" + total +
         R"(><sentence total_score="4.0"><word total_score="4.0"/><word total_score="2.5"/></sentence>)"
         R"(<sentence total_score="2.5"><word/></sentence></read_chapter></rec_paper></read_sentence></xml_result>)";
}

TEST(IflytekText, ReadersByCategory) {
  const std::string xml = SentenceXml("false", R"( total_score="3.456")");
  float score = -1;
  std::vector<float> list{7};
  EXPECT_TRUE(ParseReadSentenceResult(xml, score, list));
  EXPECT_FLOAT_EQ(score, 69.12f);
  EXPECT_EQ(list, (std::vector<float>{7, 80, 50}));
  std::string words = "x";
  EXPECT_TRUE(ParseReadSentenceWordScores(xml, score, words));
  EXPECT_EQ(words, "x,0.80000,0.50000");
  float best = -1;
  EXPECT_TRUE(ParseReadSentenceBestScore(xml, score, best));
  EXPECT_FLOAT_EQ(best, 80);
  // Rejected: zeros; no total: unchanged (the sentence reader keeps its score, the word one resets).
  list.clear();
  EXPECT_TRUE(ParseReadSentenceResult(SentenceXml("true", R"( total_score="3.456")"), score, list));
  EXPECT_EQ(list, (std::vector<float>{0, 0}));
  EXPECT_FLOAT_EQ(score, 0);
  score = 12;
  EXPECT_FALSE(ParseReadSentenceResult(SentenceXml("false", ""), score, list));
  EXPECT_FLOAT_EQ(score, 12);
  EXPECT_FALSE(ParseReadSentenceResult("<not xml", score, list));
  const std::string word =
      R"(<xml_result><read_word><rec_paper><read_word is_rejected="0" total_score="4.5">)"
      R"(<sentence><word total_score="4.5"/><word total_score="1"/></sentence></read_word></rec_paper></read_word></xml_result>)";
  list.clear();
  EXPECT_TRUE(ParseReadWordResult(word, score, list));
  EXPECT_FLOAT_EQ(score, 90);
  EXPECT_EQ(list, (std::vector<float>{90, 20}));
  score = 12;
  EXPECT_FALSE(ParseReadWordResult(SentenceXml("false", R"( total_score="3")"), score, list));
  EXPECT_FLOAT_EQ(score, 0);
}

}  // namespace
