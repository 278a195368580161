#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "trelv/src/egn/trv_udid.h"
#include "trelv/src/sdk/trelv.h"
#include "testing/fixtures/files.h"

namespace {

trv_hw Record(const char* mac, const char* bios, const char* board, const char* cpu, const char* disk) {
  trv_hw hw{};
  snprintf(hw.mac, sizeof(hw.mac), "%s", mac);
  snprintf(hw.biosid, sizeof(hw.biosid), "%s", bios);
  snprintf(hw.boardid, sizeof(hw.boardid), "%s", board);
  snprintf(hw.cpuid, sizeof(hw.cpuid), "%s", cpu);
  snprintf(hw.diskid, sizeof(hw.diskid), "%s", disk);
  trv_udid_derive(&hw);
  return hw;
}

TEST(TrvUdid, DerivedFromTheFirstAdapterThenTheCpu) {
  EXPECT_STREQ(Record("0a1b2c3d4e5f,112233445566", "b", "c", "bfebfbff000906ea", "d").udid, "0a1b2c3d4e5f");
  EXPECT_STREQ(Record("", "b", "c", "bfebfbff000906ea", "d").udid, "bfebfbff000906ea");
  std::string hashed = Record("", "bios", "board", "", "disk").udid;
  EXPECT_EQ(hashed.size(), 12u);
  EXPECT_EQ(hashed.substr(4, 2), "00");  // the empty cpu value hashes to 0
}

TEST(TrvUdid, CompareKeepsTheStoredIdentifierWhileEnoughMatches) {
  trv_hw stored = Record("0a1b2c3d4e5f", "bios1", "board1", "cpu1cpu1", "disk1,disk2");
  struct Case {
    trv_hw current;
    int rc;
  } cases[] = {
      {Record("0a1b2c3d4e5f", "x", "y", "z", "w"), 0},                   // same udid
      {Record("99aabbccddee", "bios1", "board1", "cpu1cpu1", "new"), 0},  // new adapter, three match
      {Record("99aabbccddee", "bios2", "board2", "cpu1cpu1", "disk2"), 0},  // a disk item matches
      {Record("99aabbccddee", "bios2", "board2", "cpu2cpu2", "disk9"), TRV_UDID_CHANGED},
      {Record("short", "bios1", "board1", "cpu1cpu1", "disk1"), TRV_UDID_CHANGED},
  };
  for (const Case& c : cases) {
    char udid[64] = "";
    EXPECT_EQ(trv_udid_compare(&stored, &c.current, udid, sizeof(udid)), c.rc) << c.current.mac;
    if (c.rc == 0) {
      EXPECT_STREQ(udid, "0a1b2c3d4e5f");
    }
  }
}

TEST(TrvUdid, FileRoundTripAndTamperCheck) {
  trv_hw hw = Record("0a1b2c3d4e5f", "b", "", "cpu", "d1,d2");
  size_t len = 0;
  unsigned char* bytes = trv_udid_encode(&hw, &len);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(static_cast<unsigned char>(~bytes[40]), 'u');
  trv_hw back{};
  ASSERT_EQ(trv_udid_decode(bytes, len, &back), 0);
  EXPECT_STREQ(back.udid, hw.udid);
  EXPECT_STREQ(back.diskid, "d1,d2");
  EXPECT_STREQ(back.boardid, "");
  bytes[len - 3] ^= 1;
  EXPECT_NE(trv_udid_decode(bytes, len, &back), 0);
  free(bytes);
}

TEST(TrvUdid, FileIsMadeCachedAndReplacedWhenDamaged) {
  vbx_fixtures::TempDir temp("trv_udid");
  const std::filesystem::path dir = temp.path();
  setenv("TRELV_APPDATA_DIR", dir.c_str(), 1);
  trv_udid_reset_cache();
  char id[64];
  ASSERT_EQ(trelv_get_device_id(id), 0);
  std::string first = id;
  EXPECT_GE(first.size(), 8u);
  for (char ch : first) EXPECT_FALSE(isupper(static_cast<unsigned char>(ch)));
  auto file = dir / "trelv" / "udidinfo";
  ASSERT_TRUE(std::filesystem::exists(file));
  struct stat st;
  stat(file.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0222, 0u);  // read-only
  std::filesystem::remove(file);
  ASSERT_EQ(trelv_get_device_id(id), 0);  // cached: the file is not looked at
  EXPECT_EQ(first, id);
  EXPECT_FALSE(std::filesystem::exists(file));

  trv_udid_reset_cache();
  { std::ofstream(file) << "damaged"; }
  ASSERT_EQ(trelv_get_device_id(id), 0);
  EXPECT_EQ(first, id);
  EXPECT_FALSE(std::filesystem::exists(file));  // deleted; the next call writes a new one
  trv_udid_reset_cache();
  ASSERT_EQ(trelv_get_device_id(id), 0);
  EXPECT_TRUE(std::filesystem::exists(file));
  unsetenv("TRELV_APPDATA_DIR");
  trv_udid_reset_cache();
}

}  // namespace
