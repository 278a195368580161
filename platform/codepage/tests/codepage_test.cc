#include "platform/codepage/codepage.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// "中文" in GBK and in UTF-8.
const std::string kGbk = "\xD6\xD0\xCE\xC4";
const std::string kUtf8 = "\xE4\xB8\xAD\xE6\x96\x87";

TEST(CodepageTest, RoundTripsBetweenGbkWideAndUtf8) {
  EXPECT_EQ(codepage::AnsiToWide(kGbk), L"\u4E2D\u6587");
  EXPECT_EQ(codepage::WideToAnsi(L"\u4E2D\u6587"), kGbk);
  EXPECT_EQ(codepage::AnsiToUtf8(kGbk), kUtf8);
  EXPECT_EQ(codepage::Utf8ToAnsi(kUtf8), kGbk);
  EXPECT_EQ(codepage::AnsiToUtf8("plain ascii"), "plain ascii");
  EXPECT_EQ(codepage::AnsiToWide(""), L"");
}

TEST(CodepageTest, ReplacesWhatCannotBeConverted) {
  // U+0E01 (Thai) has no GBK form.
  EXPECT_EQ(codepage::WideToAnsi(L"a\u0E01b"), "a?b");
  // A lone lead byte decodes to the replacement character and the rest goes on.
  EXPECT_EQ(codepage::AnsiToWide(std::string("a\xD6", 2)), L"a\uFFFD");
  EXPECT_EQ(codepage::Utf8ToWide("x\xFFy"), L"x\uFFFDy");
}

// UTF-8 to the code page writes what the conversion through wide text writes, for well-formed and
// ill-formed text alike: each character known or unknown to the code page, the euro sign (one
// byte), characters beyond the BMP, surrogates, overlong forms, stray and cut-off bytes, and
// random mixes of all of them.
TEST(CodepageTest, Utf8ToAnsiEqualsTheConversionThroughWideText) {
  auto through_wide = [](const std::string& s) { return codepage::WideToAnsi(codepage::Utf8ToWide(s)); };
  const std::string cases[] = {
      "",
      "plain ascii {\"k\":1}",
      kUtf8 + "," + kUtf8,
      "\xE2\x82\xAC",                      // euro sign
      "\xC2\xA9 \xC3\xA9 \xD0\x96",         // copyright sign, e acute, Cyrillic
      "\xE0\xB8\x81",                      // Thai: no GBK form
      "\xEF\xBF\xBE\xEF\xBF\xBD",           // U+FFFE, U+FFFD
      "a\xF0\x9F\x98\x80" "b",              // beyond the BMP
      "\xED\xA0\x80x",                     // a surrogate
      "\xC0\xAF\xE0\x80\xAF",               // overlong forms
      "\x80\xBFx\xFE\xFF",                  // stray bytes
      "\xE4\xB8",                          // cut off at the end
      "\xE4\xB8x\xE4",                      // cut off before ASCII
  };
  for (const std::string& c : cases) EXPECT_EQ(codepage::Utf8ToAnsi(c), through_wide(c)) << testing::PrintToString(c);
  std::mt19937 rng(5);
  const std::string pieces[] = {"a", "\"", kUtf8, "\xE2\x82\xAC", "\xE0\xB8\x81", "\xC3\xA9", "\xF0\x9F\x98\x80",
                                "\xE4", "\x80", "\xED\xA0\x80", "\xEF\xBC\x9F"};
  for (int round = 0; round < 2000; ++round) {
    std::string s;
    const int parts = static_cast<int>(rng() % 12);
    for (int k = 0; k < parts; ++k) {
      // Mostly well-formed pieces; now and then a raw random byte.
      if (rng() % 8 == 0) {
        s.push_back(static_cast<char>(rng() % 256));
      } else {
        s += pieces[rng() % std::size(pieces)];
      }
    }
    ASSERT_EQ(codepage::Utf8ToAnsi(s), through_wide(s)) << testing::PrintToString(s);
  }
  // Every BMP character outside the surrogates, one text each.
  for (char32_t cp = 0x80; cp < 0x10000; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    const std::string u = codepage::WideToUtf8(std::wstring(1, static_cast<wchar_t>(cp)));
    ASSERT_EQ(codepage::Utf8ToAnsi(u), through_wide(u)) << static_cast<unsigned>(cp);
  }
}

TEST(CodepageTest, Utf16SurrogatePairs) {
  std::wstring wide = L"A\U0001F600";
  std::u16string utf16 = codepage::WideToUtf16(wide);
  ASSERT_EQ(utf16.size(), 3u);
  EXPECT_EQ(utf16[1], 0xD83D);
  EXPECT_EQ(utf16[2], 0xDE00);
  EXPECT_EQ(codepage::Utf16ToWide(utf16), wide);
  EXPECT_EQ(codepage::Utf16ToWide(u"\xD800x"), L"\uFFFDx");
}

}  // namespace
