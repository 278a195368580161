/*
 * Checks the window geometry rules with fixed numbers: placement in a work area, size limits,
 * system commands and draggable regions.
 */
#include <gtest/gtest.h>

#include "vbxclient/browser/window_geometry.h"

namespace {

// In the fourth row x is 1700 + 100 - 500 = 1300, pushed back to 1920 - 1000 = 920. In the last
// row the halves are cut separately: 1920 + 640 - 500 = 2060, where halving the difference of the
// widths would give 2059.
TEST(GeometryTest, CentredOnTheWorkAreaAndKeptInside) {
  struct Case {
    embed::Rect area, centre;
    int w, h;
    int x, y;
  } cases[] = {
      {{0, 0, 1920, 1040}, {0, 0, 1920, 1040}, 1000, 640, 460, 200},
      {{0, 30, 1366, 738}, {0, 30, 1366, 738}, 1000, 640, 183, 79},
      {{0, 0, 800, 600}, {0, 0, 800, 600}, 1000, 640, 0, 0},  // larger than the area: at its top left
      {{0, 0, 1920, 1080}, {1700, 900, 200, 100}, 1000, 640, 920, 440},  // pushed back from the right and bottom
      {{1920, 0, 1280, 1024}, {1920, 0, 1280, 1024}, 1001, 641, 2060, 192},  // odd sizes round toward zero
  };
  for (const Case& c : cases) {
    embed::Rect r = CenterInArea(c.area, c.centre, c.w, c.h);
    EXPECT_EQ(r.x, c.x);
    EXPECT_EQ(r.y, c.y);
    EXPECT_EQ(r.width, c.w);
    EXPECT_EQ(r.height, c.h);
  }
}

TEST(GeometryTest, SizeRulesAndWindowCommands) {
  // With the flag false, equal minimum and maximum fix the size at 1000 by 640; with it true, the
  // limits follow the screen size passed in.
  SizeLimits before = MainWindowSizeLimits(false, 1920, 1080);
  EXPECT_EQ(before.min_width, 1000);
  EXPECT_EQ(before.max_width, 1000);
  EXPECT_EQ(before.min_height, 640);
  EXPECT_EQ(before.max_height, 640);
  SizeLimits after = MainWindowSizeLimits(true, 1920, 1080);
  EXPECT_EQ(after.min_width, 1920);
  EXPECT_EQ(after.max_height, 1080);
  // Maximising is refused in both states, while restoring depends on the flag.
  EXPECT_FALSE(AllowsSysCommand(SysCommand::kMaximize, false));
  EXPECT_FALSE(AllowsSysCommand(SysCommand::kMaximize, true));
  EXPECT_FALSE(AllowsSysCommand(SysCommand::kRestore, false));
  EXPECT_TRUE(AllowsSysCommand(SysCommand::kRestore, true));
  EXPECT_TRUE(AllowsSysCommand(SysCommand::kOther, false));
}

TEST(GeometryTest, DraggableAreasJoinedInListOrder) {
  std::vector<DraggableRegion> regions = {
      {{0, 0, 1000, 40}, true},     // title bar
      {{900, 0, 100, 40}, false},   // its buttons
      {{950, 10, 10, 10}, true},    // a handle inside the buttons
  };
  EXPECT_TRUE(InDraggableArea(regions, 10, 10));
  // The point lies in the first two regions and the later one decides; at (955, 15) the third
  // overrides both.
  EXPECT_FALSE(InDraggableArea(regions, 910, 10));
  EXPECT_TRUE(InDraggableArea(regions, 955, 15));
  EXPECT_FALSE(InDraggableArea(regions, 10, 40));  // right and bottom edges are outside
  EXPECT_FALSE(InDraggableArea({}, 10, 10));
}

}  // namespace
