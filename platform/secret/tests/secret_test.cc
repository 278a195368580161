/*
 * Exercises protecting and unprotecting texts together with the key file behind them. Each test
 * points XDG_CONFIG_HOME at its own temporary folder and so starts without a key; the first
 * Protect creates it. Tests that need a damaged, foreign or too widely readable key change that
 * file or the variable between calls, which works because the key is read anew each time.
 */
#include "platform/secret/secret.h"
#include "platform/whole_file/whole_file.h"
#include "testing/fixtures/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class SecretTest : public testing::Test {
 protected:
  void SetUp() override {
    root_ = temp_.path();
    UseConfig(root_ / "config");
  }
  static void UseConfig(const fs::path& p) { setenv("XDG_CONFIG_HOME", p.c_str(), 1); }
  static mode_t Mode(const fs::path& p) {
    struct stat st{};
    EXPECT_EQ(stat(p.c_str(), &st), 0);
    return st.st_mode & 0777;
  }
  vbx_fixtures::TempDir temp_{"vbx_secret"};
  fs::path root_;
};

TEST_F(SecretTest, RoundTripsWithAPrivateKeyFile) {
  // The third value is given its length, 6, so that the NUL inside it and the byte after it are
  // part of the text.
  const std::string values[] = {"", "secret", std::string("\xC3\xDC\xC2\xEB\0x", 6), std::string(300, 'p')};
  for (const std::string& plain : values) {
    auto prot = secret::Protect(plain);
    ASSERT_TRUE(prot.has_value());
    EXPECT_TRUE(secret::IsProtected(*prot));
    // An empty string is found at position 0 of any text, so the check would fail for it.
    if (!plain.empty()) {
      EXPECT_EQ(prot->find(plain), std::string::npos);
    }
    EXPECT_EQ(secret::Unprotect(*prot), plain);
  }
  fs::path key = root_ / "config" / "VbxTest" / "secret.key";
  EXPECT_EQ(secret::KeyFilePath(), key.string());
  EXPECT_EQ(fs::file_size(key), 32u);
  EXPECT_EQ(Mode(key), 0600u);
  EXPECT_EQ(Mode(key.parent_path()), 0700u);
}

// A key file a killed process was making (its scratch file) goes when the key is made again; the
// folder then holds the whole key alone.
TEST_F(SecretTest, AKeyCutByAKillIsMadeAgainWhole) {
  ASSERT_TRUE(secret::Protect("x").has_value());
  const fs::path key = secret::KeyFilePath();
  fs::remove(key);
  // Stands in for the leftover of a killed creation, under the name the whole-file writer uses for
  // its scratch file.
  vbx_fixtures::WriteFile(whole_file::ScratchPath(key.string()), "half a key");
  const auto prot = secret::Protect("again");
  ASSERT_TRUE(prot.has_value());
  EXPECT_EQ(secret::Unprotect(*prot), "again");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(key.parent_path())) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"secret.key"});
  EXPECT_EQ(fs::file_size(key), 32u);
  EXPECT_EQ(Mode(key), 0600u);
}

TEST_F(SecretTest, EachProtectionIsFreshAndTamperingIsDetected) {
  auto a = secret::Protect("pw");
  auto b = secret::Protect("pw");
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  EXPECT_EQ(secret::Unprotect(*b), "pw");
  std::string bad = *a;
  // "pw" gives 30 bytes, or 40 Base64 characters without padding. The sixth from the end belongs
  // to the 16-byte tag, so the text still decodes and only the tag comparison can reject it.
  char& c = bad[bad.size() - 6];
  c = (c == 'A') ? 'B' : 'A';
  EXPECT_EQ(secret::Unprotect(bad), std::nullopt);
  // Dropping four characters leaves valid Base64 of 27 bytes, one less than nonce and tag need.
  EXPECT_EQ(secret::Unprotect(a->substr(0, a->size() - 4)), std::nullopt);
  EXPECT_EQ(secret::Unprotect(std::string(secret::kProtectedPrefix) + "!!!!"), std::nullopt);
  EXPECT_EQ(secret::Unprotect(secret::kProtectedPrefix), std::nullopt);
}

TEST_F(SecretTest, PlainValuesAreToldApart) {
  EXPECT_FALSE(secret::IsProtected("123456"));
  EXPECT_FALSE(secret::IsProtected(""));
  EXPECT_EQ(secret::Unprotect("123456"), std::nullopt);
  // Reading creates no key.
  EXPECT_FALSE(fs::exists(secret::KeyFilePath()));
}

TEST_F(SecretTest, AnotherUsersKeyDoesNotOpenIt) {
  auto prot = secret::Protect("pw");
  ASSERT_TRUE(prot);
  UseConfig(root_ / "other");
  // Creates a key in the second folder, so the next line fails on the wrong key and not on a
  // missing one.
  ASSERT_TRUE(secret::Protect("x"));
  EXPECT_EQ(secret::Unprotect(*prot), std::nullopt);
}

TEST_F(SecretTest, RefusesAKeyFileOthersCanRead) {
  auto prot = secret::Protect("pw");
  ASSERT_TRUE(prot);
  chmod(secret::KeyFilePath().c_str(), 0644);
  EXPECT_EQ(secret::Unprotect(*prot), std::nullopt);
  // Protect must not replace the refused key; the last check proves that the old one is still in
  // place.
  EXPECT_EQ(secret::Protect("pw"), std::nullopt);
  chmod(secret::KeyFilePath().c_str(), 0600);
  EXPECT_EQ(secret::Unprotect(*prot), "pw");
}

}  // namespace
