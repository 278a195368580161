/*
 * Places, sizes and shows the root browser window and answers the page's window queries. A query
 * handler checks that the browser has a host, answers, and only then posts the window change to
 * the UI thread. Moves go through SetWindowPosition, which asks the installed work area source for
 * the usable area and fits the requested rectangle into it.
 */
#include <atomic>

#include "embed/api/threads.h"
#include "vbxclient/voxbee/dispatch/query_branches.h"
#include "vbxclient/voxbee/dispatch/window_queries.h"

namespace {

std::atomic<WorkAreaSource> g_work_area_source{nullptr};

}  // namespace

// Takes window relative to the work area and leaves it in absolute coordinates. The size is capped
// before the far edges are tested, because the shift back uses the capped size. With work {0, 0,
// 1920, 1040}, a window {1800, 100, 400, 300} would end at 2200, so x becomes 1920 - 400 = 1520
// while y stays 100.
void FitToWorkArea(const embed::Rect& work, embed::Rect& window) {
  window.x += work.x;
  window.y += work.y;
  if (window.x < work.x) window.x = work.x;
  if (window.y < work.y) window.y = work.y;
  if (window.width >= work.width) window.width = work.width;
  if (window.height >= work.height) window.height = work.height;
  if (window.x + window.width >= work.x + work.width) window.x = work.x + work.width - window.width;
  if (window.y + window.height >= work.y + work.height) window.y = work.y + work.height - window.height;
}

void SetWorkAreaSource(WorkAreaSource source) { g_work_area_source.store(source); }

void SetWindowPosition(embed::RefPtr<embed::Browser> browser, int x, int y, int width, int height) {
  auto host = browser ? browser->GetHost() : nullptr;
  if (!host) return;
  embed::Rect current = host->GetWindowBounds();
  // Loaded once, so the null test and the call use the same pointer even if another source is
  // stored meanwhile.
  WorkAreaSource source = g_work_area_source.load();
  embed::Rect work = source ? source(current) : embed::Rect{};
  embed::Rect window{x, y, width, height};
  FitToWorkArea(work, window);
  embed::WindowState state = host->GetWindowState();
  if (state == embed::WindowState::kMinimized || state == embed::WindowState::kMaximized) {
    host->SetWindowState(embed::WindowState::kNormal);
    // With a zero width or height the window only leaves its minimized or maximized state;
    // kShowNormal, which passes 0, 0, 0, 0, relies on this.
    if (window.width != 0 && window.height != 0) host->SetWindowBounds(window);
    return;
  }
  host->SetWindowBounds(window);
}

// The rounded window region of the original frame has no counterpart in the browser layer;
// the window keeps its own shape.
void ShowRootWindow(embed::RefPtr<embed::Browser> browser, int show_command) {
  auto host = browser ? browser->GetHost() : nullptr;
  if (!host) return;
  switch (show_command) {
    case kShowMaximize:
      host->SetWindowState(embed::WindowState::kMaximized);
      break;
    case kShowNormal:
      SetWindowPosition(browser, 0, 0, 0, 0);
      break;
    case kShowMinimize:
      host->SetWindowState(embed::WindowState::kMinimized);
      break;
    case kShowRestore:
      host->SetWindowState(embed::WindowState::kNormal);
      break;
    default:
      break;
  }
}

namespace query {
namespace {

// Answers at once and posts the show command to UI after the answer: the window changes
// after the answer has been sent.
void PostShow(const Request& request, int show_command) {
  // Without a browser or host the request is dropped here with no answer.
  if (!request.browser || !request.browser->GetHost()) return;
  embed::RefPtr<embed::Browser> browser = request.browser;
  request.callback->Success("");
  embed::PostTask(embed::ThreadId::kUI, [browser, show_command] { ShowRootWindow(browser, show_command); });
}

}  // namespace

void WindowMinimize(const Request& request) { PostShow(request, kShowMinimize); }
void WindowNormal(const Request& request) { PostShow(request, kShowNormal); }
void WindowMaximized(const Request& request) { PostShow(request, kShowMaximize); }

// The close goes through the window's normal close handling, after the answer.
void WindowDestroy(const Request& request) {
  auto host = request.browser ? request.browser->GetHost() : nullptr;
  if (!host) return;
  request.callback->Success("");
  embed::PostTask(embed::ThreadId::kUI, [host] { host->CloseBrowser(false); });
}

}  // namespace query
