// Texts and results of the speech-evaluation service: the word test, the cleaning steps, the
// score conversion and the result readers on the service's XML.
#include "vbxclient/voxbee/eval/iflytek_text.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "platform/codepage/codepage.h"
#include "platform/path/path.h"
#include "testing/fixtures/files.h"
#include "vbxclient/voxbee/eval/trelv_abc.h"
#include "vbxclient/voxbee/eval/trelv_text.h"
#include "vbxclient/voxbee/util/tests/comma_locale.h"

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

namespace {

path::FsPath Fs(const std::string& p) { return path::FsPath::FromSystem(p); }

path::FsPath WriteList(const vbx_fixtures::TempDir& dir, const std::string& name, const std::string& items) {
  const std::string p = dir / name;
  std::ofstream(p) << "<?xml version=\"1.0\" encoding=\"utf-8\"?><xml><items>" << items << "</items></xml>";
  return Fs(p);
}
std::string Item(int id, const std::string& content, const std::string& tpl = "-") {
  return "<item><itemId>" + std::to_string(id) + "</itemId><content>" + content + "</content>" +
         (tpl == "-" ? "" : "<tpl_dat>" + tpl + "</tpl_dat>") + "</item>";
}


// Under a process locale with a decimal comma every reader still takes "2.5" for 2.5.
TEST(IflytekText, ReadersUnderACommaLocale) {
  const std::string xml = SentenceXml("false", R"( total_score="3.456")");
  vbx_fixtures::TempDir temp("iflytek_text_locale");
  const bool comma = UseCommaLocale(temp.path());
  float sentence = -1, words_score = -1, best_score = -1, best = -1;
  std::vector<float> list;
  std::string words;
  const bool read[] = {ParseReadSentenceResult(xml, sentence, list), ParseReadSentenceWordScores(xml, words_score, words),
                       ParseReadSentenceBestScore(xml, best_score, best)};
  RestoreCLocale();
  ASSERT_TRUE(comma) << "localedef could not make a decimal-comma locale";
  for (const bool r : read) EXPECT_TRUE(r);
  EXPECT_FLOAT_EQ(sentence, 69.12f);
  EXPECT_EQ(list, (std::vector<float>{80, 50}));
  EXPECT_FLOAT_EQ(words_score, 69.12f);
  EXPECT_EQ(words, "0.80000,0.50000");
  EXPECT_FLOAT_EQ(best, 80);
}
TEST(IflytekText, ListBuildersAndLabels) {
  EXPECT_EQ(iflytek::StripSpeakerLabel("Tom: hi"), "hi");
  EXPECT_EQ(iflytek::StripSpeakerLabel("Mr Big Tom: hi"), "hi");
  EXPECT_EQ(iflytek::StripSpeakerLabel("A B C D: hi"), "A B C D: hi");
  EXPECT_EQ(iflytek::StripSpeakerLabel("no colon"), "no colon");
  const vbx_fixtures::TempDir dir("iflytek_text");
  const path::FsPath list = WriteList(dir, "l1.xml", Item(1, "one-two") + Item(2, "Tom: at 7") + Item(3, "aa"));
  bool sentence = false;
  std::string text;
  ASSERT_TRUE(iflytek::GetListXmlText(list, 2, sentence, text));
  EXPECT_EQ(text, "[content]\r\nTom: at  seven ");
  ASSERT_TRUE(iflytek::GetListXmlText(list, 9, sentence, text));
  EXPECT_EQ(text, "[word]\r\none two\r\nTom: at  seven \r\naa");
  // Plus: labels go, the last item "aa" is left out, the last item gives the whole list.
  ASSERT_TRUE(iflytek::GetPlusListXmlText(list, 2, 2, text));
  EXPECT_EQ(text, "[content]\r\nat  seven ");
  ASSERT_TRUE(iflytek::GetPlusListXmlText(list, 2, 3, text));
  EXPECT_EQ(text, "[content]\r\none two\r\nat  seven ");
  const path::FsPath tpl =
      WriteList(dir, "l2.xml", Item(1, "long text", " word ") + Item(2, "kept", "  ") + Item(3, ""));
  ASSERT_TRUE(iflytek::GetPlusListXmlText(tpl, 2, 1, text));
  EXPECT_EQ(text, "[content]\r\nword");
  ASSERT_TRUE(iflytek::GetPlusListXmlText(tpl, 2, 9, text));
  EXPECT_EQ(text, "[content]\r\nword\r\nkept");
  const path::FsPath paragraphs =
      WriteList(dir, "l3.xml", Item(1, "&lt;p&gt;Tom: hi&lt;/p&gt;&lt;p&gt;Ann: yes&lt;/p&gt;") + Item(2, "x"));
  ASSERT_TRUE(iflytek::GetPlusListXmlText(paragraphs, 13, 1, text));
  EXPECT_EQ(text, "[content]\r\nhi\r\nyes\r\n\r\n");
  EXPECT_FALSE(iflytek::GetPlusListXmlText(Fs(dir / "none.xml"), 2, 1, text));
  const std::string json = dir / "d.json";
  std::ofstream(json) << R"({"detailList":[{"content":"Tom: It is hot."},{"content":""},{"content":"Drink 2 cups. "}]})";
  EXPECT_EQ(iflytek::DataJsonIseText(Fs(json)), "[content]It is hot. Drink  two  cups. ");
  EXPECT_EQ(iflytek::DataJsonIseText(Fs(json + ".none")), "[content]");
}

// The evaluations' data.json readers read no more than a JSON text may hold: a sparse GiB as a
// package may carry is refused unread, a file without end (a device here) at the bound; each
// gives its answer of a missing file.
TEST(DataJsonReaders, StopAtTheTextsBound) {
  const vbx_fixtures::TempDir dir("data_json_bound");
  const std::string sparse = dir / "data.json";
  std::ofstream(sparse) << R"({"detailList":[{"content":"x"}],"partList":[]})";
  ASSERT_EQ(truncate(sparse.c_str(), off_t{1} << 30), 0);
  for (const std::string& file : {sparse, std::string("/dev/zero")}) {
    EXPECT_EQ(iflytek::DataJsonIseText(Fs(file)), "[content]") << file;
    EXPECT_EQ(eval::DataJsonText(Fs(file)), "") << file;
    EXPECT_FALSE(eval::FindPartQuestion(Fs(file), 1, 1, 1).found) << file;
  }
}

}  // namespace
