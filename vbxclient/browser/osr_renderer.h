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
};

class OsrRenderer {
 public:
  explicit OsrRenderer(const OsrRendererSettings& settings) : settings_(settings) {}
  ~OsrRenderer();
  OsrRenderer(const OsrRenderer&) = delete;
  OsrRenderer& operator=(const OsrRenderer&) = delete;

  void Initialize();
  void Cleanup();
  void Render();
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
  int view_width_ = 0, view_height_ = 0;
  embed::Rect popup_rect_, original_popup_rect_;
  float spin_x_ = 0, spin_y_ = 0;
  embed::Rect update_rect_;
};
