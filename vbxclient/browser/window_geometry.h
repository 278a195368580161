// The geometry rules of the root windows as plain functions: centring on the work area, the
// main window's size rules and the page's draggable areas.
#pragma once

#include <vector>

#include "embed/api/browser.h"

inline constexpr int kMainWindowWidth = 1000;
inline constexpr int kMainWindowHeight = 640;

// The position of a width x height window centred on `centre` and kept inside `area` (the
// right and bottom edges first, then the left and top).
embed::Rect CenterInArea(const embed::Rect& area, const embed::Rect& centre, int width, int height);

struct SizeLimits {
  int min_width, min_height, max_width, max_height;
};
// A frameless main window takes only 1000 x 640 before the login and only the screen's size
// after it.
SizeLimits MainWindowSizeLimits(bool logged_in, int screen_width, int screen_height);

// Window-menu commands: maximising is refused; restoring is allowed only from the minimised
// state.
enum class SysCommand { kMaximize, kRestore, kOther };
bool AllowsSysCommand(SysCommand command, bool minimized);

struct DraggableRegion {
  embed::Rect bounds;
  bool draggable = true;
};
// Whether the point lies in the draggable area: the regions joined in list order, a
// draggable one added and a non-draggable one cut out.
bool InDraggableArea(const std::vector<DraggableRegion>& regions, int x, int y);
