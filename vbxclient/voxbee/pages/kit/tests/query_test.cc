/*
 * Checks how the kit reads numbers and parameters from a page's query text. A table drives the
 * number parsers at both widths, and one long query holds a parameter for each coded form.
 */
#include "vbxclient/voxbee/pages/kit/query.h"

#include <gtest/gtest.h>

#include <climits>

#include "vbxclient/voxbee/util/crypto_util.h"

namespace {

TEST(KitQuery, LeadingNumbersSaturateAndNeverOverflow) {
  // Each text has an expected result per width: 2147483648 is clamped to INT_MAX in 32 bits but
  // stays exact in 64. In "- 1" the blank after the sign ends the number, so the result is 0.
  struct Case {
    const char* text;
    int value;
    int64_t wide;
  } cases[] = {
      {"", 0, 0},
      {"abc", 0, 0},
      {"12ab", 12, 12},
      {"007", 7, 7},
      {"-5x", -5, -5},
      {"+9", 9, 9},
      {"  42", 42, 42},
      {"- 1", 0, 0},
      {"2147483647", INT_MAX, 2147483647},
      {"2147483648", INT_MAX, 2147483648LL},
      {"-2147483648", INT_MIN, -2147483648LL},
      {"-99999999999999999999999", INT_MIN, INT64_MIN},
      {"99999999999999999999999", INT_MAX, INT64_MAX},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kit::LeadingInt(c.text), c.value) << c.text;
    EXPECT_EQ(kit::LeadingInt64(c.text), c.wide) << c.text;
  }
}

TEST(KitQuery, ReadsParametersAsTheyStandAndInTheirCodedForms) {
  const std::string des = DesEncryptToHex("key:1");
  kit::Query q("caller=a%20b&taskId=57x&b64=YWIAY2Q=&u=%E4%B8%AD%2Fz+y&twice=%2541%25E4&flag=1&des=" + des +
               "&taskId=9&empty=");
  EXPECT_EQ(q.Text("caller"), "a%20b");
  EXPECT_EQ(q.Text("missing"), "");
  EXPECT_EQ(q.Int("taskId"), 57);  // the first occurrence wins
  EXPECT_EQ(q.Int("missing"), 0);
  EXPECT_EQ(q.Base64("b64"), "ab");  // up to the first zero byte
  // A plus becomes a blank, while %2F stays escaped in this form.
  EXPECT_EQ(q.UrlDecoded("u"), "\xe4\xb8\xad%2Fz y");
  // The first pass turns %2541 into %41 and the second into "A"; %25E4 ends as one raw byte.
  EXPECT_EQ(q.DecodedTwice("twice"), "A\xe4");
  EXPECT_EQ(q.DesDecoded("des"), "key:1");
  EXPECT_TRUE(q.Is("flag", "1"));
  EXPECT_FALSE(q.Is("caller", "a b"));
  EXPECT_TRUE(q.Empty("empty"));
  // A broken escape stays as written.
  EXPECT_EQ(kit::PercentDecodeBytes("%4"), "%4");
  // Decoding carries on after the broken escape.
  EXPECT_EQ(kit::PercentDecodeBytes("%zz%41"), "%zzA");
}

}  // namespace
