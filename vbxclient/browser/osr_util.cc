/*
 * Does the off-screen window's coordinate, click and flag calculations on plain numbers, with no
 * widget, GL context or browser behind them. The pixel conversions link the browser's logical
 * coordinates to the widget's device ones, and the popup functions place a rectangle and cut its
 * frame to the view. ClickCounter alone carries state from call to call: its press and move
 * handlers share one cancel test.
 */
#include "vbxclient/browser/osr_util.h"

#include <gdk/gdk.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

// Floor rounds down below zero too: -3 at 1.5 gives -5, where truncation would give -4.
int ToDevicePixels(int value, float factor) { return int(std::floor(float(value) * factor)); }

embed::Rect ToDevicePixels(const embed::Rect& r, float factor) {
  return {ToDevicePixels(r.x, factor), ToDevicePixels(r.y, factor), ToDevicePixels(r.width, factor),
          ToDevicePixels(r.height, factor)};
}

int ToLogicalPixels(int value, float factor) { return int(std::floor(float(value) / factor)); }

embed::MouseEvent ToLogicalPixels(const embed::MouseEvent& e, float factor) {
  embed::MouseEvent out = e;
  out.x = ToLogicalPixels(e.x, factor);
  out.y = ToLogicalPixels(e.y, factor);
  return out;
}

bool ClickCounter::Cancelled(int x, int y, double time_ms) const {
  // Both limits are inclusive: with 5 and 400, a press 5 pixels off after 400 ms still belongs, 6
  // pixels or 401 ms do not.
  return std::abs(x_ - x) > half_ || std::abs(y_ - y) > half_ || time_ms - time_ > interval_;
}

void ClickCounter::OnMove(int x, int y, double time_ms) {
  if (!Cancelled(x, y, time_ms)) return;
  // From a count of 0 the next press yields 1 in either branch of OnPress.
  count_ = x_ = y_ = 0;
  time_ = 0;
}

int ClickCounter::OnPress(embed::MouseButton button, int x, int y, double time_ms) {
  if (!Cancelled(x, y, time_ms) && button == button_) {
    ++count_;
  } else {
    count_ = 1;
    // The position stays that of the first press, while the time below moves with each one: with a
    // limit of 400, presses at 1000, 1300 and 1600 ms count 1, 2, 3.
    x_ = x;
    y_ = y;
  }
  time_ = time_ms;
  button_ = button;
  return count_;
}

embed::Rect MovePopupIntoView(const embed::Rect& reported, int view_width, int view_height) {
  embed::Rect r = reported;
  r.x = std::max(r.x, 0);
  r.y = std::max(r.y, 0);
  if (r.x + r.width > view_width) r.x = view_width - r.width;
  if (r.y + r.height > view_height) r.y = view_height - r.height;
  // A popup wider than the view went negative above: 300 in 200 gives -100, and 0 here keeps its
  // left edge visible.
  r.x = std::max(r.x, 0);
  r.y = std::max(r.y, 0);
  return r;
}

PopupUpload ClipPopupUpload(const embed::Rect& popup, int frame_width, int frame_height, int view_width,
                            int view_height) {
  PopupUpload u{0, 0, popup.x, popup.y, frame_width, frame_height};
  if (u.x < 0) {
    u.skip_pixels = -u.x;
    u.x = 0;
  }
  if (u.y < 0) {
    u.skip_rows = -u.y;
    u.y = 0;
  }
  // At x 150 a 100 wide frame in a 200 wide view keeps 50 columns.
  if (u.x + u.width > view_width) u.width = view_width - u.x;
  if (u.y + u.height > view_height) u.height = view_height - u.y;
  return u;
}

OutlineBox UpdateOutline(const embed::Rect& r) { return {r.x + 1, r.y, r.x + r.width, r.y + r.height - 1}; }

namespace {

unsigned ModifierFlags(unsigned state, bool num_lock_on) {
  unsigned f = 0;
  if (state & GDK_CONTROL_MASK) f |= embed::kEventFlagControlDown;
  if (state & GDK_SHIFT_MASK) f |= embed::kEventFlagShiftDown;
  if (state & GDK_MOD1_MASK) f |= embed::kEventFlagAltDown;
  if (num_lock_on) f |= embed::kEventFlagNumLockOn;
  if (state & GDK_LOCK_MASK) f |= embed::kEventFlagCapsLockOn;
  return f;
}

}  // namespace

unsigned GetMouseEventFlags(unsigned state, bool num_lock_on) {
  unsigned f = ModifierFlags(state, num_lock_on);
  if (state & GDK_BUTTON1_MASK) f |= embed::kEventFlagLeftMouseButton;
  if (state & GDK_BUTTON2_MASK) f |= embed::kEventFlagMiddleMouseButton;
  if (state & GDK_BUTTON3_MASK) f |= embed::kEventFlagRightMouseButton;
  return f;
}

unsigned GetKeyEventFlags(unsigned keyval, unsigned state, bool num_lock_on) {
  unsigned f = ModifierFlags(state, num_lock_on);
  // The numeric pad's keys have keyvals of their own (GDK_KEY_KP_*), the separate cursor
  // block and the main Return key do not.
  if ((keyval >= GDK_KEY_KP_Space && keyval <= GDK_KEY_KP_9 && keyval != GDK_KEY_KP_Separator) ||
      keyval == GDK_KEY_Num_Lock || keyval == GDK_KEY_Clear)
    f |= embed::kEventFlagIsKeyPad;
  switch (keyval) {
    case GDK_KEY_Shift_L:
    case GDK_KEY_Control_L:
    case GDK_KEY_Alt_L:
    case GDK_KEY_Super_L: f |= embed::kEventFlagIsLeft; break;
    case GDK_KEY_Shift_R:
    case GDK_KEY_Control_R:
    case GDK_KEY_Alt_R:
    case GDK_KEY_Super_R: f |= embed::kEventFlagIsRight; break;
    default: break;
  }
  return f;
}
