#include "vbxclient/voxbee/util/memory_share.h"

#include <gtest/gtest.h>

#include "platform/system/system.h"

namespace {

TEST(MemoryShareTest, Bands) {
  const std::pair<double, int> cases[] = {
      {400, 248}, {499.99, 309}, {500, 350}, {999, 699}, {1000, 750}, {1500, 1000},
      {1300, 975}, {1999, 1000}, {2000, 1000}, {1200, 900}, {8000, 1000}, {0, 0},
  };
  for (const auto& [mb, limit] : cases) EXPECT_EQ(MemoryLimitForAvailable(mb), limit) << mb;
}

TEST(MemoryShareTest, HandsTheLimitOfTheAvailableMemoryToTheEngine) {
  int got = -1;
  LimitUseMemory();  // no engine yet: nothing to store, nothing fails
  SetCacheMemoryLimitHandler([&got](int limit) { got = limit; });
  sysinfo::SetAvailableMemorySource([] { return std::optional<uint64_t>(400ull << 20); });
  sysinfo::SetDebugOutputEnabled(true);
  testing::internal::CaptureStderr();
  LimitUseMemory();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "\xB5\xB1\xC7\xB0\xBF\xC9\xD3\xC3\xC4\xDA\xB4\xE6 400.000000\n");
  sysinfo::SetDebugOutputEnabled(false);
  EXPECT_EQ(got, 248);
  sysinfo::SetAvailableMemorySource([] { return std::optional<uint64_t>(8000ull << 20); });
  LimitUseMemory();
  EXPECT_EQ(got, 1000);
  sysinfo::SetAvailableMemorySource(nullptr);
  SetCacheMemoryLimitHandler(nullptr);
}

}  // namespace
