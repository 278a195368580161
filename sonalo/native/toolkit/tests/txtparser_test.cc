// Reference texts into word lists, marks and the silence-framed word sequence.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wtk_txtparser.h"

namespace {

// Copies by length, since a wtk_string need not end in a zero byte.
std::string Text(const wtk_string& s) { return std::string(s.data, static_cast<size_t>(s.len)); }

// Owns one library parser for its lifetime and turns its results into strings that can be
// compared.
struct Parser {
  Parser() : p(wtk_txtparser_new2()) {}
  ~Parser() { wtk_txtparser_delete(p); }
  int Parse(const std::string& text, bool chinese = false) {
    // Drops the words of the text before, so one Parser can take many texts in turn.
    wtk_txtparser_reset(p);
    // gtest allows one stdout capture at a time, so Parse must not be called while a test has its
    // own capture running.
    testing::internal::CaptureStdout();
    const int rc = chinese ? wtk_txtparser_parse_chn(p, text.data(), static_cast<int>(text.size()))
                           : wtk_txtparser_parse(p, text.data(), static_cast<int>(text.size()));
    printed = testing::internal::GetCapturedStdout();
    return rc;
  }
  // Each word as "text[sep]{marks,flags,liaison}".
  std::vector<std::string> Words() {
    std::vector<std::string> out;
    for (int i = 0; i < wtk_txtparser_nwords(p); ++i) {
      const wtk_txtparser_wrd* w = wtk_txtparser_word_at(p, i);
      std::string s = Text(w->text);
      // A word without a separator has 0 here and gets no brackets.
      if (w->sep) s += std::string("[") + w->sep + "]";
      s += "{" + std::to_string(w->marks) + "," + std::to_string(w->flags) + "," + std::to_string(w->liaison) + "}";
      out.push_back(s);
    }
    return out;
  }
  std::string Out() { return std::string(p->out->data, static_cast<size_t>(p->out->pos)); }
  wtk_txtparser* p;
  std::string printed;
};

TEST(TxtParser, EnglishTextsAndTheirPunctuation) {
  // "smith[,]{0,16,0}" reads as the text smith, separator comma, marks 0, flags 16 and liaison 0.
  // Text is lowercased. The dot of "Mr." stays in the word, the last dot of "U.S.A." becomes its
  // separator, and "..." leaves a single one. The last word has marks 4 in each case that has
  // words.
  struct Case {
    const char* text;
    std::vector<std::string> words;
    const char* out;
  } cases[] = {
      // hello: "!" with the punctuation flag, the sense-group end as the last word
      {"Mr. Smith, hello!", {"mr.{0,0,0}", "smith[,]{0,16,0}", "hello[!]{4,16,0}"}, "(sil mr. smith hello sil)"},
      {"end. ", {"end[.]{4,16,0}"}, "(sil end sil)"},
      {"U.S.A.", {"u.s.a[.]{4,16,0}"}, "(sil u.s.a sil)"},
      {"wait... then", {"wait[.]{0,16,0}", "then{4,16,0}"}, "(sil wait then sil)"},
      {"one # two", {"one[#]{0,48,0}", "two{4,48,0}"}, "(sil one two sil)"},
      {"?,; \"", {}, "(sil  sil)"},
      // the group's parentheses become blanks when it is no group
      {"yes (q:1) no", {"yes{0,0,0}", "q:1{0,0,0}", "no{4,16,0}"}, "(sil yes q:1 no sil)"},
  };
  Parser p;
  for (const Case& c : cases) {
    // Punctuation alone is no error for this parser: it returns 0 with no words and leaves two
    // blanks between the silences.
    EXPECT_EQ(p.Parse(c.text), 0) << c.text;
    EXPECT_EQ(p.Words(), c.words) << c.text;
    EXPECT_EQ(p.Out(), c.out) << c.text;
  }
}

TEST(TxtParser, MarksGoToBothRecords) {
  Parser p;
  ASSERT_EQ(p.Parse("Hello(s:1,c:12) world(t:1, g:0)"), 0);
  ASSERT_EQ(wtk_txtparser_nwords(p.p), 2);
  // The normalised word and the raw word must carry the same marks, so both go through the same
  // checks.
  for (const wtk_txtparser_wrd* w : {wtk_txtparser_word_at(p.p, 0), wtk_txtparser_raw_word_at(p.p, 0)}) {
    EXPECT_EQ(w->marks, WTK_TXTP_STRESS);
    EXPECT_EQ(w->liaison, 12);
    // Masked, because the word may have other flags set as well.
    EXPECT_EQ(w->flags & (WTK_TXTP_GIVEN_S | WTK_TXTP_GIVEN_C), WTK_TXTP_GIVEN_S | WTK_TXTP_GIVEN_C);
  }
  // The raw record keeps the capital letter that the normalised word loses.
  EXPECT_EQ(Text(wtk_txtparser_raw_word_at(p.p, 0)->text), "Hello");
  // world gave g:0 itself: the end of the text does not set it
  EXPECT_EQ(wtk_txtparser_word_at(p.p, 1)->marks, WTK_TXTP_TONE);
  wtk_strbuf* b = wtk_strbuf_new(64, 1);
  EXPECT_EQ(wtk_txtparser_write_words(p.p, b, 1), 2);
  // Only the marks that are set are written back: c:12 and g:0 do not appear.
  EXPECT_EQ(std::string(b->data, b->pos), "hello(s:1) world(t:1)");
  wtk_strbuf_delete(b);
}

TEST(TxtParser, ErrorsCarryTheirIndex) {
  wtk_txtparser_cfg cfg;
  wtk_txtparser_cfg_init(&cfg);
  // The configuration is initialised and updated before a parser is made from it.
  wtk_txtparser_cfg_update(&cfg, nullptr);
  wtk_errinfo* err = wtk_errinfo_new();
  wtk_txtparser* p = wtk_txtparser_new(&cfg, err);
  const std::string text = "ok(s:x)";
  EXPECT_EQ(wtk_txtparser_parse(p, text.data(), static_cast<int>(text.size())), -1);
  EXPECT_EQ(err->err->no, WTK_TXTPARSER_ERR);
  // The index counts bytes from 0: in "ok(s:x)" the x is at 5. The message starts with the word
  // that the bad mark belongs to.
  EXPECT_EQ(std::string(err->err->buf->data, err->err->buf->pos), "ok: invalid char in sense tok value (index: 5).");
  // The parser goes first, as it was given both the error record and the configuration.
  wtk_txtparser_delete(p);
  wtk_errinfo_delete(err);
  wtk_txtparser_cfg_clean(&cfg);
}

TEST(TxtParser, ChineseCharactersAndSenseTokens) {
  Parser p;
  ASSERT_EQ(p.Parse("\xe4\xbd\xa0\xe5\xa5\xbd(hao3)\xe3\x80\x82", true), 0);  // 你好(hao3)。
  // Each character is a word of its own, three bytes long in UTF-8. The bracketed text becomes the
  // sense of the character before it, and the full stop makes no word.
  ASSERT_EQ(wtk_txtparser_nwords(p.p), 2);
  EXPECT_EQ(Text(wtk_txtparser_word_at(p.p, 0)->text), "\xe4\xbd\xa0");
  EXPECT_EQ(Text(wtk_txtparser_word_at(p.p, 1)->text), "\xe5\xa5\xbd");
  EXPECT_EQ(Text(wtk_txtparser_word_at(p.p, 1)->sense), "hao3");
  EXPECT_EQ(p.Out(), "(sil \xe4\xbd\xa0 \xe5\xa5\xbd sil)");
  // Here a text without words is an error, where the English parser returns 0.
  EXPECT_EQ(p.Parse("?!", true), -1);
}

}  // namespace

namespace {

TEST(TxtParser, ToneDigitsAndTheCharacterMode) {
  wtk_txtparser_cfg cfg;
  wtk_txtparser_cfg_init(&cfg);
  wtk_txtparser_cfg_update(&cfg, nullptr);
  // Set after the update and before the parser is created from the configuration.
  cfg.use_chn_tone = 1;
  wtk_txtparser* p = wtk_txtparser_new(&cfg, nullptr);
  const std::string tones = "ma3 ma5 ma";
  ASSERT_EQ(wtk_txtparser_parse(p, tones.data(), static_cast<int>(tones.size())), 0);
  ASSERT_EQ(wtk_txtparser_nwords(p), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Text(wtk_txtparser_word_at(p, i)->text), "ma");
  EXPECT_EQ(wtk_txtparser_word_at(p, 0)->chn_tone, 3);
  // Digit 5 is cut from the word like 3, but is stored as tone 0.
  EXPECT_EQ(wtk_txtparser_word_at(p, 1)->chn_tone, 0);

  // The parser was made with the address of cfg, and the test relies on these changes reaching it
  // without a new parser. cfg must therefore outlive it.
  cfg.use_chn_tone = 0;
  cfg.use_utf8 = 1;
  // Clears the three words of the first text before the mode changes.
  wtk_txtparser_reset(p);
  const std::string text = "Hello, world";
  ASSERT_EQ(wtk_txtparser_parse(p, text.data(), static_cast<int>(text.size())), 0);
  ASSERT_EQ(wtk_txtparser_nwords(p), 2);
  EXPECT_EQ(Text(wtk_txtparser_word_at(p, 0)->text), "hello");
  EXPECT_EQ(wtk_txtparser_word_at(p, 0)->sep, ',');
  EXPECT_EQ(Text(wtk_txtparser_word_at(p, 1)->text), "world");
  wtk_txtparser_reset(p);
  EXPECT_EQ(wtk_txtparser_parse(p, " ", 1), -1);  // no word in the character mode
  // Deleted before its configuration is cleaned, for the same reason.
  wtk_txtparser_delete(p);
  wtk_txtparser_cfg_clean(&cfg);
}

}  // namespace
