/*
 * Checks the small helpers of the common library against fixed expected values: ids, the host
 * hash, address literals, SHA-1, text conversion and error texts. The tests share no state and can
 * run in any order.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>

#include "sonalo/common/snl_error.h"
#include "sonalo/common/snl_util.h"

namespace {

TEST(SonaloUtil, VersionIdsAndHash) {
  EXPECT_EQ(snl_version_number(), 16778752);
  EXPECT_EQ(snl_host_hash("a"), 97u);
  EXPECT_EQ(snl_host_hash(""), 0u);
  // 24 hex digits and the terminator.
  char a[25] = {0}, b[25] = {0}, c[25] = {0};
  snl_gen_id(a);
  snl_gen_id(b);
  // Joined at once, so c is complete before it is compared. The last four digits differ by thread,
  // the first 14 do not between a and b.
  std::thread([&] { snl_gen_id(c); }).join();
  EXPECT_EQ(strspn(a, "0123456789abcdef"), 24u);
  EXPECT_NE(std::string(a), std::string(b));
  EXPECT_EQ(std::string(a, 14), std::string(b, 14));  // same second and host
  EXPECT_NE(std::string(a + 20, 4), std::string(c + 20, 4));  // another thread
}

TEST(SonaloUtil, IpLiterals) {
  struct Case {
    const char* text;
    bool ip;
  };
  // A numeric zone such as %3 counts as part of a literal, a named one such as %eth0 does not. In
  // the ipv6-literal.net form dashes stand for colons and s for %, so fe80--1s4 is fe80::1%4,
  // while 1-2 would be 1:2, which is no address.
  const Case cases[] = {{"127.0.0.1", true},      {"localhost", false},
                        {"::1", true},            {"fe80::1%3", true},
                        {"fe80::1%eth0", false},  {"cloud.example", false},
                        {"fe80--1s4.ipv6-literal.net", true}, {"1-2.ipv6-literal.net", false}};
  for (const auto& k : cases) EXPECT_EQ(snl_is_ip(k.text) != 0, k.ip) << k.text;
}

TEST(SonaloUtil, Sha1AndAnsiAndErrors) {
  char out[41] = {0};
  snl_sha1_hex("abc", 3, out);
  EXPECT_STREQ(out, "a9993e364706816aba3e25717850c26c9cd0d89d");
  char ansi[260];
  // Six UTF-8 bytes become four in GBK, two for each character.
  snl_utf8_to_ansi("/\xe4\xb8\xad\xe6\x96\x87", ansi);  // "/中文"
  EXPECT_STREQ(ansi, "/\xd6\xd0\xce\xc4");
  std::string longer(400, 'x');
  // 400 characters are cut to 259, leaving the last of the 260 bytes for the terminator.
  snl_utf8_to_ansi(longer.c_str(), ansi);
  EXPECT_EQ(strlen(ansi), 259u);
  EXPECT_STREQ(snl_strerror(0), "operator successfully");
  EXPECT_STREQ(snl_strerror(8199), "error unknown");
  EXPECT_STREQ(snl_strerror(16388), "the connection is closed");
  EXPECT_STREQ(snl_strerror(28708), "retry to evacuate failed, may not contain 'stop topic'");
  EXPECT_EQ(snl_sleep_us(1000000), -1);
}

}  // namespace
