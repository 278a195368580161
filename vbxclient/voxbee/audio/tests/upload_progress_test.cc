/*
 * Feeds byte counts to a progress reporter under a clock the tests set by hand, so its one-second
 * throttle, speed and percentage are checked without waiting. Reports are collected as pairs of
 * speed and percent.
 */
#include "vbxclient/voxbee/audio/upload_progress.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct Clocked {
  std::chrono::steady_clock::time_point now{};
  std::vector<std::pair<int, int>> reports;
  UploadProgress Make(int callback_id) {
    // Both callbacks hold this, so the Clocked object must stay in place while its reporter is
    // used.
    return UploadProgress(
        callback_id, [this](int speed, int percent) { reports.emplace_back(speed, percent); },
        [this] { return now; });
  }
};

TEST(UploadProgressTest, ReportsAtMostOncePerSecondFromTheStart) {
  Clocked c;
  UploadProgress p = c.Make(7);
  struct Step {
    std::chrono::milliseconds at;
    int64_t sent;
    bool reported;
  } steps[] = {{0ms, 10, false},      {999ms, 100, false}, {1000ms, 250, true}, {1500ms, 400, false},
               {1999ms, 500, false}, {2000ms, 600, true},  {5000ms, 1000, true}};
  for (const auto& s : steps) {
    c.now = std::chrono::steady_clock::time_point{} + s.at;
    EXPECT_EQ(p.OnProgress(s.sent, 1000), s.reported) << s.at.count();
  }
  ASSERT_EQ(c.reports.size(), 3u);
  EXPECT_EQ(c.reports[0], std::make_pair(250, 25));  // 250 bytes in one second
  // The speed is the average since the start: 600 bytes in 2 s.
  EXPECT_EQ(c.reports[1], std::make_pair(300, 60));
  EXPECT_EQ(c.reports[2], std::make_pair(200, 100));
  EXPECT_EQ(p.ElapsedMs(), 5000);
}

TEST(UploadProgressTest, NothingForCallbackZeroOrAnUnknownTotal) {
  Clocked c;
  UploadProgress none = c.Make(0);
  UploadProgress some = c.Make(3);
  c.now += 2s;
  EXPECT_FALSE(none.OnProgress(10, 100));
  EXPECT_FALSE(some.OnProgress(10, 0));
  // The third argument, when given here, replaces the average as the speed and is cut to 4096.
  EXPECT_TRUE(some.OnProgress(10, 100, 4096.7));
  ASSERT_EQ(c.reports.size(), 1u);
  EXPECT_EQ(c.reports[0], std::make_pair(4096, 10));
}

}  // namespace
