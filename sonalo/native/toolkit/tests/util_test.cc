// Text, number, file and clock utilities; code pages and clocks against python3.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "testing/fixtures/files.h"
#include "testing/fixtures/process.h"
#include "wtk_alloc.h"
#include "wtk_util.h"

namespace {

// Runs codec_tool.py with the given arguments and returns its output without the trailing
// newlines, so results compare directly with plain strings. The exit-code check is an EXPECT:
// after a failed run the function still returns what was printed, and the caller's own comparison
// then fails too.
std::string Py(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
  std::vector<std::string> argv = {"/usr/bin/python3",
                                   std::string(VBX_SOURCE_DIR) + "/sonalo/native/toolkit/tests/codec_tool.py"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string out;
  vbx_fixtures::RunOptions options;
  options.output = &out;
  options.env = env;
  EXPECT_EQ(vbx_fixtures::RunProgram(argv, options), 0);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// The loop variable is unsigned because a plain char may be signed: byte 0xE4 must give indexes 14
// and 4, hence "e4", and a negative value would index before the table.
std::string Hex(const std::string& s) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) out += d[c >> 4], out += d[c & 15];
  return out;
}

// Reads two digits at a time; the bound i + 1 < size drops an odd digit at the end. Text that is
// not hexadecimal makes std::stoi throw.
std::string Unhex(const std::string& h) {
  std::string out;
  for (size_t i = 0; i + 1 < h.size(); i += 2) out += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
  return out;
}

// With strip set to 1, each of the two Chinese characters in the second case turns into one space,
// while full-width punctuation is still mapped to ASCII. Letters such as é, which have no
// half-width form, pass through unchanged.
TEST(Utf8, PunctuationNormalisation) {
  struct Case {
    std::string in;
    int strip;
    std::string out;
  } cases[] = {
      {"“Hi”，你好。", 0, "\"Hi\",你好."},
      {"“Hi”，你好。", 1, "\"Hi\",  ."},
      {"‘a’…b—c·d￥e　f《g》", 0, "'a' b c.d$e f g "},
      {"ＡＢ１！", 0, "AB1!"},
      {"é", 0, "é"},
      {"a\xe4\xbd", 0, "a\xe4\xbd"},  // a cut character is copied as it is
  };
  for (const Case& c : cases) {
    char out[256];
    // len goes in as the capacity and comes back as the number of bytes written, so it has to be
    // set again for each case. The result is read by length, not up to a terminator.
    int len = sizeof(out);
    ASSERT_EQ(wtk_utf8_norm_punc(c.in.data(), static_cast<int>(c.in.size()), out, &len, c.strip), 0) << c.in;
    EXPECT_EQ(std::string(out, len), c.out) << c.in;
  }
  // Four bytes of output cannot fit in three, and the call must report this with -1.
  char small[3];
  int len = sizeof(small);
  EXPECT_EQ(wtk_utf8_norm_punc("abcd", 4, small, &len, 0), -1);
}

TEST(Utf8, LengthsAndChecks) {
  EXPECT_EQ(wtk_utf8_bytes('a'), 1);
  EXPECT_EQ(wtk_utf8_bytes(0xC3), 2);
  EXPECT_EQ(wtk_utf8_bytes(0xE4), 3);
  EXPECT_EQ(wtk_utf8_bytes(0xF0), 4);
  // 0x80 is a continuation byte and cannot start a character, yet the length lookup answers 2. It
  // does not validate its input; wtk_utf8_check does, and refuses the same byte below.
  EXPECT_EQ(wtk_utf8_bytes(0x80), 2);
  EXPECT_EQ(wtk_utf8_len("a你b", 5), 3);
  EXPECT_EQ(wtk_utf8_check("a你b", 5), 1);
  // 0xE4 announces three bytes but only two are there, so a character cut at the end makes the
  // whole text invalid.
  EXPECT_EQ(wtk_utf8_check("a\xe4\xbd", 3), 0);
  EXPECT_EQ(wtk_utf8_check("\x80", 1), 0);
  char buf[4];
  EXPECT_EQ(wtk_utf8_encode(0x4F60, buf), 3);
  EXPECT_EQ(wtk_utf8_decode(buf, 3), 0x4F60u);
}

// Checks each direction against python3 and also the round trip. Bytes travel to the script as hex
// digits, which keeps the command line plain ASCII. Each conversion returns a new string that the
// caller releases with wtk_free.
TEST(CodePage, ConvertAgainstPythonGbk) {
  struct Case {
    std::string utf8;
  } cases[] = {{"hello"}, {"你好，世界"}, {"mixed 中文 text"}, {"丂"}};  // 丂 exists only in GBK, not GB2312
  for (const Case& c : cases) {
    char* gbk = wtk_str_cp_convert(c.utf8.c_str(), WTK_CP_UTF8, WTK_CP_ANSI);
    ASSERT_NE(gbk, nullptr) << c.utf8;
    EXPECT_EQ(Hex(gbk), Py({"gbk", Hex(c.utf8)})) << c.utf8;
    char* back = wtk_str_cp_convert(gbk, WTK_CP_ANSI, WTK_CP_UTF8);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::string(back), c.utf8);
    EXPECT_EQ(Hex(back), Py({"utf8", Hex(gbk)}));
    wtk_free(gbk);
    wtk_free(back);
  }
  // Invalid UTF-8 gives no text at all, never a partial one.
  for (const char* bad : {"abc\xff", "ab\xe4\xbd", "\xc3("}) EXPECT_EQ(wtk_str_cp_convert(bad, WTK_CP_UTF8, WTK_CP_ANSI), nullptr);
}

// The check accepts less than the whole code page: 。 (A1 A3) and 丂 (81 40) are proper GBK, yet the
// expected answer is 0. A 0 therefore does not prove that the bytes are not GBK.
TEST(CodePage, GbkCheckOnPythonBytes) {
  struct Case {
    std::string utf8;
    int want;
  } cases[] = {{"abc", 1}, {"你好", 1}, {"，！", 1}, {"。", 0}, {"丂", 0}};
  for (const Case& c : cases) {
    std::string gbk = Unhex(Py({"gbk", Hex(c.utf8)}));
    EXPECT_EQ(wtk_gbk_check(gbk.data(), static_cast<int>(gbk.size())), c.want) << c.utf8;
  }
  // The six UTF-8 bytes pair up as E4 BD, A0 E5 and A5 BD; the check has to refuse them although
  // they have an even length.
  std::string utf8 = "你好";
  EXPECT_EQ(wtk_gbk_check(utf8.data(), static_cast<int>(utf8.size())), 0);
  wtk_strbuf* b = wtk_strbuf_new(16, 1);
  // Four double-byte characters, eight bytes in all, shrink to five: A, B and the wide space
  // become one byte each, and 你 keeps its two.
  std::string full = Unhex(Py({"gbk", Hex("ＡＢ　你")}));
  wtk_gbk_half_width(full.data(), static_cast<int>(full.size()), b);
  EXPECT_EQ(std::string(b->data, b->pos), "AB " + Unhex(Py({"gbk", Hex("你")})));
  wtk_strbuf_delete(b);
}

TEST(Numbers, AsciiAndChinese) {
  // Leading blanks are skipped and reading stops at the first character that is not a digit.
  // Without any digits, or with length 0, the result is 0, so callers cannot tell that apart from
  // a real zero.
  EXPECT_EQ(wtk_str_atoi("  -42x", 6), -42);
  EXPECT_EQ(wtk_str_atoi("x", 1), 0);
  EXPECT_EQ(wtk_str_atoi("12", 0), 0);
  // Beyond the range of long long the value saturates.
  struct Wide {
    const char* text;
    long long value;
  } wide[] = {{"9223372036854775807", LLONG_MAX},      {"9223372036854775808", LLONG_MAX},
              {"99999999999999999999999", LLONG_MAX},  {"-9223372036854775808", LLONG_MIN},
              {"-9223372036854775809", LLONG_MIN},     {"-99999999999999999999", LLONG_MIN},
              {"-9223372036854775807", -LLONG_MAX},    {"1000000000000000000", 1000000000000000000LL}};
  for (const Wide& w : wide) EXPECT_EQ(wtk_str_atoi(w.text, static_cast<int>(strlen(w.text))), w.value) << w.text;
  EXPECT_DOUBLE_EQ(wtk_str_atof("2.5e1", 5), 25.0);
  // rest is the number of bytes left unread: in 三百个 the final 个 takes three bytes in UTF-8. Text
  // that does not start with a number gives -1. A last digit straight after a unit counts in
  // tenths of that unit, so 两千五 is 2500, while the 零 in 一千零五 makes it 1005.
  struct Case {
    std::string text;
    long long value;
    int rest;
  } cases[] = {
      {"三百二十五", 325, 0}, {"三万五千", 35000, 0}, {"两千五", 2500, 0},   {"十五", 15, 0},
      {"一千零五", 1005, 0},  {"五", 5, 0},           {"十", 10, 0},       {"一亿二千万", 120000000, 0},
      {"三百个", 300, 3},     {"个", -1, 3},          {"幺", 1, 0},        {"二十", 20, 0},
  };
  for (const Case& c : cases) {
    // Preset to -1, which no case expects, so a call that fails to set rest is noticed.
    int rest = -1;
    EXPECT_EQ(wtk_chnstr_atoi(c.text.data(), static_cast<int>(c.text.size()), &rest), c.value) << c.text;
    EXPECT_EQ(rest, c.rest) << c.text;
  }
  EXPECT_EQ(wtk_str_atoi2("三十", 6), 30);
  EXPECT_EQ(wtk_str_atoi2("30", 2), 30);
  // A leading one is dropped before 十, 百 and 千 (15 is 十五, 1005 is 千零五) but kept before 万 and
  // inside a number (110 is 百一十). The texts therefore differ from the forms read above.
  struct ChnCase {
    long long n;
    std::string text;
  } chn[] = {{0, "零"},     {5, "五"},       {10, "十"},     {15, "十五"},  {100, "百"},
             {101, "百零一"}, {110, "百一十"}, {1005, "千零五"}, {12345, "一万二千三百四十五"},
             {20010, "二万零一十"}, {100000, "十万"}, {300000000, "三亿"}};
  wtk_strbuf* b = wtk_strbuf_new(16, 1);
  for (const ChnCase& c : chn) {
    // The buffer is not cleared between cases, so the call itself must start from an empty buffer
    // for the comparison to hold.
    wtk_itochn(b, c.n);
    EXPECT_EQ(std::string(b->data, b->pos), c.text) << c.n;
  }
  // This call keeps the digits alone and drops the letters; the next one keeps the letters in
  // place and returns how many digits it replaced.
  wtk_str_digits_to_chn(b, "a10b", 4, 0);
  EXPECT_EQ(std::string(b->data, b->pos), "一零");
  EXPECT_EQ(wtk_str_replace_digits(b, "a10b", 4), 2);
  EXPECT_EQ(std::string(b->data, b->pos), "a一零b");
  wtk_strbuf_delete(b);
  int digit = 0;
  // Returns the place value of the first digit and stores the digit itself: 345 gives 100 and 3.
  EXPECT_EQ(wtk_leading_digit(345, &digit), 100);
  EXPECT_EQ(digit, 3);
  EXPECT_EQ(wtk_str_is_digits("123", 3), 1);
  EXPECT_EQ(wtk_str_is_digits("", 0), 0);
}

// In "-a+" the minus has nothing to its left, so it counts as part of the name, while the plus
// still ends it.
TEST(Strings, PhonesPathsAndLists) {
  struct Phone {
    std::string name, centre;
  } phones[] = {{"sil", "sil"}, {"k-ae+t", "ae"}, {"k-ae", "ae"}, {"ae+t", "ae"}, {"-a+", "-a"}};
  for (const Phone& p : phones) {
    wtk_string c = wtk_phone_centre(p.name.data(), static_cast<int>(p.name.size()));
    EXPECT_EQ(std::string(c.data, c.len), p.centre) << p.name;
  }
  // A ".." removes the folder before it only if there is one: "a/../../x" uses up a and keeps the
  // second "..". At the root, "/.." stays as it is.
  struct Norm {
    std::string in, out;
  } norms[] = {{"a/./b/../c", "a/c"}, {"/a/b/..", "/a"}, {"../x", "../x"}, {"a/../../x", "../x"},
               {"./cfg", "cfg"},      {"/", "/"},         {"a//b/", "a/b"}, {"/..", "/.."}};
  wtk_strbuf* b = wtk_strbuf_new(8, 1);
  for (const Norm& n : norms) {
    ASSERT_EQ(wtk_path_norm(n.in.data(), static_cast<int>(n.in.size()), b, '/'), 0);
    EXPECT_EQ(std::string(b->data, b->pos), n.out) << n.in;
  }
  wtk_strbuf_delete(b);
  std::vector<std::string> entries;
  int consumed = 0;
  // The lambda captures nothing so that it can turn into a plain function pointer; the vector
  // arrives through d instead. v is null for a key without '=', recorded here as "-".
  auto f = [](void* d, wtk_string* k, wtk_string* v) {
    static_cast<std::vector<std::string>*>(d)->push_back(std::string(k->data, k->len) + "=" +
                                                         (v ? std::string(v->data, v->len) : "-"));
    return 0;
  };
  const char list[] = "[ a = 1 , b,c=x ]tail";
  ASSERT_EQ(wtk_str_parse_list(list, sizeof(list) - 1, f, &entries, &consumed), 0);
  EXPECT_EQ(entries, (std::vector<std::string>{"a=1", "b=-", "c=x"}));
  // The count covers everything up to and including the closing bracket, leaving "tail" to the
  // caller.
  EXPECT_EQ(consumed, 17);
  EXPECT_EQ(wtk_str_find("abcabd", 6, "abd", 3), 3);
  EXPECT_EQ(wtk_str_find("abc", 3, "x", 1), -1);
  // Empty fields are not counted: "a,,b," has just a and b.
  EXPECT_EQ(wtk_str_split("a,,b,", 5, ',', nullptr, nullptr), 2);
}

TEST(Files, FoldersAndWalks) {
  vbx_fixtures::TempDir dir("native_files");
  std::string abc = dir / "a/b/c";
  // With a last argument of 0 only the parents are made and c is left out, which suits a path that
  // ends in a file name. With 1 the last part is made as well.
  EXPECT_EQ(wtk_mkdir_p(abc.c_str(), '/', 0), 0);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "a/b"));
  EXPECT_FALSE(std::filesystem::exists(abc));
  EXPECT_EQ(wtk_mkdir_p(abc.c_str(), '/', 1), 0);
  EXPECT_TRUE(std::filesystem::is_directory(abc));
  // With the usual mask a mode of 0777 would also end up as 0755. Clearing the mask shows that the
  // function asks for 0755 itself. The mask belongs to the whole process, so it is put back at
  // once.
  mode_t old = umask(0);
  EXPECT_EQ(wtk_mkdir_p((dir / "m/n").c_str(), '/', 1), 0);
  umask(old);
  EXPECT_EQ(std::filesystem::status(dir / "m/n").permissions() & std::filesystem::perms::all,
            std::filesystem::perms(0755));
  // A plain file stands where a folder is needed. Both streams are captured, since the failure is
  // reported on stdout with the path and on stderr with the system's reason.
  vbx_fixtures::WriteFile(dir / "file", "x");
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_NE(wtk_mkdir_p((dir / "file/sub").c_str(), '/', 1), 0);
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("[" + dir.path() + "/file/sub] create failed.\n"), std::string::npos) << out;
  EXPECT_NE(err.find("wtk_mkdir_p: Not a directory"), std::string::npos) << err;

  vbx_fixtures::WriteFile(dir / "empty", "");
  // An empty file yields a terminated buffer and length 0, whereas a missing file yields null, so
  // the two can be told apart.
  int len = -1;
  char* buf = wtk_file_read_buf((dir / "empty").c_str(), &len);
  ASSERT_NE(buf, nullptr);
  EXPECT_EQ(len, 0);
  EXPECT_EQ(buf[0], 0);
  wtk_free(buf);
  EXPECT_EQ(wtk_file_read_buf((dir / "none").c_str(), &len), nullptr);
  // Neither w/x nor c exists yet: writing and copying both create the folders they need.
  EXPECT_EQ(wtk_file_write((dir / "w/x/y.txt").c_str(), "data", 4), 0);
  EXPECT_EQ(vbx_fixtures::ReadFile(dir / "w/x/y.txt"), "data");
  EXPECT_EQ(wtk_file_copy((dir / "w/x/y.txt").c_str(), (dir / "c/z.txt").c_str(), '/'), 0);
  EXPECT_EQ(vbx_fixtures::ReadFile(dir / "c/z.txt"), "data");

  // The walk lists files below the folder and never follows a link to a folder (here a loop).
  std::filesystem::create_symlink(dir.path(), dir / "a/loop");
  // A set makes the comparison independent of the order in which the system lists entries. Folders
  // are not expected in it, but the link is reported as an entry of its own.
  std::set<std::string> seen;
  EXPECT_EQ(wtk_dir_walk(dir.path().c_str(),
                         [](void* d, const char* p) {
                           static_cast<std::set<std::string>*>(d)->insert(p);
                           return 0;
                         },
                         &seen),
            0);
  EXPECT_EQ(seen, (std::set<std::string>{dir / "file", dir / "empty", dir / "w/x/y.txt", dir / "c/z.txt",
                                         dir / "a/loop"}));
  EXPECT_EQ(wtk_dir_walk((dir / "none").c_str(), [](void*, const char*) { return 0; }, nullptr), -1);
}

TEST(Clocks, WallClockAndStamps) {
  struct timespec a, b;
  clock_gettime(CLOCK_REALTIME, &a);
  double ms = wtk_time_get_ms();
  clock_gettime(CLOCK_REALTIME, &b);
  // The integer division cuts both bounds to whole milliseconds. The library's value has to be cut
  // the same way, or a fraction could put it above the upper bound.
  EXPECT_GE(ms, a.tv_sec * 1000.0 + a.tv_nsec / 1000000);
  EXPECT_LE(ms, b.tv_sec * 1000.0 + b.tv_nsec / 1000000);
  double m1 = wtk_time_get_ms2();
  wtk_msleep(20);
  double m2 = wtk_time_get_ms2();
  // One millisecond of slack below the requested 20 allows for rounding in the two readings.
  EXPECT_GE(m2 - m1, 19.0);

  // The local-time text, read back by python3 in the same zone.
  setenv("TZ", "Asia/Shanghai", 1);
  tzset();
  char text[64];
  time_t before = time(nullptr);
  ASSERT_GT(wtk_time_str(text, sizeof(text)), 0);
  std::string s = text;
  // What follows the last dot is the time since the epoch in milliseconds, not a fraction of a
  // second, so divided by 1000 it must match the seconds parsed from the front part.
  size_t dot = s.rfind('.');
  ASSERT_NE(dot, std::string::npos) << s;
  long long secs = std::stoll(Py({"time", s.substr(0, dot), "%Y-%m-%d-%H:%M:%S"}, {"TZ=Asia/Shanghai"}));
  EXPECT_GE(secs, before);
  EXPECT_LE(secs, before + 1);
  EXPECT_NEAR(std::stod(s.substr(dot + 1)) / 1000.0, static_cast<double>(secs), 1.0);
  ASSERT_GT(wtk_time_str2(text, sizeof(text)), 0);
  // Time has moved on since the first text, so only the length is compared: the compact date and
  // time, as many millisecond digits as before, and four more characters.
  EXPECT_EQ(std::string(text).size(), std::string("20261219-054000.").size() + s.substr(dot + 1).size() + 4);
  unsetenv("TZ");
  tzset();

  char v[32];
  wtk_version(v, sizeof(v));
  int y, mo, d, h, mi, se;
  // All six numbers must be read, which fixes the shape as year.month.day.hour:minute:second.
  ASSERT_EQ(sscanf(v, "%d.%d.%d.%d:%d:%d", &y, &mo, &d, &h, &mi, &se), 6) << v;
  EXPECT_GE(y, 2024);
  EXPECT_TRUE(mo >= 1 && mo <= 12 && d >= 1 && d <= 31) << v;
}

}  // namespace
