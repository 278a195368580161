#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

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

// The published corrected block TEA, written apart from the library: checked against the
// published all-zero vector, then it enciphers each "keyhex:plainhex" argument with the library's
// framing (zero padding, length word, 16-byte key) and prints the cipher in hex, one line each.
constexpr char kReferenceXxtea[] = R"py(import sys
D, M = 0x9E3779B9, 0xFFFFFFFF
def btea(v, k, enc):
    n = len(v)
    if n < 2: return v
    mx = lambda s, y, z, p, e: ((((z >> 5) ^ (y << 2) & M) + ((y >> 3) ^ (z << 4) & M)) ^ ((s ^ y) + (k[(p & 3) ^ e] ^ z))) & M
    q = 6 + 52 // n
    if enc:
        s, z = 0, v[n - 1]
        for _ in range(q):
            s = (s + D) & M; e = (s >> 2) & 3
            for p in range(n):
                v[p] = (v[p] + mx(s, v[(p + 1) % n], z, p, e)) & M; z = v[p]
    else:
        s, y = (q * D) & M, v[0]
        for _ in range(q):
            e = (s >> 2) & 3
            for p in range(n - 1, -1, -1):
                v[p] = (v[p] - mx(s, y, v[p - 1], p, e)) & M; y = v[p]
            s = (s - D) & M
    return v
if btea([0, 0], [0] * 4, True) != [0x053704ab, 0x575d8c80]: sys.exit(3)
for arg in sys.argv[1:]:
    key, plain = (bytes.fromhex(x) for x in arg.split(':'))
    key = (key + bytes(16))[:16]
    k = [int.from_bytes(key[i:i + 4], 'little') for i in range(0, 16, 4)]
    data = plain + bytes(-len(plain) % 4)
    v = [int.from_bytes(data[i:i + 4], 'little') for i in range(0, len(data), 4)] + [len(plain)]
    print(b''.join(w.to_bytes(4, 'little') for w in btea(v, k, True)).hex())
)py";

std::string Bytes(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

std::string LibraryEncrypt(const std::string& key, const std::string& plain) {
  size_t n = 0;
  unsigned char* c = trv_xxtea_encrypt(plain.data(), plain.size(), reinterpret_cast<const unsigned char*>(key.data()),
                                       key.size(), &n);
  std::string hex = c ? Hex(c, n) : "";
  free(c);
  return hex;
}

std::string Sha1Bytes(const std::string& text) {
  unsigned char d[20];
  trv_sha1(text.data(), text.size(), d);
  return std::string(reinterpret_cast<char*>(d), 20);
}

// Fixed vectors from the reference above: empty key (all zero), a frame under a 20-byte digest, a
// short key, and a 16-byte key over 33 bytes.
TEST(TrvXxtea, MatchesFixedVectors) {
  struct {
    std::string key, plain;
    const char* cipher;
  } cases[] = {
      {"", std::string(4, '\0'), "a34af3bb2fc897d3"},
      {Sha1Bytes("key"), "{\"cmd\":\"connect\"}", "0448246b0b3d2dddc74c1c1df64d349289409a7019a802f3"},
      {"abc", "x", "5221cfd88d659276"},
      {Sha1Bytes("dGhlIHNhbXBsZSBub25jZQ==vemq").substr(0, 16),
       Bytes("0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f2021"),
       "5774c0236a6dd34cfbf8383161e2fe6853df1f55e0683a60f0317e81400c9cc7540a12d779fa39dd"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LibraryEncrypt(c.key, c.plain), c.cipher);
    std::string cipher = Bytes(c.cipher);
    size_t n = 0;
    unsigned char* p = trv_xxtea_decrypt(cipher.data(), cipher.size(),
                                         reinterpret_cast<const unsigned char*>(c.key.data()), c.key.size(), &n);
    ASSERT_NE(p, nullptr) << c.cipher;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(p), n), c.plain);
    free(p);
  }
}

// Every length from 0 to 41 bytes under a 20-byte digest, a short key and an empty key: the
// library's cipher equals the independent reference's.
TEST(TrvXxtea, AgreesWithTheReferenceImplementation) {
  std::vector<std::pair<std::string, std::string>> cases;
  for (const std::string& key : {Sha1Bytes("dGhlIHNhbXBsZSBub25jZQ==vemq"), std::string("k1"), std::string()}) {
    for (size_t len = 0; len <= 41; len++) {
      std::string plain(len, 0);
      for (size_t i = 0; i < len; i++) plain[i] = static_cast<char>(0xff - i * 29);
      cases.emplace_back(key, plain);
    }
  }
  std::vector<std::string> argv = {"python3", "-c", kReferenceXxtea};
  for (const auto& [key, plain] : cases)
    argv.push_back(Hex(reinterpret_cast<const unsigned char*>(key.data()), key.size()) + ":" +
                   Hex(reinterpret_cast<const unsigned char*>(plain.data()), plain.size()));
  std::string out;
  vbx_fixtures::RunOptions o;
  o.output = &out;
  ASSERT_EQ(vbx_fixtures::RunProgram(argv, o), 0) << "python3 reference failed";
  std::istringstream lines(out);
  std::string line;
  for (const auto& [key, plain] : cases) {
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(LibraryEncrypt(key, plain), line) << "key length " << key.size() << ", plain length " << plain.size();
  }
}

}  // namespace
