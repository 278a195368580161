/*
 * Pins down the text each escaping helper produces for URLs, XML, JavaScript and JSON, mostly with
 * tables of input and expected output. The helpers differ in which characters they touch and in
 * how they treat control characters, so one cannot stand in for another. GBK text appears
 * throughout, because its two-byte characters can hold bytes that look like ASCII or like half of
 * another character.
 */
#include "vbxclient/voxbee/util/escape_util.h"

#include <gtest/gtest.h>

namespace {

// "中" in GBK and in UTF-8.
const std::string kZhongGbk = "\xD6\xD0";
const std::string kZhongUtf8 = "\xE4\xB8\xAD";

TEST(EscapeUtilTest, AppendUrlParam) {
  // The separator depends on the URL: "?" when it has no query yet, "&" when it has. The value is
  // appended as given, with "&" and "=" in it unescaped.
  EXPECT_EQ(AppendUrlParam("http://h/p", "a", "1"), "http://h/p?a=1");
  EXPECT_EQ(AppendUrlParam("http://h/p?a=1", "b", "x&y=z"), "http://h/p?a=1&b=x&y=z");
}

TEST(EscapeUtilTest, UrlEncodeSets) {
  // UrlEncode works on bytes without converting them, so GBK text stays GBK: D6 D0 becomes %D6%D0.
  // "&" is left alone while "=" is escaped.
  const std::pair<std::string, std::string> cases[] = {
      {"a&b=c", "a&b%3Dc"},
      {" ", "%20"},
      {kZhongGbk, "%D6%D0"},
      {"!#$%'()*+,/:;=?@[]{}\"", "%21%23%24%25%27%28%29%2A%2B%2C%2F%3A%3B%3D%3F%40%5B%5D%7B%7D%22"},
      {"az09&-._~<>\\^`|\t", "az09&-._~<>\\^`|\t"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(UrlEncode(in), out) << in;
  EXPECT_EQ(UrlEncodeNonAscii("a b/" + kZhongGbk + "?"), "a%20b/%D6%D0?");
}

TEST(EscapeUtilTest, UrlDecode) {
  // Not every sequence is decoded: %3C, %25 and %7E are, while %41, %2F and %5F stay as written.
  // As UrlEncode turns "/" into %2F, decoding its output need not give the input back.
  const std::pair<std::string, std::string> cases[] = {
      {"%41", "%41"},   {"%3C", "<"},       {"a+b", "a b"},     {"100%", "100%"},    {"%2f%2F", "%2f%2F"},
      {"%zz", "%zz"},   {"%4", "%4"},       {"%D6%D0", kZhongGbk}, {"%22%20%23", "\" #"}, {"%25", "%"},
      {"%5F%7E", "%5F~"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(UrlDecode(in), out) << in;
}

TEST(EscapeUtilTest, UriComponentRoundTrip) {
  EXPECT_EQ(EncodeUriComponent(" ", TextCodePage::kAnsi), "%20");
  EXPECT_EQ(EncodeUriComponent("~", TextCodePage::kAnsi), "~");
  EXPECT_EQ(EncodeUriComponent("a-_.!~*'()/?&=", TextCodePage::kAnsi), "a-_.!~*'()%2F%3F%26%3D");
  // kAnsi text is converted from GBK to UTF-8 before escaping, so both code pages give the same
  // result for the same character.
  EXPECT_EQ(EncodeUriComponent(kZhongGbk, TextCodePage::kAnsi), "%E4%B8%AD");
  EXPECT_EQ(EncodeUriComponent(kZhongUtf8, TextCodePage::kUtf8), "%E4%B8%AD");
  EXPECT_EQ(DecodeUriComponent("%E4%B8%AD", TextCodePage::kAnsi), kZhongGbk);
  // "+" stays a plus here, whereas UrlDecode turns it into a space.
  EXPECT_EQ(DecodeUriComponent("%e4%b8%ad+x", TextCodePage::kUtf8), kZhongUtf8 + "+x");
  EXPECT_EQ(DecodeUriComponent("%zz", TextCodePage::kAnsi), "");
  // A decoded zero byte ends the result, so "cd" is lost.
  EXPECT_EQ(DecodeUriComponent("ab%00cd", TextCodePage::kAnsi), "ab");
  // A "%" at the end reads nothing beyond the text.
  EXPECT_EQ(DecodeUriComponent("a%4", TextCodePage::kAnsi), "a@");
  EXPECT_EQ(DecodeUriComponent("a%", TextCodePage::kAnsi), "a");
}

TEST(EscapeUtilTest, XmlAndJsEscapeInPlace) {
  const std::pair<std::string, std::string> xml[] = {
      {"a\"b", "a&quot;b"},
      {"a\r\nb\nc\rd", "abc\rd"},
      {"&amp;", "&amp;amp;"},
      {"<'x'>\t\v\f", "&lt;&apos;x&apos;&gt;   "},
      {"", ""},
  };
  // Copies each pair, since XmlEscape changes its argument and the table is const.
  for (auto [in, out] : xml) {
    XmlEscape(in);
    EXPECT_EQ(in, out);
  }
  // The line break disappears, the tab becomes a space, quotes get a backslash, and the backslash
  // already there stays single.
  std::string js = "it's \"x\"\\\r\n\tend";
  JsEscape(js);
  EXPECT_EQ(js, "it\\'s \\\"x\\\"\\ end");
}

TEST(EscapeUtilTest, EscapeJsonText) {
  const std::pair<std::string, std::string> cases[] = {
      {"a/b", "a\\/b"},
      {"\\", "\\\\"},
      {"\"", "\""},
      {"a&b>c<d'e=f", "a\\u0026b\\u003ec\\u003cd\\u0027e\\u003df"},
      {"\t\n\b\f\r\a\v", "       "},
      {"it\xA1\xAFs", "it\\u0027s"},
      {"plain " + kZhongGbk, "plain " + kZhongGbk},
      // Every control character, and GBK characters whose trail byte is "\" or 0xA1 (not the quote).
      {"a\x01\x1f\x1b" "b", "a   b"},
      {"\x81\x5c\xB0\xA1\xAF", "\x81\x5c\xB0\xA1\xAF"},
      {"\xA1\xAF\\", "\\u0027\\\\"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(EscapeJsonText(in), out) << in;
  EXPECT_EQ(EscapeDoubleQuotes("say \"hi\""), "say \\\"hi\\\"");
  EXPECT_EQ(CopyText("x\\y"), "x\\y");
}

}  // namespace
