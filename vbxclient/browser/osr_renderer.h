// Keeps the latest picture of a windowless browser in one OpenGL texture and draws it: whole
// frames or their dirty rectangles, the popup widget pasted in at its place, an optional
// outline of the last update and the rotation effect. Every call but the constructor needs
// the window's GL context current, on UI.
#pragma once

#include <cstdint>
#include <vector>

#include "embed/api/render.h"

struct OsrRendererSettings {
  bool transparent = false;
  bool show_update_rect = false;
  uint32_t background_color = 0xFFFFFFFF;  // ARGB
  // Nothing else in the process draws with GL (no accelerated web views, GDK's GL off): a
  // window's context may stay current on UI between its frames.
  bool sole_gl_user = false;
};

// Makes the GLX context (display and context as Display* and GLXContext) current on drawable
// for the calling thread unless it already is. GDK's own current context, if any, is let go
// first, so that GDK makes it current again before it draws. False if it cannot be made current.
bool TakeGLContext(void* display, unsigned long drawable, void* context);
// Lets the context go if it is current on the calling thread.
void ReleaseGLContext(void* display, void* context);

class OsrRenderer {
 public:
  explicit OsrRenderer(const OsrRendererSettings& settings) : settings_(settings) {}
  ~OsrRenderer();
  OsrRenderer(const OsrRenderer&) = delete;
  OsrRenderer& operator=(const OsrRenderer&) = delete;

  void Initialize();
  void Cleanup();
  // Draws the whole picture into the back buffer.
  void Render();
  // Brings what changed since the last Show onto the current GLX drawable (window_width x
  // window_height pixels), with one present. A plain picture (opaque, not turned, no outline,
  // the view filling the window) is copied out of the texture for its damage only and only that
  // part is presented, while the drawable keeps its back buffer across a present; anything
  // else is drawn and presented whole, and so is the first frame at a window size (after a
  // present that lets the drawable's buffer take that size).
  void Show(int window_width, int window_height);
  void OnPopupShow(bool show);
  // rect in device pixels.
  void OnPopupSize(const embed::Rect& rect);
  void OnPaint(embed::PaintElementType type, const std::vector<embed::Rect>& dirty, const void* buffer, int width,
               int height);
  void SetSpin(float x, float y) {
    spin_x_ = x;
    spin_y_ = y;
  }
  void IncrementSpin(float dx, float dy) {
    spin_x_ -= dx;
    spin_y_ -= dy;
  }
  void ClearPopupRects();

  bool IsTransparent() const { return settings_.transparent; }
  uint32_t GetBackgroundColor() const { return settings_.background_color; }
  const embed::Rect& popup_rect() const { return popup_rect_; }
  const embed::Rect& original_popup_rect() const { return original_popup_rect_; }
  int view_width() const { return view_width_; }
  int view_height() const { return view_height_; }

 private:
  const OsrRendererSettings settings_;
  bool initialized_ = false;
  unsigned texture_id_ = 0;
  int texture_width_ = 0, texture_height_ = 0;  // the texture's storage
  int view_width_ = 0, view_height_ = 0;
  embed::Rect popup_rect_, original_popup_rect_;
  float spin_x_ = 0, spin_y_ = 0;
  embed::Rect update_rect_;
  // Uploaded since the last Show, in view pixels from the top left.
  embed::Rect damage_;
  // The back buffer holds the plain picture as of the last Show.
  bool back_kept_ = false;
  unsigned framebuffer_ = 0;  // reads the texture for copies; 0 without framebuffer objects
  bool framebuffer_checked_ = false, framebuffer_complete_ = false;
  int drawable_width_ = 0, drawable_height_ = 0;  // the window's size as of the last Show
  bool present_checked_ = false;
  void* copy_sub_buffer_ = nullptr;  // glXCopySubBufferMESA where the display has it
};
