/*
 * Checks the Base64, MD5, DES and hex helpers against known vectors, and DES also against the
 * openssl program. FromHex turns written test data into bytes through HexToBytes, so the DES
 * vectors depend on that helper as well. ToHex goes the other way with its own code, which keeps
 * the expected text independent of the helpers under test. The tests share no state, and the
 * values they pin down for odd, empty and overlong input are part of what callers see.
 */
#include "vbxclient/voxbee/util/crypto_util.h"
#include "testing/fixtures/files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

// Writes the high half of a byte first, in upper case like the text of DesEncryptToHex: 0xAB gives
// 'A' (0xAB >> 4 = 10), then 'B' (0xAB & 15 = 11).
std::string ToHex(const unsigned char* p, size_t n) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s.push_back(kHex[p[i] >> 4]);
    s.push_back(kHex[p[i] & 15]);
  }
  return s;
}

// Needs an even number of digits, two for each byte of the result. It uses EXPECT_TRUE because
// gtest's ASSERT macros return without a value and so do not compile in a function that returns
// one.
std::vector<unsigned char> FromHex(const std::string& hex) {
  std::vector<unsigned char> out(hex.size() / 2);
  EXPECT_TRUE(HexToBytes(hex.data(), hex.data() + hex.size(), out.data()));
  return out;
}

TEST(CryptoUtilTest, Base64Rfc4648Vectors) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, coded] : cases) {
    // The encoded length counts the terminating zero: "foob" has 4 bytes, which make 8 characters,
    // so 9 is expected here and again from Base64Encode.
    std::vector<char> out(Base64EncodeLen(plain.size()));
    EXPECT_EQ(out.size(), coded.size() + 1);
    int n = Base64Encode(out.data(), reinterpret_cast<const unsigned char*>(plain.data()), plain.size());
    EXPECT_EQ(n, static_cast<int>(coded.size() + 1));
    EXPECT_EQ(std::string(out.data()), coded);
    // The decoded length is room to allocate, not the size of the result. "Zg==" asks for 4 bytes
    // but decodes to 1; the room includes the zero that is checked at back[m].
    std::vector<unsigned char> back(Base64DecodeLen(coded.c_str()));
    int m = Base64Decode(back.data(), coded.c_str());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(back.data()), m), plain);
    EXPECT_EQ(back[m], 0);
  }
  // These bytes bring out both "/" and "+" and start with a zero, so the length must come from the
  // argument. Four bytes make 8 characters plus the zero, exactly the 9 of the buffer.
  const unsigned char binary[] = {0x00, 0xFF, 0xFE, 0x80};
  char out[9];
  Base64Encode(out, binary, 4);
  EXPECT_STREQ(out, "AP/+gA==");
}

TEST(CryptoUtilTest, Base64DecodeStopsAtTheFirstForeignCharacter) {
  EXPECT_EQ(Base64DecodeLen("Zg=="), 4);
  unsigned char out[16];
  EXPECT_EQ(Base64Decode(out, "Zg=="), 1);
  EXPECT_EQ(out[0], 'f');
  // Padding in front ends the decoding at once: the count is 0, but the terminating zero is still
  // written over the 'f' left by the call before.
  EXPECT_EQ(Base64Decode(out, "=Zm9v"), 0);
  EXPECT_EQ(out[0], 0);
  // Counting stops at the line feed, so just "Zm9v" is measured: 3 bytes and the terminating zero.
  EXPECT_EQ(Base64DecodeLen("Zm9v\nYmFy"), 4);
  EXPECT_EQ(Base64Decode(out, "Zm9v YmFy"), 3);
  EXPECT_EQ(Base64Decode(out, "Zm9vY"), 3);  // a lone last character gives nothing
  // Padding may be missing: "Zm9v" gives 3 bytes and the three characters "YmE" give 2 more.
  EXPECT_EQ(Base64Decode(out, "Zm9vYmE"), 5);
}

TEST(CryptoUtilTest, Md5Rfc1321Suite) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& [text, digest] : cases) {
    MD5 md5;
    md5.update(text);
    EXPECT_EQ(md5.toString(), digest) << text;
    // Asking again must give the same digest, so toString may not finish or alter the running
    // state.
    EXPECT_EQ(md5.toString(), digest);
  }
}

TEST(CryptoUtilTest, Md5KeepsItsRunningState) {
  MD5 md5;
  md5.update("a");
  EXPECT_EQ(md5.toString(), "0cc175b9c0f1b6a831c399e269772661");
  // Continues after a digest was taken: "a" followed by "bc" must equal the digest of "abc" fed in
  // one piece.
  md5.update("bc", 2);
  EXPECT_EQ(md5.toString(), "900150983cd24fb0d6963f7d28e17f72");
  md5.reset();
  EXPECT_EQ(md5.toString(), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(CryptoUtilTest, DesClassicVectors) {
  struct Case {
    const char *key, *plain, *cipher;
  };
  const Case cases[] = {
      {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
      {"0E329232EA6D0D73", "8787878787878787", "0000000000000000"},
  };
  for (const Case& c : cases) {
    auto key = FromHex(c.key);
    auto plain = FromHex(c.plain);
    unsigned char out[8], back[8];
    std::string key_text(key.begin(), key.end());
    ASSERT_EQ(DesEcbEncrypt(key_text, plain.data(), out, 8), 8);
    EXPECT_EQ(ToHex(out, 8), c.cipher);
    // The buffers change places between the two calls: encryption takes source then destination,
    // decryption takes destination then source.
    ASSERT_EQ(DesEcbDecrypt(key_text, back, out, 8), 8);
    EXPECT_EQ(ToHex(back, 8), c.plain);
  }
  // A length is rounded up to whole blocks.
  unsigned char in[16] = {1, 2, 3}, out[16];
  // The return value is the number of bytes processed, not the length asked for: 3 becomes 8 and 9
  // becomes 16, which is why both buffers hold 16 bytes.
  EXPECT_EQ(DesEcbEncrypt("k", in, out, 3), 8);
  EXPECT_EQ(DesEcbEncrypt("k", in, out, 9), 16);
  EXPECT_EQ(DesEcbEncrypt("k", in, out, 0), 0);
}

TEST(CryptoUtilTest, HexToBytes) {
  unsigned char a[1], b[1];
  ASSERT_TRUE(HexToBytes("0a", "0a" + 2, a));
  ASSERT_TRUE(HexToBytes("0A", "0A" + 2, b));
  EXPECT_EQ(a[0], 10);
  EXPECT_EQ(a[0], b[0]);
  unsigned char c[2] = {9, 9};
  // An odd number of digits is refused before anything is written, so the 9 stays.
  EXPECT_FALSE(HexToBytes("abc", "abc" + 3, c));
  EXPECT_EQ(c[0], 9);
  // A character that is no hex digit counts as 0 and the call still succeeds: "zz" gives 0x00 and
  // "1g" gives 1 * 16 + 0 = 0x10.
  ASSERT_TRUE(HexToBytes("zz1g", "zz1g" + 4, c));
  EXPECT_EQ(c[0], 0);
  EXPECT_EQ(c[1], 0x10);
}

TEST(CryptoUtilTest, DesHexTextRoundTripsAndLengths) {
  EXPECT_EQ(DesKeyText(), "tamrivx4.2");
  // Text that fills its last block gets no extra one: 8 bytes stay one block (16 digits), while 9
  // bytes need two (32 digits).
  EXPECT_EQ(DesEncryptToHex("12345678").size(), 16u);
  EXPECT_EQ(DesEncryptToHex("123456789").size(), 32u);
  EXPECT_EQ(DesEncryptToHex(""), "");
  const std::string texts[] = {"1", "12345678", "123456789", "{\"userId\":123}", "\xD6\xD0\xCE\xC4",
                               std::string(19992, 'x')};
  for (const std::string& t : texts) {
    std::string hex = DesEncryptToHex(t);
    EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    // Compared with == inside EXPECT_TRUE so that a failure prints the length instead of thousands
    // of characters.
    EXPECT_TRUE(DesDecryptFromHex(hex) == t) << t.size();
  }
  // The longest text fills 20,000 bytes, whose 40,000 digits are past what decryption takes.
  std::string longest = DesEncryptToHex(std::string(kMaxDesText, 'x'));
  EXPECT_EQ(longest.size(), 40000u);
  EXPECT_EQ(DesDecryptFromHex(longest), "");
  std::string lower = DesEncryptToHex("abc");
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  EXPECT_EQ(DesDecryptFromHex(lower), "abc");
  // Failure shows as an empty string, the same result as for empty input, so a caller cannot tell
  // the two apart by the result.
  EXPECT_EQ(DesEncryptToHex(std::string(kMaxDesText + 1, 'x')), "");
  EXPECT_EQ(DesDecryptFromHex("ABC"), "");
  EXPECT_EQ(DesDecryptFromHex(""), "");
  EXPECT_EQ(DesDecryptFromHex(std::string(40000, 'A')), "");
}

// The openssl program agrees on the ciphertext of zero-padded texts.
TEST(CryptoUtilTest, DesMatchesTheOpensslProgram) {
  if (access("/usr/bin/openssl", X_OK) != 0) GTEST_SKIP() << "no openssl program";
  namespace fs = std::filesystem;
  vbx_fixtures::TempDir temp("vbx_des");
  const fs::path dir = temp.path();
  for (const std::string text : {"a", "12345678", "hello, service 9.9.2"}) {
    std::string padded = text;
    // With -nopad openssl takes whole blocks only, so the text is filled with zeros here: 20 bytes
    // become (20 + 7) / 8 * 8 = 24, while 8 bytes stay 8.
    padded.resize((text.size() + 7) / 8 * 8, '\0');
    { std::ofstream(dir / "in", std::ios::binary) << padded; }
    // OpenSSL 3 keeps single DES in its legacy provider, and naming one provider stops the default
    // one from loading by itself, hence both. The -K value is the first eight bytes of DesKeyText
    // in hex, as many as a DES key has; the two must change together.
    std::string cmd = "openssl enc -des-ecb -nopad -provider legacy -provider default -K 74616d7269767834 -in '" +
                      (dir / "in").string() + "' -out '" + (dir / "out").string() + "' 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(dir / "out", std::ios::binary);
    std::stringstream got;
    got << in.rdbuf();
    std::string bytes = got.str();
    EXPECT_EQ(DesEncryptToHex(text), ToHex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
  }
}

}  // namespace
