// The off-screen window's arithmetic: device and logical pixels, the click sequence, the
// popup widget's place in the view and the event flags of GDK's modifier masks.
#pragma once

#include "embed/api/render.h"

int ToDevicePixels(int value, float factor);
embed::Rect ToDevicePixels(const embed::Rect& rect, float factor);
int ToLogicalPixels(int value, float factor);
embed::MouseEvent ToLogicalPixels(const embed::MouseEvent& event, float factor);

// Presses of one button close together in place and time make one click sequence.
class ClickCounter {
 public:
  // half_distance: how far (in each axis) a press may lie from the sequence's first press;
  // max_interval_ms: the longest pause between presses.
  ClickCounter(int half_distance, double max_interval_ms) : half_(half_distance), interval_(max_interval_ms) {}
  // A move (or the pointer leaving) that cancels the sequence ends it.
  void OnMove(int x, int y, double time_ms);
  // The click count of a press.
  int OnPress(embed::MouseButton button, int x, int y, double time_ms);
  int count() const { return count_; }

 private:
  bool Cancelled(int x, int y, double time_ms) const;
  const int half_;
  const double interval_;
  int x_ = 0, y_ = 0, count_ = 0;
  double time_ = 0;
  embed::MouseButton button_ = embed::MouseButton::kLeft;
};

// The popup's rectangle moved into a view of that size (its size kept).
embed::Rect MovePopupIntoView(const embed::Rect& reported, int view_width, int view_height);

// The part of a popup frame that lands in the view texture.
struct PopupUpload {
  int skip_pixels = 0, skip_rows = 0;
  int x = 0, y = 0, width = 0, height = 0;
};
PopupUpload ClipPopupUpload(const embed::Rect& popup, int frame_width, int frame_height, int view_width,
                            int view_height);

// The outline of an update rectangle, all four sides inside it.
struct OutlineBox {
  int left = 0, top = 0, right = 0, bottom = 0;
};
OutlineBox UpdateOutline(const embed::Rect& rect);

// Event flags of a mouse event's GDK modifier state.
unsigned GetMouseEventFlags(unsigned gdk_state, bool num_lock_on);
// Event flags of a key event: its modifier state, then the key's side and key-pad flags.
unsigned GetKeyEventFlags(unsigned keyval, unsigned gdk_state, bool num_lock_on);
