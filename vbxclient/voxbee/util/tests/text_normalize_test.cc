/*
 * Checks the text clean-up and number wording functions with tables of input and exact expected
 * output, compared byte for byte. A mismatch prints its input, and the remaining rows still run.
 */
#include "vbxclient/voxbee/util/text_normalize.h"

#include <gtest/gtest.h>

namespace {

TEST(TextNormalizeTest, NormalizeRefText) {
  // The literals are split, as in "\xA3\xA4" "20", because a hex escape would otherwise swallow
  // the digits or letters a to f that follow it.
  const std::pair<std::string, std::string> cases[] = {
      {"M: Where's the well-known park?", " Where's the well known park "},
      {"W:Yes.", "Yes "},
      {"\xA3\xA4" "20", "yuan 20"},
      {"a\xA3\xAC" "b\xA1\xA3" "c\xA3\xBF" "d\xA3\xA1", "a b c d "},
      {"time\xA3\xBA" "10", "time:10"},
      {"\"(Hi)\" [x]\t\r\n\b\f", " Hi  x"},
      {"\xA1\xAD\xA1\xAEok\xA1\xAF \xA1\xB0so\xA1\xB1", "ok so"},
      {"a,b:c'd", "a,b:c'd"},
      // Speaker marks go before hyphens turn into blanks; a GBK character stays whole.
      {"M-:\xD6\xD0", "M :\xD6\xD0"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(NormalizeRefText(in), out) << in;
}

TEST(TextNormalizeTest, ApostrophesAndCommas) {
  // Position decides: a leading mark vanishes, a trailing one becomes a blank, and in "a'b'c" only
  // the first survives.
  const std::pair<std::string, std::string> apostrophes[] = {
      {"don't", "don't"},   {"'tis", "tis"}, {"rock 'n' roll", "rock  n  roll"},
      {"dogs'", "dogs "},   {"a'b'c", "a'bc"}, {"''x", "x"}, {"", ""}, {"no marks", "no marks"},
  };
  for (const auto& [in, out] : apostrophes) EXPECT_EQ(NormalizeApostrophes(in), out) << in;
  // A comma stays only between two digits, so "1,a" gives "1 a".
  const std::pair<std::string, std::string> commas[] = {
      {"1,000,000", "1,000,000"}, {"a, b", "a  b"}, {",5", "5"}, {"5,", "5 "}, {"1,a", "1 a"},
  };
  for (const auto& [in, out] : commas) EXPECT_EQ(NormalizeCommas(in), out) << in;
}

TEST(TextNormalizeTest, NumberWords) {
  // Leading zeros are skipped, yet "00" gives nothing while "0" gives "zero". The longest accepted
  // text has 52 digits.
  const std::pair<std::string, std::string> cases[] = {
      {"0", "zero"},
      {"007", "seven"},
      {"15", "fifteen"},
      {"2019", "two thousand nineteen"},
      {"120", "one hundred twenty"},
      {"25000", "twenty-five thousand"},
      {"501000", "five hundred one thousand"},
      {"1000000", "one million"},
      {"999999999", "nine hundred ninety-nine million nine hundred ninety-nine thousand nine hundred ninety-nine"},
      {"1" + std::string(50, '0') + "1", "one sexdecillion one"},
      {"00", ""},
      {"", ""},
      {"1.5", "invalid input"},
      {"-3", "invalid input"},
      {" 3", "invalid input"},
      {"\xD6\xD0", "invalid input"},
      {std::string(53, '1'), "too long input"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(NumberTextToWords(in), out) << in;
  EXPECT_EQ(NumberTextToWords(std::string(52, '9')).substr(0, 56),
            "nine sexdecillion nine hundred ninety-nine quindecillion");
  // Digits come lowest first, so {1, 2} is 21, and an element above 9 is refused.
  EXPECT_EQ(NumberToWords({1, 2}), "twenty-one");
  EXPECT_EQ(NumberToWords({0}), "zero");
  EXPECT_EQ(NumberToWords({10}), "invalid input");
}

}  // namespace
