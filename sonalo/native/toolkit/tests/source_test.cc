// Byte sources and their token, number and line readers.
#include <gtest/gtest.h>

#include <string>

#include "sonalo/native/toolkit/tests/str_source.h"
#include "testing/fixtures/files.h"
#include "wtk_source.h"

namespace {

using native_test::StrSource;

// An unquoted token ends before the blank, which stays unread, while a closing quote is consumed.
// A backslash starts an octal escape, so \101 is "A" and \19 fails on the 9. An open quote is
// closed by the end of the text, but a lone backslash there is an error.
TEST(Source, Tokens) {
  struct Case {
    std::string text;
    int ret;
    std::string token, rest;
  } cases[] = {
      {"abc def", 0, "abc", " def"},
      {"  \"a b\" c", 0, "a b", " c"},
      {"'x\"y' z", 0, "x\"y", " z"},
      {"a\\101b", 0, "aAb", ""},
      {"\\\"q", 0, "\"q", ""},
      {"a\\19", -1, "", ""},
      {"a\\", -1, "", ""},
      {"\"open", 0, "open", ""},
      {"   ", -1, "", ""},
  };
  for (const Case& c : cases) {
    StrSource s(c.text);
    wtk_strbuf* b = wtk_strbuf_new(4, 1);
    EXPECT_EQ(wtk_source_read_string(&s.src, b), c.ret) << c.text;
    // After a failure neither the buffer nor the position is checked, so callers should not rely
    // on them.
    if (c.ret == 0) {
      EXPECT_EQ(std::string(b->data, b->pos), c.token) << c.text;
      EXPECT_EQ(s.Rest(), c.rest) << c.text;
    }
    wtk_strbuf_delete(b);
  }
}

TEST(Source, TextNumbers) {
  // Integers are unsigned here: "-3" is refused with its sign still unread. Blanks and newlines in
  // front are skipped.
  struct IntCase {
    std::string text;
    int ret, value;
    std::string rest;
  } ints[] = {{"12abc", 0, 12, "abc"}, {" \n 7", 0, 7, ""}, {"-3", -1, 0, "-3"}, {"x", -1, 0, "x"}};
  for (const IntCase& c : ints) {
    StrSource s(c.text);
    int v = 0;
    // The last two arguments are the number of values and the binary switch, 0 for text.
    EXPECT_EQ(wtk_source_read_int(&s.src, &v, 1, 0), c.ret) << c.text;
    if (c.ret == 0) {
      EXPECT_EQ(v, c.value) << c.text;
    }
    // Checked after failures too: the byte that stopped the reader must still be there for the
    // next one.
    EXPECT_EQ(s.Rest(), c.rest) << c.text;
  }
  // A digit is needed on at least one side of the point, so ".5" and "3." pass while "." and "e5"
  // fail. "1e2000" is too large for a double and is an error, not infinity.
  struct FloatCase {
    std::string text;
    int ret;
    double value;
  } floats[] = {{"1.5e3", 0, 1500}, {".5", 0, 0.5}, {"-2.25", 0, -2.25}, {"+4", 0, 4},  {"3.", 0, 3},
                {"1E-2", 0, 0.01},  {".", -1, 0},   {"e5", -1, 0},       {"1e2000", -1, 0}, {"-", -1, 0},
                {"1e-300", 0, 1e-300}};
  for (const FloatCase& c : floats) {
    StrSource s(c.text);
    double v = 0;
    EXPECT_EQ(wtk_source_read_double(&s.src, &v, 1), c.ret) << c.text;
    if (c.ret == 0) {
      EXPECT_DOUBLE_EQ(v, c.value) << c.text;
    }
  }
  StrSource s("1 2.5 3");
  float f[3];
  ASSERT_EQ(wtk_source_read_float(&s.src, f, 3, 0), 0);
  EXPECT_FLOAT_EQ(f[1], 2.5f);
}

TEST(Source, BinaryNumbersAreBigEndian) {
  // 00 00 00 01 is 1, ff fe is -2 as a signed 16-bit number, and 3f 80 00 00 is 1.0f. The ten
  // bytes are used up exactly, so the last read has to fail.
  StrSource s(std::string("\0\0\0\1\xff\xfe\x3f\x80\0\0", 10));
  int i = 0;
  short sh = 0;
  float f = 0;
  ASSERT_EQ(wtk_source_read_int(&s.src, &i, 1, 1), 0);
  ASSERT_EQ(wtk_source_read_short(&s.src, &sh, 1, 1), 0);
  ASSERT_EQ(wtk_source_read_float(&s.src, &f, 1, 1), 0);
  EXPECT_EQ(i, 1);
  EXPECT_EQ(sh, -2);
  EXPECT_EQ(f, 1.0f);
  EXPECT_EQ(wtk_source_read_int(&s.src, &i, 1, 1), -1);
}

TEST(Source, Lines) {
  StrSource s("abc\n\nlast");
  wtk_strbuf* b = wtk_strbuf_new(4, 1);
  EXPECT_EQ(wtk_source_read_line3(&s.src, b), 0);
  // The closing zero byte counts in pos, which makes "abc" four bytes long and an empty line one.
  EXPECT_EQ(std::string(b->data, b->pos), std::string("abc\0", 4));
  EXPECT_EQ(wtk_source_read_line3(&s.src, b), 0);
  EXPECT_EQ(b->pos, 1);
  // A last line without a newline returns -1 and still leaves its text in the buffer, so a caller
  // must look there before it stops.
  EXPECT_EQ(wtk_source_read_line3(&s.src, b), -1);
  EXPECT_EQ(std::string(b->data, b->pos), std::string("last\0", 5));
  wtk_strbuf_delete(b);
  StrSource lines("a\n\nb\nc");
  EXPECT_EQ(wtk_source_count_lines(&lines.src), 3);
}

TEST(Source, PatternSearch) {
  StrSource s("xaab<end>tail");
  wtk_strbuf* b = wtk_strbuf_new(4, 1);
  // The byte that broke a partial match is not tried again as a start: "aab" holds no match.
  EXPECT_EQ(wtk_source_read_to(&s.src, "ab", 2, b), -1);
  // A failed search has read to the end, and everything it passed is in the buffer.
  EXPECT_EQ(std::string(b->data, b->pos), "xaab<end>tail");
  wtk_strbuf_delete(b);
  StrSource t("12<end>rest");
  EXPECT_EQ(wtk_source_seek_to(&t.src, "<end>", 5), 0);
  // The pattern itself is consumed along with what came before it.
  EXPECT_EQ(t.Rest(), "rest");
}

TEST(Source, Files) {
  vbx_fixtures::TempDir dir("native_src");
  vbx_fixtures::WriteFile(dir / "empty", "");
  std::string big(10000, 'x');
  // The two marks sit on either side of the first 4096-byte block boundary.
  big[4095] = 'A';
  big[4096] = 'B';
  vbx_fixtures::WriteFile(dir / "big", big);
  wtk_source s;
  ASSERT_EQ(wtk_source_init_file(&s, (dir / "empty").c_str()), 0);
  EXPECT_EQ(wtk_source_get(&s), -1);
  wtk_source_clean_file(&s);
  ASSERT_EQ(wtk_source_init_file(&s, (dir / "big").c_str()), 0);
  char buf[4096];
  // Stops one byte short of the boundary, so the next two gets fall in different blocks.
  ASSERT_EQ(wtk_source_fill(&s, buf, 4095), 0);
  EXPECT_EQ(wtk_source_get(&s), 'A');
  EXPECT_EQ(wtk_source_get(&s), 'B');  // from the second block
  EXPECT_EQ(wtk_source_unget(&s, 'B'), 0);
  // A second byte given back at the start of the buffer is refused, not fatal.
  testing::internal::CaptureStdout();
  EXPECT_EQ(wtk_source_unget(&s, 'A'), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "unget\n");
  EXPECT_EQ(wtk_source_get(&s), 'B');
  char rest[10000];
  // 4097 bytes are gone by now, which leaves 5903. One more byte must fail.
  EXPECT_EQ(wtk_source_fill(&s, rest, 10000 - 4097), 0);
  EXPECT_EQ(wtk_source_fill(&s, rest, 1), -1);
  wtk_source_clean_file(&s);
  testing::internal::CaptureStdout();
  // The callback returns 0, so the failure can come only from opening the file.
  EXPECT_NE(wtk_source_load_file(nullptr, [](void*, wtk_source*) { return 0; }, (dir / "none").c_str()), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "load " + (dir / "none") + " failed.\n");
}

}  // namespace
