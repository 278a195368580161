#include "vbxclient/browser/window_geometry.h"

embed::Rect CenterInArea(const embed::Rect& area, const embed::Rect& centre, int width, int height) {
  int x = (centre.x + centre.x + centre.width) / 2 - width / 2;
  int y = (centre.y + centre.y + centre.height) / 2 - height / 2;
  if (x + width > area.x + area.width) x = area.x + area.width - width;
  if (x < area.x) x = area.x;
  if (y + height > area.y + area.height) y = area.y + area.height - height;
  if (y < area.y) y = area.y;
  return {x, y, width, height};
}

SizeLimits MainWindowSizeLimits(bool logged_in, int screen_width, int screen_height) {
  if (logged_in) return {screen_width, screen_height, screen_width, screen_height};
  return {kMainWindowWidth, kMainWindowHeight, kMainWindowWidth, kMainWindowHeight};
}

bool AllowsSysCommand(SysCommand command, bool minimized) {
  switch (command) {
    case SysCommand::kMaximize: return false;
    case SysCommand::kRestore: return minimized;
    case SysCommand::kOther: return true;
  }
  return true;
}

bool InDraggableArea(const std::vector<DraggableRegion>& regions, int x, int y) {
  bool inside = false;
  for (const DraggableRegion& r : regions) {
    const embed::Rect& b = r.bounds;
    if (x >= b.x && x < b.x + b.width && y >= b.y && y < b.y + b.height) inside = r.draggable;
  }
  return inside;
}
