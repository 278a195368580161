#include "vbxclient/voxbee/util/string_util.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <clocale>
#include <cmath>
#include <filesystem>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "vbxclient/voxbee/util/tests/comma_locale.h"
#include "testing/fixtures/files.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Sets TZ for the test's lifetime.
class ScopedTz {
 public:
  explicit ScopedTz(const char* tz) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTz() {
    if (had_) setenv("TZ", old_.c_str(), 1); else unsetenv("TZ");
    tzset();
  }

 private:
  bool had_;
  std::string old_;
};

const char kZhong[] = "\xD6\xD0";  // 中 in GBK
const char kWen[] = "\xCE\xC4";    // 文 in GBK

TEST(SplitString, Pieces) {
  struct Case {
    std::string text, sep;
    bool keep;
    std::vector<std::string> pieces;
  };
  const Case cases[] = {
      {"a,,b", ",", false, {"a", "b"}},
      {"a,,b", ",", true, {"a", "", "b"}},
      {"", ",", false, {}},
      {"", ",", true, {""}},
      {"a,b,", ",", true, {"a", "b", ""}},
      {"a::b:c", "::", false, {"a", "b:c"}},
      {"abc", "", false, {"abc"}},
      {"", "", false, {""}},
      {",,,", ",", false, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SplitString(c.text, c.sep, c.keep), c.pieces) << c.text << " / " << c.sep;
  }
  EXPECT_THAT(SplitString(std::wstring(L"x;;y"), std::wstring(L";"), true),
              ElementsAre(L"x", L"", L"y"));
  EXPECT_THAT(SplitString(std::wstring(L""), std::wstring(L";"), false), IsEmpty());
}

TEST(Trim, WhiteSpaceOnly) {
  std::string s = "\t x \r\n";
  EXPECT_EQ(&Trim(s), &s);
  EXPECT_EQ(s, "x");
  std::string nbsp = "\xA0x\xA0";
  EXPECT_EQ(Trim(nbsp), "\xA0x\xA0");
  std::string left = " \v\fa b ";
  EXPECT_EQ(TrimLeft(left), "a b ");
  std::string right = " a b \f";
  EXPECT_EQ(TrimRight(right), " a b");
  std::string blank = " \t ";
  EXPECT_EQ(Trim(blank), "");
  std::wstring w = L"\t \u4E2D \n";
  EXPECT_EQ(Trim(w), L"\u4E2D");
  const std::string constant = " c ";
  EXPECT_EQ(Trim(constant), "c");
  EXPECT_EQ(constant, " c ");
  EXPECT_EQ(Trim(std::string("\tt\n")), "t");
  std::wstring wide_nbsp = L"\u00A0x\u3000";
  EXPECT_EQ(Trim(wide_nbsp), L"\u00A0x\u3000");
}

TEST(ReplaceString, FirstOrAll) {
  struct Case {
    std::string text, from, to;
    bool all;
    std::string out;
  };
  const Case cases[] = {
      {"aaa", "a", "aa", true, "aaaaaa"},
      {"aaa", "a", "b", false, "baa"},
      {"a/b/c", "/", "\\", true, "a\\b\\c"},
      {"abc", "", "x", true, "abc"},
      {"abc", "d", "x", true, "abc"},
      {"abab", "ab", "", true, ""},
      {"", "a", "b", true, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReplaceString(c.text, c.from, c.to, c.all), c.out) << c.text;
  }
}

TEST(ToUpperAscii, OnlyAsciiLetters) {
  EXPECT_EQ(ToUpperAscii(std::string("ab9z") + kZhong + "\xE1"),
            std::string("AB9Z") + kZhong + "\xE1");
  EXPECT_EQ(ToUpperAscii(std::wstring(L"a\u00E4z")), L"A\u00E4Z");
}

TEST(GetFileNameFromPath, LastSeparator) {
  EXPECT_EQ(GetFileNameFromPath("C:\\a\\b.wav"), "b.wav");
  EXPECT_EQ(GetFileNameFromPath("http://h/x/y.mp3"), "y.mp3");
  EXPECT_EQ(GetFileNameFromPath("a\\b/c"), "c");
  EXPECT_EQ(GetFileNameFromPath("name"), "name");
  EXPECT_EQ(GetFileNameFromPath("dir/"), "");
  EXPECT_EQ(GetFileNameFromPath(""), "");
}

TEST(CodePages, ConversionsEndAtNul) {
  std::string gbk = std::string(kZhong) + kWen + "a";
  EXPECT_EQ(AnsiToUnicode(gbk), L"\u4E2D\u6587a");
  EXPECT_EQ(UnicodeToAnsi(std::wstring(L"\u4E2D\u6587a")), gbk);
  EXPECT_EQ(UnicodeToAnsi(L"\u4E2D\u6587a"), gbk);
  EXPECT_EQ(UnicodeToAnsi(static_cast<const wchar_t*>(nullptr)), "");
  EXPECT_EQ(AnsiToUtf8(gbk), "\xE4\xB8\xAD\xE6\x96\x87" "a");

  std::string with_nul = std::string("ab\0cd", 5);
  EXPECT_EQ(AnsiToUnicode(with_nul), L"ab");
  EXPECT_EQ(AnsiToUtf8(with_nul), "ab");
  EXPECT_EQ(UnicodeToAnsi(std::wstring(L"xy\0z", 4)), "xy");
  EXPECT_FALSE(HasDoubleByteChars(std::string("a\xD6\0\xD0", 4)));

  // A character GBK lacks becomes "?".
  EXPECT_EQ(UnicodeToAnsi(std::wstring(L"a\U0001F600b")), "a?b");
  EXPECT_EQ(AnsiToUnicode(""), L"");
}

TEST(CodePages, UnescapeUnicodeText) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"\\u4e2d\\u6587", std::string(kZhong) + kWen},
      {"\\u4E2Dx", std::string(kZhong) + "x"},
      {"a\\/b", "a/b"},
      {"{\\\"k\\\":1}", "{\"k\":1}"},
      {"\\/\\u4e2d", "/\\u4e2d"},  // an escape right behind a kept pair stays as it is
      {"ab\\", "ab"},
      {"a\\u0000b", "a"},
      {"a\\uzzzzb", "a"},            // no digit gives the unit 0
      {"\\u41", "A"},                // fewer than four digits at the end
      {"\\u4g00x", "\x04x"},         // reading stops at the first non-digit; four bytes skipped
      {"\\ud83d\\ude00!", "?!"},     // a surrogate pair is one character
      {"plain", "plain"},
  };
  for (const Case& c : cases) EXPECT_EQ(UnescapeUnicodeText(c.in), c.out) << c.in;
}

TEST(CodePages, DoubleByteChars) {
  std::string mixed = std::string("a") + kZhong + "b" + kWen + "c";
  EXPECT_EQ(RemoveDoubleByteChars(mixed), "abc");
  EXPECT_EQ(RemoveDoubleByteChars(std::string(kZhong) + kWen), "");
  // A GBK character whose trail byte is below 0xA1 stays, as does a lone high byte at the end.
  EXPECT_EQ(RemoveDoubleByteChars("\x81\x40x\xD6"), "\x81\x40x\xD6");
  EXPECT_EQ(RemoveDoubleByteChars(""), "");

  EXPECT_TRUE(HasDoubleByteChars(mixed));
  EXPECT_FALSE(HasDoubleByteChars("abc\xD6"));
  EXPECT_FALSE(HasDoubleByteChars("\xD6" "a\xD0"));
  EXPECT_FALSE(HasDoubleByteChars(""));
}

TEST(FormatString, AnyLength) {
  for (std::size_t n : {0u, 1u, 511u, 512u, 513u, 5000u}) {
    std::string expected(n, 'q');
    EXPECT_EQ(FormatString("%s", expected.c_str()), expected) << n;
  }
  EXPECT_EQ(FormatString("%d-%s-%.1f", 7, "x", 2.5), "7-x-2.5");
  EXPECT_EQ(FormatString("%.5f", 0.123456), "0.12346");
}

// Numbers are written and read in the C locale, whatever the process locale is.
TEST(FormatString, NumbersInTheCLocale) {
  vbx_fixtures::TempDir temp("string_util_locale");
  const std::string dir = temp.path();
  bool comma = UseCommaLocale(dir);
  std::string formatted = FormatString("%.2f", 3.25);
  double rounded = RoundToPrecision(3.14159, 2);
  const std::string one_decimal[] = {OneDecimal(85.5), OneDecimal(4.25), OneDecimal(-0.05)};
  const std::string stream = StreamNumber(12.5);
  const double parsed = ParseDouble("87.5");
  double finite = 0;
  const bool finite_read = ParseFiniteDouble(" 2.5x", finite);
  RestoreCLocale();
  ASSERT_TRUE(comma) << "localedef could not make a decimal-comma locale";
  EXPECT_EQ(formatted, "3.25");
  EXPECT_DOUBLE_EQ(rounded, 3.14);
  EXPECT_EQ(one_decimal[0], "85.5");
  EXPECT_EQ(one_decimal[1], "4.3");
  EXPECT_EQ(one_decimal[2], "-0.1");
  EXPECT_EQ(stream, "12.5");
  EXPECT_DOUBLE_EQ(parsed, 87.5);
  EXPECT_TRUE(finite_read);
  EXPECT_DOUBLE_EQ(finite, 2.5);
}

// strtod's reading: blanks and a sign, the longest number, 0 and no bytes read without one;
// only finite numbers count as finite.
TEST(Numbers, ParseDoubleAndFinite) {
  struct Case {
    const char* text;
    double value;
    std::size_t end;
    bool finite;
  };
  const Case cases[] = {
      {"87.5", 87.5, 4, true},   {"  -2.5e1x", -25, 8, true}, {"+7", 7, 2, true},  {"\t3,5", 3, 2, true},
      {"", 0, 0, false},         {"abc", 0, 0, false},        {".", 0, 0, false},  {"0x10", 16, 4, true},
      {"1e400", HUGE_VAL, 5, false}, {"inf", HUGE_VAL, 3, false}, {" 12 34", 12, 3, true},
  };
  for (const Case& c : cases) {
    std::size_t end = 99;
    EXPECT_DOUBLE_EQ(ParseDouble(c.text, &end), c.value) << c.text;
    EXPECT_EQ(end, c.end) << c.text;
    double value = -1;
    EXPECT_EQ(ParseFiniteDouble(c.text, value), c.finite) << c.text;
    EXPECT_DOUBLE_EQ(value, c.finite ? c.value : -1) << c.text;
  }
  double value = -1;
  EXPECT_FALSE(ParseFiniteDouble("nan", value));
  EXPECT_FALSE(ParseFiniteDouble("-NaN(1)", value));
  EXPECT_TRUE(std::isnan(ParseDouble("nan")));
}

TEST(Numbers, TruncateToInt64HoldsTheRange) {
  EXPECT_EQ(TruncateToInt64(99.9), 99);
  EXPECT_EQ(TruncateToInt64(-12.7), -12);
  EXPECT_EQ(TruncateToInt64(1e300), INT64_MAX);
  EXPECT_EQ(TruncateToInt64(9223372036854775808.0), INT64_MAX);
  EXPECT_EQ(TruncateToInt64(-9223372036854775808.0), INT64_MIN);
  EXPECT_EQ(TruncateToInt64(-1e300), INT64_MIN);
  EXPECT_EQ(TruncateToInt64(9223372036854774784.0), 9223372036854774784);
  EXPECT_EQ(TruncateToInt64(std::nan("")), 0);
  EXPECT_EQ(TruncateToInt64(HUGE_VAL), INT64_MAX);
}

TEST(Numbers, ParseAndRound) {
  EXPECT_EQ(UInt64ToString(0), "0");
  EXPECT_EQ(UInt64ToString(18446744073709551615ull), "18446744073709551615");

  struct Case {
    std::string text;
    std::int64_t value;
  };
  const Case cases[] = {
      {"123", 123},       {"  -42x", -42}, {"+7", 7}, {"abc", 0}, {"", 0},
      {"9223372036854775807", INT64_MAX},  {"12 34", 12}, {"1\0" "2", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseInt64(c.text), c.value) << c.text;

  EXPECT_DOUBLE_EQ(RoundToPrecision(1.005, 2), 1.0);
  EXPECT_DOUBLE_EQ(RoundToPrecision(2.675, 2), 2.67);
  EXPECT_DOUBLE_EQ(RoundToPrecision(1.25, 1), 1.2);
  EXPECT_DOUBLE_EQ(RoundToPrecision(-3.14159, 3), -3.142);
  EXPECT_DOUBLE_EQ(RoundToPrecision(7.6, 0), 8.0);
}

TEST(TimeTexts, Timestamp14) {
  ScopedTz tz("CST-8");
  std::int64_t t = 0;
  ASSERT_TRUE(ParseTimestamp14("20190305143012", t));
  EXPECT_EQ(t, 1551767412);  // 2019-03-05 06:30:12 UTC
  ASSERT_TRUE(ParseTimestamp14("20190229000000", t));  // normalised to 1 March
  EXPECT_EQ(t, 1551369600);

  std::int64_t kept = 5;
  EXPECT_FALSE(ParseTimestamp14("", kept));
  EXPECT_FALSE(ParseTimestamp14("2019030514301", kept));
  EXPECT_FALSE(ParseTimestamp14("201903051430120", kept));
  EXPECT_EQ(kept, 5);

  EXPECT_EQ(FormatTimestamp14Short("20190305143012"), "2019-03-05 14:30");
  EXPECT_EQ(FormatTimestamp14Short("2019"), "2019");
  EXPECT_EQ(FormatTimestamp14(2019, 3, 5, 14, 0, 9), "20190305140009");
  EXPECT_EQ(FormatTimestamp14(999, 12, 31, 23, 59, 59), "9991231235959");
  EXPECT_EQ(FormatDate8(2020, 1, 31), "20200131");
}

TEST(TimeTexts, MsAsDate) {
  ScopedTz tz("CST-8");
  // 2019-03-05 13:30 local is 05:30 UTC.
  EXPECT_EQ(FormatMsAsDate("1551763800000"), "2019.03.5");
  EXPECT_EQ(FormatMsAsDate("1551763800000xyz"), "2019.03.5");
  EXPECT_EQ(FormatMsAsDate("abc"), "1970.01.1");
  EXPECT_EQ(FormatMsAsDate("1577808000000"), "2020.01.1");  // 2019-12-31 16:00 UTC
  {
    ScopedTz utc("UTC0");
    EXPECT_EQ(FormatMsAsDate("1577808000000"), "2019.12.31");
  }
}

TEST(TimeTexts, Durations) {
  EXPECT_EQ(ParseHmsToSeconds("1:02:03"), 3723);
  EXPECT_EQ(ParseHmsToSeconds("1::3"), -1);
  EXPECT_EQ(ParseHmsToSeconds("0:01:02.9"), 62);
  EXPECT_EQ(ParseHmsToSeconds("1:2"), -1);
  EXPECT_EQ(ParseHmsToSeconds(""), -1);
  // Counted in 64 bits: beyond the int range is -1, never a wrapped count.
  EXPECT_EQ(ParseHmsToSeconds("596523:14:07"), 2147483647);
  EXPECT_EQ(ParseHmsToSeconds("596524:00:00"), -1);
  EXPECT_EQ(ParseHmsToSeconds("0:0:99999999999"), -1);
  EXPECT_EQ(ParseHmsToSeconds("-596524:00:00"), -1);

  struct Case {
    std::string text;
    double seconds;
  };
  const Case min_sec[] = {
      {"1:02.5", 62.5}, {"1:02.123456", 62.123}, {"1:2:3", -1}, {"0:05", 5},
      {"2:1.05", 121.05}, {"0:1.x5", 1.05}, {"1:02.", 62}, {"::", -1},
  };
  for (const Case& c : min_sec) EXPECT_DOUBLE_EQ(ParseMinSecToSeconds(c.text), c.seconds) << c.text;
  const Case hms[] = {
      {"1:00:02.25", 3602.25}, {"0:0:1", 1}, {"1:2", -1}, {"1:2:3:4", -1},
  };
  for (const Case& c : hms) EXPECT_DOUBLE_EQ(ParseHmsFracToSeconds(c.text), c.seconds) << c.text;
}

TEST(TimeTexts, IsToday) {
  ScopedTz tz("CST-8");
  std::int64_t now = std::time(nullptr);
  EXPECT_TRUE(IsToday(now));
  EXPECT_FALSE(IsToday(now - 2 * 86400));
  EXPECT_FALSE(IsToday(now + 2 * 86400));
  // The local midnight of today is today; one second before it is not.
  time_t t = static_cast<time_t>(now);
  tm local{};
  localtime_r(&t, &local);
  local.tm_hour = local.tm_min = local.tm_sec = 0;
  std::int64_t midnight = std::mktime(&local);
  EXPECT_TRUE(IsToday(midnight));
  EXPECT_FALSE(IsToday(midnight - 1));
}

}  // namespace
