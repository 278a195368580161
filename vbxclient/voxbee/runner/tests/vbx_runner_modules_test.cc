/*
 * Checks the runner state that pages read back: module masks, version strings, the service address
 * and the engine flag. The masks, address and flag belong to runner_, while the system version
 * comes from a provider set for the whole process, so the test that replaces it must also take it
 * out again.
 */
#include <gtest/gtest.h>

#include "platform/system/system.h"
#include "vbxclient/voxbee/runner/tests/runner_fixture.h"

namespace {

using runner_test::RunnerTest;

// An item is an id and a number joined by "@". Empty pieces are skipped, so "M_05@@7" gives 7; the
// number is read as far as its digits go, so "12ab" gives 12 and "x" gives 0.
TEST_F(RunnerTest, ModuleMasks) {
  EXPECT_EQ(runner_.GetUserModuleMaskByMId("M_04"), 0);
  EXPECT_TRUE(runner_.SetUserModuleMasks({"M_04@3", "M_02@1", "@5", "M_09@", "a@b@c", "M_05@@7", "M_06@x",
                                          "M_07@12ab", "M_08@-2", "M_04@9", " M_10@ 4"}));
  // An unknown id also answers 0, so a 0 here does not tell a missing item from a zero mask. Ids
  // match exactly, by case and leading space.
  const std::pair<std::string, int> cases[] = {
      {"M_04", 3},  // the first item of an id wins
      {"M_02", 1},  {"M_05", 7}, {"M_06", 0}, {"M_07", 12}, {"M_08", -2}, {"m_04", 0},
      {"M_09", 0},  {"a", 0},    {" M_10", 4}, {"M_10", 0}, {"", 0},
  };
  for (const auto& [id, mask] : cases) EXPECT_EQ(runner_.GetUserModuleMaskByMId(id), mask) << id;
  // A second list replaces the whole map.
  EXPECT_TRUE(runner_.SetUserModuleMasks({"M_03@1"}));
  EXPECT_EQ(runner_.GetUserModuleMaskByMId("M_04"), 0);
  EXPECT_EQ(runner_.GetUserModuleMaskByMId("M_03"), 1);
  runner_.ClearUserModules();
  EXPECT_EQ(runner_.GetUserModuleMaskByMId("M_03"), 0);
  EXPECT_TRUE(runner_.SetUserModuleMasks({}));
  EXPECT_EQ(runner_.GetUserModuleMaskByMId("M_03"), 0);
}

TEST_F(RunnerTest, VersionAndSystemName) {
  EXPECT_EQ(VbxRunner::GetClientVersion(), "9.9.2");
  EXPECT_EQ(VbxRunner::GetOsVersionName(), "Microsoft Windows 10");
  // Version 6.4 has no name in the runner, which gives the same text as a provider with no answer.
  sysinfo::SetOsVersionProvider([] { return std::optional<sysinfo::OsVersion>(sysinfo::OsVersion{6, 4, 2, 1, 9}); });
  EXPECT_EQ(VbxRunner::GetOsVersionName(), "unknownOperatingSystem.");
  sysinfo::SetOsVersionProvider([] { return std::optional<sysinfo::OsVersion>(); });
  EXPECT_EQ(VbxRunner::GetOsVersionName(), "unknownOperatingSystem.");
  sysinfo::SetOsVersionProvider(nullptr);
}

TEST_F(RunnerTest, ApiUrlAndLocalEngineFlag) {
  EXPECT_EQ(runner_.GetApiUrl(), "");
  runner_.SetApiUrl("http://api.example/");
  EXPECT_EQ(runner_.GetApiUrl(), "http://api.example/");
  EXPECT_FALSE(runner_.IsLocalEngineReady());
  runner_.SetLocalEngineReady(true);
  EXPECT_TRUE(runner_.IsLocalEngineReady());
  runner_.SetLocalEngineReady(false);
  EXPECT_FALSE(runner_.IsLocalEngineReady());
}

}  // namespace
