#include <gtest/gtest.h>

#include "embed/api/client.h"
#include "vbxclient/voxbee/dispatch/tests/fake_browser.h"
#include "vbxclient/voxbee/dispatch/window_queries.h"

namespace {

bool operator==(const embed::Rect& a, const embed::Rect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

TEST(FitToWorkArea, MovesIntoTheWorkAreaAndClips) {
  struct Case {
    embed::Rect work, window, expected;
  } cases[] = {
      // Relative to the work area's corner.
      {{0, 0, 1920, 1040}, {10, 20, 1000, 640}, {10, 20, 1000, 640}},
      {{100, 50, 1920, 1040}, {10, 20, 1000, 640}, {110, 70, 1000, 640}},
      // Negative positions stop at the corner.
      {{100, 50, 1920, 1040}, {-500, -500, 1000, 640}, {100, 50, 1000, 640}},
      // Too large: clipped to the work area (equal counts as too large).
      {{0, 0, 800, 600}, {0, 0, 1000, 640}, {0, 0, 800, 600}},
      {{0, 0, 1000, 640}, {0, 0, 1000, 640}, {0, 0, 1000, 640}},
      // Beyond the right or bottom edge: pushed back in.
      {{0, 0, 1920, 1040}, {1500, 900, 1000, 640}, {920, 400, 1000, 640}},
      // Touching the edge counts as beyond it (the same place results).
      {{0, 0, 1920, 1040}, {920, 400, 1000, 640}, {920, 400, 1000, 640}},
      // No minimum size: the zero rectangle lands at the corner.
      {{30, 40, 1920, 1040}, {0, 0, 0, 0}, {30, 40, 0, 0}},
      // An empty work area: everything collapses onto its corner.
      {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {{0, 0, 0, 0}, {5, 5, 10, 10}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    embed::Rect w = c.window;
    FitToWorkArea(c.work, w);
    EXPECT_TRUE(w == c.expected) << c.window.x << "," << c.window.y << " " << c.window.width << "x"
                                 << c.window.height << " -> " << w.x << "," << w.y << " " << w.width << "x"
                                 << w.height;
  }
}

class FakeHost : public embed::BrowserHost {
 public:
  embed::RefPtr<embed::Browser> GetBrowser() override { return nullptr; }
  embed::RefPtr<embed::Client> GetClient() override { return nullptr; }
  void CloseBrowser(bool) override { log += "close;"; }
  void SetFocus(bool) override {}
  embed::WindowHandle GetWindowHandle() override { return nullptr; }
  void ShowDevTools() override {}
  void CloseDevTools() override {}
  void SetMouseCursorChangeDisabled(bool) override {}
  void Invalidate() override {}
  void SetWindowBounds(const embed::Rect& r) override {
    bounds = r;
    log += "bounds " + std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
           std::to_string(r.height) + ";";
  }
  embed::Rect GetWindowBounds() override { return bounds; }
  void SetWindowSizeLimits(int, int, int, int) override {}
  void SetWindowState(embed::WindowState s) override {
    state = s;
    log += "state " + std::to_string(int(s)) + ";";
  }
  embed::WindowState GetWindowState() override { return state; }
  void ShowWindow(bool) override {}
  void PresentWindow() override {}

  embed::Rect bounds{300, 200, 1000, 640};
  embed::WindowState state = embed::WindowState::kNormal;
  std::string log;
};

class HostedBrowser : public FakeBrowser {
 public:
  embed::RefPtr<embed::BrowserHost> GetHost() override { return host; }
  embed::RefPtr<FakeHost> host = embed::MakeRef<FakeHost>();
};

embed::Rect TestWorkArea(const embed::Rect&) { return {0, 30, 1920, 1010}; }

TEST(ShowRootWindow, RunsTheShowCommands) {
  SetWorkAreaSource(&TestWorkArea);
  struct Case {
    embed::WindowState state;
    int command;
    const char* log;
  } cases[] = {
      {embed::WindowState::kNormal, kShowMinimize, "state 1;"},
      {embed::WindowState::kNormal, kShowMaximize, "state 2;"},
      // Normal on a normal window: to the work area's corner with size 0 x 0 (the window's
      // size limits raise it).
      {embed::WindowState::kNormal, kShowNormal, "bounds 0,30 0x0;"},
      // Normal on a maximised or minimised window: only restored.
      {embed::WindowState::kMaximized, kShowNormal, "state 0;"},
      {embed::WindowState::kMinimized, kShowNormal, "state 0;"},
  };
  for (const Case& c : cases) {
    auto browser = embed::MakeRef<HostedBrowser>();
    browser->host->state = c.state;
    ShowRootWindow(browser, c.command);
    EXPECT_EQ(browser->host->log, c.log) << c.command;
  }
  auto browser = embed::MakeRef<HostedBrowser>();
  browser->host->state = embed::WindowState::kMaximized;
  SetWindowPosition(browser, 10, 10, 800, 600);
  EXPECT_EQ(browser->host->log, "state 0;bounds 10,40 800x600;");
  SetWorkAreaSource(nullptr);
  // Without a host nothing happens.
  ShowRootWindow(embed::MakeRef<FakeBrowser>(), kShowMaximize);
}

}  // namespace
