#include "platform/codepage/codepage.h"

#include <gtest/gtest.h>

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
