/*
 * Shows a web view without a window on screen: the view lives in a GTK offscreen window, and the
 * client's RenderHandler gets its pictures. Damage flows from OnDamageEvent through CopyDamage
 * into frame_, and PaintView hands that frame on. Input takes the other way: the Send methods
 * build GDK events and deliver them as if GTK had produced them. The list of a select is drawn
 * here as a second picture, between ShowOptionMenu and ClosePopup, and takes clicks before the
 * page does. All of it uses GTK and so belongs on the GTK main thread.
 */
#include "embed/gtk/offscreen.h"

#include <cairo-xlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

namespace embed::gtk {
namespace {

GdkDevice* Pointer(GtkWidget* w) {
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(w));
  return seat ? gdk_seat_get_pointer(seat) : nullptr;
}

GdkDevice* Keyboard(GtkWidget* w) {
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(w));
  return seat ? gdk_seat_get_keyboard(seat) : nullptr;
}

// The layer's event flags as a GDK modifier state.
guint ModifierState(unsigned flags) {
  guint s = 0;
  if (flags & kEventFlagShiftDown) s |= GDK_SHIFT_MASK;
  if (flags & kEventFlagControlDown) s |= GDK_CONTROL_MASK;
  if (flags & kEventFlagAltDown) s |= GDK_MOD1_MASK;
  if (flags & kEventFlagCapsLockOn) s |= GDK_LOCK_MASK;
  if (flags & kEventFlagLeftMouseButton) s |= GDK_BUTTON1_MASK;
  if (flags & kEventFlagMiddleMouseButton) s |= GDK_BUTTON2_MASK;
  if (flags & kEventFlagRightMouseButton) s |= GDK_BUTTON3_MASK;
  return s;
}

// GDK event times are 32-bit milliseconds, so the microsecond clock is divided by 1000 and the
// result wraps after about 49.7 days.
guint32 Now() { return guint32(g_get_monotonic_time() / 1000); }

// The right and bottom edges lie outside: x 10 with width 5 covers 10 to 14, so neighbouring
// rectangles never share a point.
bool Inside(const Rect& r, int x, int y) { return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height; }

}  // namespace

OffscreenView::OffscreenView(WebKitWebView* view, Browser* browser, Client* client, bool transparent)
    : view_(view), browser_(browser), client_(client) {
  window_ = gtk_offscreen_window_new();
  if (transparent) {
    // The page's own background decides; the client shows what lies behind.
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
  }
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "damage-event", G_CALLBACK(OnDamageEvent), this);
  g_signal_connect(view_, "show-option-menu", G_CALLBACK(OnShowOptionMenu), this);
  // Sized before it is shown, so the first layout already has the client's dimensions.
  WasResized();
  gtk_widget_show_all(window_);
  gtk_widget_grab_focus(GTK_WIDGET(view_));
  // The page's cursor is the one WebKit sets on the view's window.
  cursor_window_ = gtk_widget_get_window(GTK_WIDGET(view_));
  // The view has a window only once it is realized, so this follows gtk_widget_show_all. The
  // reference keeps that window valid until the destructor disconnects from it, even if the view
  // has given it up by then.
  if (cursor_window_) {
    g_object_ref(cursor_window_);
    cursor_handler_ = g_signal_connect(cursor_window_, "notify::cursor", G_CALLBACK(+[](GdkWindow* w, GParamSpec*, gpointer d) {
                                         auto* self = static_cast<OffscreenView*>(d);
                                         if (RenderHandler* rh = self->Handler())
                                           rh->OnCursorChange(RefPtr<Browser>(self->browser_), gdk_window_get_cursor(w));
                                       }),
                                       this);
  }
}

OffscreenView::~OffscreenView() {
  // Goes first, while the menu, the view and the client can still be told that the list is gone.
  ClosePopup(true);
  if (drag_) g_object_unref(drag_);
  if (cursor_window_) {
    g_signal_handler_disconnect(cursor_window_, cursor_handler_);
    g_object_unref(cursor_window_);
  }
  // Both are cut off before the teardown below, which could otherwise raise signals that call into
  // a half-destroyed object.
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(window_, this);
  // Destroying a GTK container destroys its children too, so the view is taken out first. The
  // parent check covers a view that was already moved elsewhere.
  if (gtk_widget_get_parent(GTK_WIDGET(view_)) == window_) gtk_container_remove(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_destroy(window_);
  if (frame_) cairo_surface_destroy(frame_);
  if (popup_frame_) cairo_surface_destroy(popup_frame_);
}

// Null without a client or when the client renders nothing, so callers check it each time.
RenderHandler* OffscreenView::Handler() { return client_ ? client_->GetRenderHandler() : nullptr; }

void OffscreenView::WasResized() {
  Rect r;
  RenderHandler* rh = Handler();
  // Without a usable rectangle the view gets one pixel, since GTK windows can't be empty.
  if (!rh || !rh->GetViewRect(RefPtr<Browser>(browser_), r) || r.IsEmpty()) r = {0, 0, 1, 1};
  gtk_widget_set_size_request(GTK_WIDGET(view_), r.width, r.height);
  gtk_window_resize(GTK_WINDOW(window_), r.width, r.height);
}

gboolean OffscreenView::OnDamageEvent(GtkWidget*, GdkEventExpose* event, gpointer self) {
  static_cast<OffscreenView*>(self)->OnDamage(event->area);
  return TRUE;
}

void OffscreenView::OnDamage(const GdkRectangle& area) {
  cairo_surface_t* surface = gtk_offscreen_window_get_surface(GTK_OFFSCREEN_WINDOW(window_));
  if (!surface) return;
  const int w = gtk_widget_get_allocated_width(window_), h = gtk_widget_get_allocated_height(window_);
  if (w <= 0 || h <= 0) return;
  Rect dirty{area.x, area.y, area.width, area.height};
  // A new size needs a new image, which starts empty, so the whole of it counts as dirty, not just
  // the damaged area.
  if (!frame_ || w != width_ || h != height_) {
    if (frame_) cairo_surface_destroy(frame_);
    frame_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    width_ = w;
    height_ = h;
    dirty = {0, 0, w, h};
  }
  // Only the damaged part is copied; the rest of the picture stays.
  dirty.width = std::min(dirty.x + dirty.width, w) - std::max(dirty.x, 0);
  dirty.height = std::min(dirty.y + dirty.height, h) - std::max(dirty.y, 0);
  dirty.x = std::max(dirty.x, 0);
  dirty.y = std::max(dirty.y, 0);
  if (dirty.IsEmpty()) return;
  CopyDamage(surface, frame_, dirty);
  PaintView(dirty);
}

void CopyDamage(cairo_surface_t* from, cairo_surface_t* to, const Rect& dirty) {
  // An X surface used as a source is read whole (an XGetImage of all of it) whatever the
  // rectangle: a part is read through an image of that part alone (which the unmap puts back),
  // cut to the surface (smaller than the frame for a moment when the window grows; what lies
  // beyond it is cleared, as the whole read clears it).
  cairo_surface_t* source = from;
  // The detour pays only below half the frame. In an 800x600 frame, 200x100 dirty gives 40000 <
  // 480000 and is read in part; 800x400 gives 640000 and is read whole. The 64-bit product can't
  // overflow for large frames.
  if (cairo_surface_get_type(from) == CAIRO_SURFACE_TYPE_XLIB &&
      int64_t{dirty.width} * dirty.height * 2 <
          int64_t{cairo_image_surface_get_width(to)} * cairo_image_surface_get_height(to)) {
    const int left = std::max(dirty.x, 0), top = std::max(dirty.y, 0);
    const int right = std::min(dirty.x + dirty.width, cairo_xlib_surface_get_width(from));
    const int bottom = std::min(dirty.y + dirty.height, cairo_xlib_surface_get_height(from));
    const cairo_rectangle_int_t part{left, top, right - left, bottom - top};
    if (part.width > 0 && part.height > 0) source = cairo_surface_map_to_image(from, &part);  // placed there
  }
  cairo_t* cr = cairo_create(to);
  // SOURCE replaces the pixels with their alpha; the default operator would blend a transparent
  // page over the old picture.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, source, 0, 0);
  cairo_rectangle(cr, dirty.x, dirty.y, dirty.width, dirty.height);
  cairo_fill(cr);
  // Ends the context's hold on the mapped image before the unmap below takes it away.
  cairo_destroy(cr);
  if (source != from) cairo_surface_unmap_image(from, source);
  // The pixels are read directly through cairo_image_surface_get_data afterwards, so pending
  // drawing must be finished.
  cairo_surface_flush(to);
}

void OffscreenView::PaintView(const Rect& dirty) {
  RenderHandler* rh = Handler();
  // While hidden_ is set, OnDamage still updates frame_; only the client's call is held back.
  if (!rh || !frame_ || hidden_) return;
  // No stride is passed: cairo's ARGB32 rows are exactly width times 4 bytes. The data belongs to
  // frame_, which the next change of size replaces.
  rh->OnPaint(RefPtr<Browser>(browser_), PaintElementType::kView, {dirty}, cairo_image_surface_get_data(frame_),
              width_, height_);
}

void OffscreenView::Invalidate(PaintElementType type) {
  if (type == PaintElementType::kPopup) {
    PaintPopup();
    return;
  }
  // Sends the kept picture at once; the redraw queued next brings fresh content later as ordinary
  // damage.
  if (frame_) PaintView({0, 0, width_, height_});
  gtk_widget_queue_draw(GTK_WIDGET(view_));
}

// Returns null while the view has no window, which Deliver accepts. Otherwise the caller owns the
// event and must pass it to Deliver.
GdkEvent* OffscreenView::NewPointerEvent(GdkEventType type, const MouseEvent& ev) {
  GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(view_));
  if (!w) return nullptr;
  GdkEvent* e = gdk_event_new(type);
  // gdk_event_free drops a reference to the event's window, so the event needs one of its own.
  e->any.window = GDK_WINDOW(g_object_ref(w));
  // The view's coordinates stand in for the screen's unless the handler fills in better ones.
  int sx = ev.x, sy = ev.y;
  if (RenderHandler* rh = Handler()) rh->GetScreenPoint(RefPtr<Browser>(browser_), ev.x, ev.y, sx, sy);
  // The pointer events' members share their names, not their places.
  auto fill = [&](auto& m) {
    m.time = Now();
    m.x = ev.x;
    m.y = ev.y;
    m.x_root = sx;
    m.y_root = sy;
    m.state = ModifierState(ev.modifiers);
  };
  switch (type) {
    case GDK_BUTTON_PRESS:
    case GDK_BUTTON_RELEASE: fill(e->button); break;
    case GDK_MOTION_NOTIFY: fill(e->motion); break;
    case GDK_LEAVE_NOTIFY:
      fill(e->crossing);
      e->crossing.mode = GDK_CROSSING_NORMAL;
      e->crossing.detail = GDK_NOTIFY_ANCESTOR;
      break;
    case GDK_SCROLL: fill(e->scroll); break;
    default: break;
  }
  if (GdkDevice* p = Pointer(GTK_WIDGET(view_))) {
    gdk_event_set_device(e, p);
    gdk_event_set_source_device(e, p);
  }
  return e;
}

// Takes ownership of the event, which must not be used after this call.
void OffscreenView::Deliver(GdkEvent* e) {
  if (!e) return;
  gtk_main_do_event(e);
  gdk_event_free(e);
}

// WebKit counts clicks itself from the presses' times and places, with the same GTK settings
// the host counts them with.
void OffscreenView::SendMouseClickEvent(const MouseEvent& ev, MouseButton button, bool mouse_up, int) {
  // An open list gets the click first; what it consumes never reaches the page.
  if (PopupClick(ev, mouse_up)) return;
  GdkEvent* e = NewPointerEvent(mouse_up ? GDK_BUTTON_RELEASE : GDK_BUTTON_PRESS, ev);
  if (!e) return;
  // GDK numbers the buttons 1 left, 2 middle, 3 right.
  e->button.button = button == MouseButton::kLeft ? 1 : button == MouseButton::kMiddle ? 2 : 3;
  Deliver(e);
}

void OffscreenView::SendMouseMoveEvent(const MouseEvent& ev, bool mouse_leave) {
  Deliver(NewPointerEvent(mouse_leave ? GDK_LEAVE_NOTIFY : GDK_MOTION_NOTIFY, ev));
}

void OffscreenView::SendMouseWheelEvent(const MouseEvent& ev, int delta_x, int delta_y) {
  GdkEvent* e = NewPointerEvent(GDK_SCROLL, ev);
  if (!e) return;
  // A wheel notch is 120, away from the user positive; GDK's smooth deltas grow downwards.
  e->scroll.direction = GDK_SCROLL_SMOOTH;
  // The sign turns and a notch becomes one step: delta_y 120, away from the user, gives -1.0,
  // which scrolls up; 60 gives -0.5.
  e->scroll.delta_x = -delta_x / 120.0;
  e->scroll.delta_y = -delta_y / 120.0;
  Deliver(e);
}

void OffscreenView::SendKeyEvent(const KeyEvent& k) {
  // The press types the character through GTK's input method: a character event adds nothing.
  if (k.type == KeyEventType::kChar) return;
  // Keys go to the toplevel, not the view: GTK passes them on to its focus widget, which the
  // constructor and SendFocusEvent make the view.
  GdkWindow* w = gtk_widget_get_window(window_);
  if (!w) return;
  const guint state = ModifierState(k.modifiers);
  guint keyval = 0;
  GdkKeymap* keymap = gdk_keymap_get_for_display(gtk_widget_get_display(window_));
  // The keyval comes from the hardware key code, the modifiers and the current layout, so the same
  // key gives "a" or, with Shift, "A". A code the keymap has nothing for sends no event.
  if (!gdk_keymap_translate_keyboard_state(keymap, guint(k.native_key_code), GdkModifierType(state), 0, &keyval,
                                           nullptr, nullptr, nullptr))
    return;
  GdkEvent* e = gdk_event_new(k.type == KeyEventType::kKeyUp ? GDK_KEY_RELEASE : GDK_KEY_PRESS);
  e->key.window = GDK_WINDOW(g_object_ref(w));
  e->key.time = Now();
  e->key.state = state;
  e->key.keyval = keyval;
  e->key.hardware_keycode = guint16(k.native_key_code);
  // Allocated because gdk_event_free frees the string with the event.
  e->key.string = g_strdup("");
  if (GdkDevice* kb = Keyboard(window_)) gdk_event_set_device(e, kb);
  Deliver(e);
}

// The offscreen window is never a real X window with the focus: the view is told directly.
void OffscreenView::SendFocusEvent(bool focus) {
  GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(view_));
  if (!w) return;
  // Makes the view the window's focus widget before the event tells it that it has the focus.
  if (focus) gtk_widget_grab_focus(GTK_WIDGET(view_));
  GdkEvent* e = gdk_event_new(GDK_FOCUS_CHANGE);
  e->focus_change.window = GDK_WINDOW(g_object_ref(w));
  e->focus_change.in = focus;
  if (GdkDevice* kb = Keyboard(window_)) gdk_event_set_device(e, kb);
  gtk_widget_send_focus_change(GTK_WIDGET(view_), e);
  // gtk_widget_send_focus_change leaves the event to its caller, unlike Deliver.
  gdk_event_free(e);
}

// A button press holds an implicit pointer grab; this event tells the view that it is broken, so
// it need not wait for a release.
void OffscreenView::SendCaptureLostEvent() {
  GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(view_));
  if (!w) return;
  GdkEvent* e = gdk_event_new(GDK_GRAB_BROKEN);
  e->grab_broken.window = GDK_WINDOW(g_object_ref(w));
  e->grab_broken.implicit = TRUE;
  if (GdkDevice* p = Pointer(GTK_WIDGET(view_))) gdk_event_set_device(e, p);
  Deliver(e);
}

// A drag over the host passes its live context on to the view, which answers the drag's
// status and reads the dropped data itself.
void OffscreenView::DragTargetDragEnter(const RefPtr<DragData>& data, const MouseEvent& ev, unsigned ops) {
  auto* context = data ? static_cast<GdkDragContext*>(data->GetNative()) : nullptr;
  // The view holds one reference per drag: entering again with the same context keeps it, another
  // context replaces it. Data without a native context clears the drag, and DragTargetDragOver
  // then does nothing.
  if (drag_ != context) {
    if (drag_) g_object_unref(drag_);
    drag_ = context ? GDK_DRAG_CONTEXT(g_object_ref(context)) : nullptr;
  }
  DragTargetDragOver(ev, ops);
}

void OffscreenView::DragTargetDragOver(const MouseEvent& ev, unsigned) {
  if (!drag_) return;
  drag_x_ = ev.x;
  drag_y_ = ev.y;
  gboolean handled = FALSE;
  g_signal_emit_by_name(view_, "drag-motion", drag_, ev.x, ev.y, Now(), &handled);
}

// GTK tells a drop site that the drag left just before it drops there: the drag is kept
// until the next one enters or it drops.
void OffscreenView::DragTargetDragLeave() {
  if (drag_) g_signal_emit_by_name(view_, "drag-leave", drag_, Now());
}

void OffscreenView::DragTargetDrop(const MouseEvent& ev) {
  if (!drag_) return;
  gboolean handled = FALSE;
  g_signal_emit_by_name(view_, "drag-drop", drag_, ev.x, ev.y, Now(), &handled);
  // The signal needs the context, so it is released only afterwards; later over and leave calls
  // then find no drag.
  g_object_unref(drag_);
  drag_ = nullptr;
}

// The view's own GTK drag ends by itself: nothing to tell it.
void OffscreenView::DragSourceEndedAt(int, int, unsigned) {}
void OffscreenView::DragSourceSystemDragEnded() {}

// ---- the <select> list

gboolean OffscreenView::OnShowOptionMenu(WebKitWebView*, WebKitOptionMenu* menu, GdkEvent*, GdkRectangle* rect,
                                         gpointer self) {
  static_cast<OffscreenView*>(self)->ShowOptionMenu(menu, *rect);
  // TRUE tells WebKit that the menu is shown here, so it opens none of its own.
  return TRUE;
}

void OffscreenView::ShowOptionMenu(WebKitOptionMenu* menu, const GdkRectangle& rect) {
  // There is one list at a time: the earlier menu is closed and released before the new one takes
  // its place.
  ClosePopup(true);
  RenderHandler* rh = Handler();
  if (!rh) return;
  menu_ = WEBKIT_OPTION_MENU(g_object_ref(menu));
  // Here WebKit closes the menu itself, so ClosePopup is told not to close it again.
  g_signal_connect(menu_, "close", G_CALLBACK(+[](WebKitOptionMenu*, gpointer d) {
                     static_cast<OffscreenView*>(d)->ClosePopup(false);
                   }),
                   this);
  const int n = int(webkit_option_menu_get_n_items(menu_));
  int width = std::max(rect.width, 60);
  for (int i = 0; i < n; ++i) {
    PangoLayout* layout = gtk_widget_create_pango_layout(
        GTK_WIDGET(view_), webkit_option_menu_item_get_label(webkit_option_menu_get_item(menu_, guint(i))));
    int lw = 0, lh = 0;
    pango_layout_get_pixel_size(layout, &lw, &lh);
    g_object_unref(layout);
    // Adds the margins PaintPopup draws with: 6 pixels on each side, and 2 above and below. An
    // 80x17 label asks for a list 92 wide and rows 21 high. Rows share the tallest height, and
    // row_height_ keeps its earlier value if that is larger.
    width = std::max(width, lw + 12);
    row_height_ = std::max(row_height_, lh + 4);
  }
  // Below the select, as a list of its rows.
  popup_rect_ = {rect.x, rect.y + rect.height, width, std::max(n, 1) * row_height_};
  RefPtr<Browser> b(browser_);
  // The client learns that the list exists and where it lies before its first picture arrives.
  rh->OnPopupShow(b, true);
  rh->OnPopupSize(b, popup_rect_);
  PaintPopup();
}

void OffscreenView::PaintPopup() {
  RenderHandler* rh = Handler();
  if (!menu_ || !rh || popup_rect_.IsEmpty()) return;
  const int w = popup_rect_.width, h = popup_rect_.height;
  // The image is kept from list to list and replaced only when the size differs; the white fill
  // below covers what it held.
  if (!popup_frame_ || cairo_image_surface_get_width(popup_frame_) != w || cairo_image_surface_get_height(popup_frame_) != h) {
    if (popup_frame_) cairo_surface_destroy(popup_frame_);
    popup_frame_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  }
  cairo_t* cr = cairo_create(popup_frame_);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  const int n = int(webkit_option_menu_get_n_items(menu_));
  for (int i = 0; i < n; ++i) {
    WebKitOptionMenuItem* item = webkit_option_menu_get_item(menu_, guint(i));
    // Selection is tested first, so a selected row is drawn highlighted even when it is disabled.
    // Each branch leaves the colour set for the label below.
    if (webkit_option_menu_item_is_selected(item)) {
      cairo_set_source_rgb(cr, 0.2, 0.45, 0.85);
      cairo_rectangle(cr, 0, i * row_height_, w, row_height_);
      cairo_fill(cr);
      cairo_set_source_rgb(cr, 1, 1, 1);
    } else if (!webkit_option_menu_item_is_enabled(item)) {
      cairo_set_source_rgb(cr, 0.55, 0.55, 0.55);
    } else {
      cairo_set_source_rgb(cr, 0, 0, 0);
    }
    PangoLayout* layout = gtk_widget_create_pango_layout(GTK_WIDGET(view_), webkit_option_menu_item_get_label(item));
    cairo_move_to(cr, 6, i * row_height_ + 2);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
  }
  cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
  cairo_set_line_width(cr, 1);
  // Offset by half a pixel, so the one-pixel line fills the edge pixels exactly instead of
  // smearing over two.
  cairo_rectangle(cr, 0.5, 0.5, w - 1, h - 1);
  cairo_stroke(cr);
  cairo_destroy(cr);
  cairo_surface_flush(popup_frame_);
  rh->OnPaint(RefPtr<Browser>(browser_), PaintElementType::kPopup, {{0, 0, w, h}},
              cairo_image_surface_get_data(popup_frame_), w, h);
}

// A press and release inside the list choose its row; a press outside closes it.
bool OffscreenView::PopupClick(const MouseEvent& ev, bool mouse_up) {
  if (!menu_) return false;
  if (!Inside(popup_rect_, ev.x, ev.y)) {
    if (!mouse_up) ClosePopup(true);
    // Outside the list the press is consumed, but a release goes on to the page.
    return !mouse_up;
  }
  if (!mouse_up) return true;
  // Inside has ruled out a negative offset. With the list at y 130 and rows of 21, a release at y
  // 175 gives 45 / 21 = row 2, the third.
  const int row = (ev.y - popup_rect_.y) / row_height_;
  WebKitOptionMenuItem* item = webkit_option_menu_get_item(menu_, guint(row));
  if (item && webkit_option_menu_item_is_enabled(item) && !webkit_option_menu_item_is_group_label(item)) {
    webkit_option_menu_activate_item(menu_, guint(row));
    ClosePopup(true);
  }
  // A release on a disabled row or a group label is consumed too, and the list stays open.
  return true;
}

void OffscreenView::ClosePopup(bool tell_menu) {
  if (!menu_) return;
  // menu_ is cleared and the handler disconnected before the menu is closed, since closing it
  // emits "close", which would lead back here. With no list open the method does nothing, so
  // callers needn't check.
  WebKitOptionMenu* menu = std::exchange(menu_, nullptr);
  g_signal_handlers_disconnect_by_data(menu, this);
  if (tell_menu) webkit_option_menu_close(menu);
  g_object_unref(menu);
  // The empty rectangle belongs to the closed state; popup_frame_ stays for the next list.
  popup_rect_ = Rect();
  if (RenderHandler* rh = Handler()) rh->OnPopupShow(RefPtr<Browser>(browser_), false);
}

}  // namespace embed::gtk
