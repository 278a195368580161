#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "testing/fixtures/process.h"
#include "trelv/src/egn/trv_crypto.h"
#include "trelv/src/egn/trv_util.h"

namespace {

TEST(TrvSha1, MatchesFips180Vectors) {
  struct {
    std::string in;
    const char* hex;
  } cases[] = {
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const auto& c : cases) {
    char out[41];
    trv_sha1_hex(c.in.data(), c.in.size(), out);
    EXPECT_STREQ(out, c.hex) << c.in.substr(0, 10);
  }
}

std::string Hex(const unsigned char* p, size_t n) {
  std::string s(2 * n, 0);
  trv_hex(p, n, s.data());
  return s;
}

TEST(TrvXxtea, RoundTripsEveryLengthAndRejectsBadInput) {
  unsigned char key[20];
  trv_sha1("key", 3, key);
  for (size_t len = 0; len <= 41; len++) {
    std::string plain(len, 0);
    for (size_t i = 0; i < len; i++) plain[i] = static_cast<char>(i * 37 + 1);
    size_t clen = 0, plen = 0;
    unsigned char* c = trv_xxtea_encrypt(plain.data(), len, key, 20, &clen);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(clen, 4 * ((len + 3) / 4 + 1));
    unsigned char* p = trv_xxtea_decrypt(c, clen, key, 20, &plen);
    ASSERT_NE(p, nullptr) << len;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(p), plen), plain);
    free(p);
    unsigned char other[16] = {1};
    p = trv_xxtea_decrypt(c, clen, other, 16, &plen);
    if (len >= 8) {
      EXPECT_TRUE(p == nullptr || std::string(reinterpret_cast<char*>(p), plen) != plain);
    }
    free(p);
    free(c);
  }
  size_t n = 0;
  EXPECT_EQ(trv_xxtea_decrypt("abcdefg", 7, key, 20, &n), nullptr);  // not whole words
  EXPECT_EQ(trv_xxtea_decrypt("abc", 3, key, 20, &n), nullptr);
}

// The npm package xxtea-node implements the same variant (length word, 16-byte key).
TEST(TrvXxtea, AgreesWithXxteaNode) {
  std::string dir = TRELV_XXTEA_NODE_DIR;
  if (vbx_fixtures::RunProgram({"node", "--version"}) != 0 ||
      !std::filesystem::exists(dir + "/xxtea-node/lib/xxtea.js"))
    GTEST_SKIP() << "node or xxtea-node missing";
  unsigned char key[20];
  trv_sha1("dGhlIHNhbXBsZSBub25jZQ==vemq", 28, key);
  for (std::string plain : {std::string("{\"cmd\":\"connect\"}"), std::string(1, 'x'), std::string(300, 'q')}) {
    size_t clen = 0;
    unsigned char* c = trv_xxtea_encrypt(plain.data(), plain.size(), key, 20, &clen);
    std::string script = "const x=require('xxtea-node');"
                         "const k=Buffer.from('" + Hex(key, 20) + "','hex');"
                         "const d=Buffer.from('" + Hex(reinterpret_cast<const unsigned char*>(plain.data()), plain.size()) + "','hex');"
                         "const e=Buffer.from(x.encrypt(d,k));"
                         "const b=Buffer.from(x.decrypt(Buffer.from(process.argv[1],'hex'),k));"
                         "console.log(e.toString('hex')+' '+b.toString('hex'))";
    std::string out;
    vbx_fixtures::RunOptions o;
    o.output = &out;
    o.env = {"NODE_PATH=" + dir};
    ASSERT_EQ(vbx_fixtures::RunProgram({"node", "-e", script, Hex(c, clen)}, o), 0);
    out = out.substr(0, out.find('\n') == std::string::npos ? out.size() : out.find('\n') + 1);
    out.erase(out.find_last_not_of("\n") + 1);
    EXPECT_EQ(out, Hex(c, clen) + " " + Hex(reinterpret_cast<const unsigned char*>(plain.data()), plain.size()));
    free(c);
  }
}

}  // namespace
