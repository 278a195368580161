// A windowless browser's view: the web view lives in a GtkOffscreenWindow, its damage becomes
// BGRA frames for the client's render handler, and the host's input calls become GdkEvents
// given to the view. A <select>'s list is drawn here as the popup frame. All on UI.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "embed/api/client.h"

namespace embed::gtk {

// Copies the damaged part of the offscreen window's surface into the frame (an image surface).
void CopyDamage(cairo_surface_t* from, cairo_surface_t* to, const Rect& dirty);

class OffscreenView {
 public:
  // browser and client are the view's (not owned, both outlive this object).
  OffscreenView(WebKitWebView* view, Browser* browser, Client* client, bool transparent);
  ~OffscreenView();
  OffscreenView(const OffscreenView&) = delete;
  OffscreenView& operator=(const OffscreenView&) = delete;

  GtkWidget* window() const { return window_; }
  // Takes the size of the render handler's view rectangle.
  void WasResized();
  void WasHidden(bool hidden) { hidden_ = hidden; }
  void Invalidate(PaintElementType type);
  void SendMouseClickEvent(const MouseEvent& event, MouseButton button, bool mouse_up, int click_count);
  void SendMouseMoveEvent(const MouseEvent& event, bool mouse_leave);
  void SendMouseWheelEvent(const MouseEvent& event, int delta_x, int delta_y);
  void SendKeyEvent(const KeyEvent& event);
  void SendFocusEvent(bool focus);
  void SendCaptureLostEvent();
  void DragTargetDragEnter(const RefPtr<DragData>& data, const MouseEvent& event, unsigned allowed_ops);
  void DragTargetDragOver(const MouseEvent& event, unsigned allowed_ops);
  void DragTargetDragLeave();
  void DragTargetDrop(const MouseEvent& event);
  void DragSourceEndedAt(int x, int y, unsigned operation);
  void DragSourceSystemDragEnded();

  // The popup list's geometry in view pixels (empty when closed).
  const Rect& popup_rect() const { return popup_rect_; }

 private:
  RenderHandler* Handler();
  void OnDamage(const GdkRectangle& area);
  void PaintView(const Rect& dirty);
  GdkEvent* NewPointerEvent(GdkEventType type, const MouseEvent& event);
  void Deliver(GdkEvent* event);
  bool PopupClick(const MouseEvent& event, bool mouse_up);
  void ShowOptionMenu(WebKitOptionMenu* menu, const GdkRectangle& rect);
  void PaintPopup();
  void ClosePopup(bool tell_menu);

  static gboolean OnDamageEvent(GtkWidget*, GdkEventExpose* event, gpointer self);
  static gboolean OnShowOptionMenu(WebKitWebView*, WebKitOptionMenu* menu, GdkEvent*, GdkRectangle* rect, gpointer self);

  WebKitWebView* view_;
  Browser* browser_;
  Client* client_;
  GtkWidget* window_;
  cairo_surface_t* frame_ = nullptr;  // the view's latest picture, ARGB32 (BGRA bytes)
  int width_ = 0, height_ = 0;
  bool hidden_ = false;
  GdkWindow* cursor_window_ = nullptr;
  gulong cursor_handler_ = 0;
  // The open <select> list.
  WebKitOptionMenu* menu_ = nullptr;
  Rect popup_rect_;
  int row_height_ = 20;
  cairo_surface_t* popup_frame_ = nullptr;
  // A drag passing over the view, with its last point.
  GdkDragContext* drag_ = nullptr;
  int drag_x_ = 0, drag_y_ = 0;
};

}  // namespace embed::gtk
