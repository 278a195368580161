/*
 * Shows a windowless browser in a GTK drawing area: the browser's frames go through a GL renderer
 * to the widget's X window, and the widget's input goes back to the browser host in logical
 * pixels. The browser arrives in OnAfterCreated and leaves in OnBeforeClose, so handlers between
 * and around them test for a null host. A draw signal asks the browser for a frame, which OnPaint
 * uploads and presents; Render presents again without a new frame. Page drags start in the
 * browser's own view, and one with a virtual file is taken over and run from this widget.
 */
#include "vbxclient/browser/osr_window.h"

#include <gdk/gdkx.h>

#include <GL/gl.h>
#include <GL/glx.h>

#include <utility>

#include "embed/api/threads.h"
#include "embed/gtk/gtk.h"
#include "vbxclient/browser/main_message_loop.h"
#include "vbxclient/browser/osr_dragdrop.h"
#include "vbxclient/voxbee/util/log_helper.h"

using embed::RefPtr;

namespace {

constexpr int kRenderDelayMs = 33;  // one frame at 30 frames a second

Display* XDisplay(void* d) { return static_cast<Display*>(d); }

// The window's GL context current for its scope; with keep, it stays current after it (the
// next frame finds it so).
class ScopedGLContext {
 public:
  ScopedGLContext(void* display, Window window, void* context, bool keep)
      : display_(display), context_(context), keep_(keep) {
    TakeGLContext(display_, window, context_);
  }
  ~ScopedGLContext() {
    if (!keep_) ReleaseGLContext(display_, context_);
  }

 private:
  void* display_;
  void* context_;
  bool keep_;
};

bool NumLockOn(GtkWidget* w) {
  return gdk_keymap_get_num_lock_state(gdk_keymap_get_for_display(gtk_widget_get_display(w)));
}

// The click sequence's limits from GTK's settings.
std::unique_ptr<ClickCounter> MakeClickCounter() {
  // These values stand when there are no GTK settings to read.
  int distance = 5, time = 400;
  if (GtkSettings* s = gtk_settings_get_default())
    g_object_get(s, "gtk-double-click-distance", &distance, "gtk-double-click-time", &time, nullptr);
  return std::make_unique<ClickCounter>(distance, double(time));
}

}  // namespace

// When the renderer is the sole GL user, its context can stay current between frames; otherwise
// each scope releases it again.
OsrWindow::OsrWindow(OsrWindowDelegate* delegate, const OsrRendererSettings& settings)
    : delegate_(delegate), renderer_(settings), keep_context_(settings.sole_gl_user), clicks_(MakeClickCounter()) {}

OsrWindow::~OsrWindow() {
  // After OnBeforeClose this finds no widget and returns at once. The visual is freed only here
  // because CreateNativeWindow reuses it for a later widget.
  DestroyNativeWindow();
  if (visual_) XFree(visual_);
}

// True means the caller is on the UI thread and goes on. False means a task will call the same
// method there, so the caller must return at once. The task's RefPtr keeps the window alive until
// it has run, and f is copied into it.
template <typename F>
bool OsrWindow::OnUI(F f) {
  if (embed::CurrentlyOn(embed::ThreadId::kUI)) return true;
  embed::PostTask(embed::ThreadId::kUI, [self = RefPtr<OsrWindow>(this), f] { f(self.get()); });
  return false;
}

// Null before OnAfterCreated and after OnBeforeClose, so callers test the result.
RefPtr<embed::BrowserHost> OsrWindow::Host() const { return browser_ ? browser_->GetHost() : nullptr; }

void OsrWindow::CreateBrowser(GtkWidget* parent, const embed::Rect& rect, RefPtr<embed::Client> handler,
                              const embed::BrowserSettings& settings, const std::string& startup_url,
                              RefPtr<embed::RequestContext> request_context) {
  // The capture by value copies rect, settings and the URL, since the caller's references may be
  // gone when the task runs. The parent is a bare pointer and must still exist then.
  if (!OnUI([=](OsrWindow* w) { w->CreateBrowser(parent, rect, handler, settings, startup_url, request_context); }))
    return;
  // The widget comes first because the browser is created with it as parent, and OnAfterCreated
  // shows the window only if a widget exists.
  CreateNativeWindow(parent, rect);
  embed::WindowInfo info;
  info.windowless = true;
  info.transparent_painting = renderer_.IsTransparent();
  info.parent = widget_;
  info.bounds = rect;
  embed::CreateBrowser(info, handler, startup_url, settings, request_context);
}

void OsrWindow::ShowPopup(GtkWidget* parent, int x, int y, int width, int height) {
  if (!OnUI([=](OsrWindow* w) { w->ShowPopup(parent, x, y, width, height); })) return;
  // A popup's browser must have arrived already: here the widget is made after it, the reverse of
  // CreateBrowser.
  if (!browser_) return;
  CreateNativeWindow(parent, {x, y, width, height});
  // The browser lived without a widget until now, so it is told to ask for its view rectangle
  // again; OnAfterCreated left the showing to this method.
  browser_->GetHost()->WasResized();
  Show();
}

void OsrWindow::Show() {
  if (!OnUI([](OsrWindow* w) { w->Show(); })) return;
  if (!browser_) return;
  if (widget_ && !gtk_widget_get_visible(widget_)) gtk_widget_show(widget_);
  // The flag pairs the WasHidden calls: repeated Show or Hide calls send one change, while the
  // focus event goes out each time.
  if (hidden_) {
    browser_->GetHost()->WasHidden(false);
    hidden_ = false;
  }
  browser_->GetHost()->SendFocusEvent(true);
}

void OsrWindow::Hide() {
  if (!OnUI([](OsrWindow* w) { w->Hide(); })) return;
  if (!browser_) return;
  // Focus is taken away before the browser is told it is hidden. The GTK widget itself is not
  // hidden here.
  browser_->GetHost()->SendFocusEvent(false);
  if (!hidden_) {
    browser_->GetHost()->WasHidden(true);
    hidden_ = true;
  }
}

void OsrWindow::SetBounds(int x, int y, int width, int height) {
  if (!OnUI([=](OsrWindow* w) { w->SetBounds(x, y, width, height); })) return;
  if (!widget_) return;
  // The widget fills its parent; the browser learns the size from the allocation.
  (void)x;
  (void)y;
  // A new allocation arrives in the size-allocate handler, which stores the size in client_rect_
  // and calls WasResized.
  gtk_widget_set_size_request(widget_, width, height);
}

void OsrWindow::SetFocus() {
  if (!OnUI([](OsrWindow* w) { w->SetFocus(); })) return;
  // The resulting focus-in-event is what tells the browser, so no focus event is sent from here.
  if (widget_) gtk_widget_grab_focus(widget_);
}

void OsrWindow::SetDeviceScaleFactor(float factor) {
  if (!OnUI([=](OsrWindow* w) { w->SetDeviceScaleFactor(factor); })) return;
  if (factor == device_scale_factor_) return;
  device_scale_factor_ = factor;
  if (browser_) {
    // The factor changes both answers the browser may ask for: GetScreenInfo reports it, and
    // GetViewRect divides by it, so an 800 pixel wide widget goes from 800 to 400 logical pixels
    // when the factor goes from 1 to 2.
    browser_->GetHost()->NotifyScreenInfoChanged();
    browser_->GetHost()->WasResized();
  }
}

// Builds the widget in a fixed order: the visual before the X window exists, the signal handlers
// before the widget is put into its parent, so that its first allocation already reaches them, and
// the delegate's notice last. Without X11 there is no GL visual, and the widget is still made but
// marked as failed.
void OsrWindow::CreateNativeWindow(GtkWidget* parent, const embed::Rect& rect) {
  GdkDisplay* gdk_display = gdk_display_get_default();
  if (GDK_IS_X11_DISPLAY(gdk_display)) {
    display_ = gdk_x11_display_get_xdisplay(gdk_display);
    // GLX_RGBA and GLX_DOUBLEBUFFER are flags without a value; the sizes that follow come in pairs
    // and are minimums. None ends the list.
    int attrs[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8,
                   GLX_DEPTH_SIZE, 16, None};
    if (!visual_) visual_ = glXChooseVisual(XDisplay(display_), DefaultScreen(XDisplay(display_)), attrs);
  }
  widget_ = gtk_drawing_area_new();
  // This reference keeps the pointer valid even if the parent destroys the widget first;
  // DestroyNativeWindow gives it up.
  g_object_ref(widget_);
  if (visual_) {
    // The X window must have the visual the GL context is made from, or GLX refuses to make the
    // context current on it. A visual can only be chosen before the widget is realized.
    GdkVisual* v = gdk_x11_screen_lookup_visual(gdk_display_get_default_screen(gdk_display),
                                                static_cast<XVisualInfo*>(visual_)->visualid);
    if (v) gtk_widget_set_visual(widget_, v);
  } else {
    // Nothing is closed yet: the first EnableGL call sees the flag and closes the browser.
    gl_failed_ = true;
  }
  // GL draws the whole window: GTK neither buffers nor clears it.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_widget_set_double_buffered(widget_, FALSE);
  G_GNUC_END_IGNORE_DEPRECATIONS
  gtk_widget_set_app_paintable(widget_, TRUE);
  // A drawing area takes no focus by default, and without focus it would get no key events.
  gtk_widget_set_can_focus(widget_, TRUE);
  // GDK delivers only the events selected here. Both scroll masks are set because OnScroll reads
  // stepped and smooth scrolling.
  gtk_widget_add_events(widget_, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                     GDK_LEAVE_NOTIFY_MASK | GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK |
                                     GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK | GDK_FOCUS_CHANGE_MASK);
  // Gives GetViewRect a size before GTK's first allocation replaces it.
  client_rect_ = {0, 0, rect.width, rect.height};

  // The handlers receive this as a bare pointer without a reference, so they must be disconnected
  // before the object goes; DestroyNativeWindow finds them by the same pointer. Those returning
  // TRUE end GTK's handling of the event, those returning FALSE let it go on.
  auto* self = this;
  g_signal_connect(widget_, "button-press-event", reinterpret_cast<GCallback>(+[](GtkWidget*, GdkEventButton* e, gpointer d) -> gboolean {
                     static_cast<OsrWindow*>(d)->OnButton(e);
                     return TRUE;
                   }), self);
  g_signal_connect(widget_, "button-release-event", reinterpret_cast<GCallback>(+[](GtkWidget*, GdkEventButton* e, gpointer d) -> gboolean {
                     static_cast<OsrWindow*>(d)->OnButton(e);
                     return TRUE;
                   }), self);
  g_signal_connect(widget_, "motion-notify-event", reinterpret_cast<GCallback>(+[](GtkWidget*, GdkEventMotion* e, gpointer d) -> gboolean {
                     static_cast<OsrWindow*>(d)->OnMotion(e);
                     return TRUE;
                   }), self);
  g_signal_connect(widget_, "leave-notify-event", reinterpret_cast<GCallback>(+[](GtkWidget*, GdkEventCrossing* e, gpointer d) -> gboolean {
                     static_cast<OsrWindow*>(d)->OnLeave(e);
                     return FALSE;
                   }), self);
  g_signal_connect(widget_, "scroll-event", reinterpret_cast<GCallback>(+[](GtkWidget*, GdkEventScroll* e, gpointer d) -> gboolean {
                     static_cast<OsrWindow*>(d)->OnScroll(e);
                     return TRUE;
                   }), self);
  // OnKey serves both signals and tells them apart by the event's type.
  for (const char* key_signal : {"key-press-event", "key-release-event"})
    g_signal_connect(widget_, key_signal, reinterpret_cast<GCallback>(+[](GtkWidget*, GdkEventKey* e, gpointer d) -> gboolean {
                       static_cast<OsrWindow*>(d)->OnKey(e);
                       return TRUE;
                     }), self);
  g_signal_connect(widget_, "focus-in-event", reinterpret_cast<GCallback>(+[](GtkWidget*, GdkEvent*, gpointer d) -> gboolean {
                     if (auto host = static_cast<OsrWindow*>(d)->Host()) host->SendFocusEvent(true);
                     return FALSE;
                   }), self);
  g_signal_connect(widget_, "focus-out-event", reinterpret_cast<GCallback>(+[](GtkWidget*, GdkEvent*, gpointer d) -> gboolean {
                     if (auto host = static_cast<OsrWindow*>(d)->Host()) host->SendFocusEvent(false);
                     return FALSE;
                   }), self);
  g_signal_connect(widget_, "grab-broken-event", reinterpret_cast<GCallback>(+[](GtkWidget*, GdkEvent*, gpointer d) -> gboolean {
                     auto* w = static_cast<OsrWindow*>(d);
                     // A press that began a rotation was not sent to the browser, so it has no
                     // capture to lose.
                     if (!w->mouse_rotation_)
                       if (auto host = w->Host()) host->SendCaptureLostEvent();
                     return FALSE;
                   }), self);
  g_signal_connect(widget_, "size-allocate", reinterpret_cast<GCallback>(+[](GtkWidget*, GdkRectangle* a, gpointer d) {
                     auto* w = static_cast<OsrWindow*>(d);
                     // The allocation's position is relative to the parent's window and is
                     // dropped: the view starts at 0, 0.
                     w->client_rect_ = {0, 0, a->width, a->height};
                     if (auto host = w->Host()) host->WasResized();
                   }), self);
  // A context kept current must not outlive the X window it is current on.
  g_signal_connect(widget_, "unrealize", reinterpret_cast<GCallback>(+[](GtkWidget*, gpointer d) {
                     // This serves a widget unrealized from outside, as when its parent goes. In
                     // DestroyNativeWindow the handler is already disconnected and DisableGL has
                     // released the context.
                     auto* w = static_cast<OsrWindow*>(d);
                     ReleaseGLContext(w->display_, w->context_);
                   }), self);
  g_signal_connect(widget_, "draw", reinterpret_cast<GCallback>(+[](GtkWidget*, cairo_t* cr, gpointer d) -> gboolean {
                     static_cast<OsrWindow*>(d)->OnDraw(cr);
                     return TRUE;
                   }), self);

  if (parent) {
    gtk_container_add(GTK_CONTAINER(parent), widget_);
    gtk_widget_show(widget_);
    // Realizing at once makes the GdkWindow exist now, and ensuring it is native gives it an X
    // window of its own, whose id the GL code asks for.
    gtk_widget_realize(widget_);
    if (GdkWindow* w = gtk_widget_get_window(widget_)) gdk_window_ensure_native(w);
  }
  ConnectDragAndDrop();

  // Copies for the closure below, so that it does not reach into this object from the other
  // thread. It holds no reference to either, so the delegate must still exist when the task runs.
  GtkWidget* created = widget_;
  OsrWindowDelegate* delegate = delegate_;
  MainMessageLoop* loop = MainMessageLoop::Get();
  // The delegate is called on the main loop's thread; with no loop, or already on that thread, it
  // is called directly before this method returns.
  if (loop && !loop->RunsTasksOnCurrentThread())
    loop->PostClosure([delegate, created] { delegate->OnOsrNativeWindowCreated(created); });
  else
    delegate->OnOsrNativeWindowCreated(created);
}

// May be called again without effect. GL goes first, while the X window still exists; then the
// handlers are disconnected, so that signals emitted by the destruction do not come back into this
// object; the widget's own reference goes last.
void OsrWindow::DestroyNativeWindow() {
  if (!widget_) return;
  if (drag_over_) {
    g_object_unref(drag_over_);
    drag_over_ = nullptr;
  }
  if (fetching_) {
    g_object_unref(fetching_);
    fetching_ = nullptr;
  }
  if (outgoing_) g_object_unref(std::exchange(outgoing_, nullptr));
  outgoing_data_ = nullptr;
  // The file is given up at once here, while a drag that ends normally hands it to
  // KeepDroppedFile.
  outgoing_file_.reset();
  DisableGL();
  g_signal_handlers_disconnect_by_data(widget_, this);
  gtk_widget_destroy(widget_);
  g_object_unref(widget_);
  widget_ = nullptr;
}

// Creates the context on first use, from Render or OnPaint, and returns true at once when it
// exists. A widget without a GdkWindow counts as a failure like a missing visual, and once
// gl_failed_ is set each later call fails too, so callers must have a realized widget.
bool OsrWindow::EnableGL() {
  if (context_) return true;
  GdkWindow* w = widget_ ? gtk_widget_get_window(widget_) : nullptr;
  if (!gl_failed_ && w && visual_) {
    // The null argument means no objects are shared with another context; True asks for direct
    // rendering.
    context_ = glXCreateContext(XDisplay(display_), static_cast<XVisualInfo*>(visual_), nullptr, True);
    if (!context_) gl_failed_ = true;
  } else {
    gl_failed_ = true;
  }
  if (gl_failed_) {
    // Without a GL visual or context the window cannot show anything: its browser goes.
    VBX_LOG("Check failed: the off-screen window has no GL context. ");
    if (browser_) browser_->GetHost()->CloseBrowser(true);
    return false;
  }
  // Initialize needs a current context. Callers open a scope of their own afterwards, so this one
  // may release it again.
  ScopedGLContext scoped(display_, gdk_x11_window_get_xid(w), context_, keep_context_);
  renderer_.Initialize();
  return true;
}

void OsrWindow::DisableGL() {
  if (!context_) return;
  if (GdkWindow* w = widget_ ? gtk_widget_get_window(widget_) : nullptr) {
    // The renderer's GL objects can be deleted only with their context current; keep is false
    // because the context is about to be destroyed.
    ScopedGLContext scoped(display_, gdk_x11_window_get_xid(w), context_, false);
    renderer_.Cleanup();
  }
  // GLX puts off destroying a context that is still current, so it is released first. This also
  // covers a kept context when no window was left for the scope above.
  ReleaseGLContext(display_, context_);
  glXDestroyContext(XDisplay(display_), GLXContext(context_));
  context_ = nullptr;
}

// Collects requests: however many come before the task runs, one Render follows, about 33 ms after
// the first. The task's reference keeps the object alive until then.
void OsrWindow::Invalidate() {
  if (render_task_pending_) return;
  render_task_pending_ = true;
  embed::PostDelayedTask(embed::ThreadId::kUI, [self = RefPtr<OsrWindow>(this)] { self->Render(); }, kRenderDelayMs);
}

void OsrWindow::Render() {
  // Cleared before drawing and before the early return, so that a later Invalidate can always
  // queue a new task.
  render_task_pending_ = false;
  // The widget may have been destroyed while the task was waiting.
  if (!widget_ || !EnableGL()) return;
  ScopedGLContext scoped(display_, gdk_x11_window_get_xid(gtk_widget_get_window(widget_)), context_,
                         keep_context_);
  renderer_.Show(client_rect_.width, client_rect_.height);
}

void OsrWindow::OnAfterCreated(RefPtr<embed::Browser> browser) {
  browser_ = browser;
  // Drags of the page start in the browser's own GTK view, not in widget_, so their signals are
  // followed there.
  view_ = GTK_WIDGET(embed::gtk::GetWebView(browser));
  if (view_) {
    g_signal_connect(view_, "drag-begin", reinterpret_cast<GCallback>(+[](GtkWidget*, GdkDragContext* c, gpointer d) {
                       auto* self = static_cast<OsrWindow*>(d);
                       // One reference is held at a time. OnDragDataReceived needs this context to
                       // cancel the view's drag.
                       if (self->view_drag_) g_object_unref(self->view_drag_);
                       self->view_drag_ = GDK_DRAG_CONTEXT(g_object_ref(c));
                     }), this);
    // GDK keeps the last accepted action of a cancelled drag: the page hears none.
    g_signal_connect(view_, "drag-failed",
                     reinterpret_cast<GCallback>(+[](GtkWidget*, GdkDragContext*, GtkDragResult, gpointer d) -> gboolean {
                       auto* self = static_cast<OsrWindow*>(d);
                       // GTK emits drag-failed before drag-end, so OnOwnDragEnd then reports no
                       // operation. With outgoing_ set, the view's drag was cancelled in favour of
                       // this window's own, which still uses the value.
                       if (!self->outgoing_) self->current_drag_op_ = embed::kDragOperationNone;
                       return FALSE;
                     }), this);
    g_signal_connect(view_, "drag-end", reinterpret_cast<GCallback>(+[](GtkWidget*, GdkDragContext*, gpointer d) {
                       static_cast<OsrWindow*>(d)->OnOwnDragEnd();
                     }), this);
  }
  // Posted so that Show runs after this callback has returned. A popup has no widget yet and is
  // shown by ShowPopup.
  if (widget_) embed::PostTask(embed::ThreadId::kUI, [self = RefPtr<OsrWindow>(this)] { self->Show(); });
}

void OsrWindow::OnBeforeClose(RefPtr<embed::Browser> browser) {
  // The handler lets go of this delegate first; a client of another type gives null and is passed
  // over.
  if (auto* handler = dynamic_cast<ClientHandlerOsr*>(browser->GetHost()->GetClient().get()))
    handler->DetachOsrDelegate();
  if (view_) g_signal_handlers_disconnect_by_data(view_, this);
  view_ = nullptr;
  if (view_drag_) g_object_unref(std::exchange(view_drag_, nullptr));
  // Cleared before the widget is destroyed, so that any handler still running during the teardown
  // finds no host.
  browser_ = nullptr;
  DestroyNativeWindow();
}

bool OsrWindow::GetViewRect(RefPtr<embed::Browser>, embed::Rect& rect) {
  // The browser works in logical pixels: a client area 801 wide at factor 2 is reported as 400.
  rect = {0, 0, ToLogicalPixels(client_rect_.width, device_scale_factor_),
          ToLogicalPixels(client_rect_.height, device_scale_factor_)};
  return true;
}

bool OsrWindow::GetScreenPoint(RefPtr<embed::Browser>, int view_x, int view_y, int& screen_x, int& screen_y) {
  GdkWindow* w = widget_ ? gtk_widget_get_window(widget_) : nullptr;
  if (!w) return false;
  int ox = 0, oy = 0;
  gdk_window_get_origin(w, &ox, &oy);
  // Only the offset inside the view is scaled, the origin is already in screen pixels: origin 100
  // and view_x 10 at factor 1.5 give 115.
  screen_x = ox + ToDevicePixels(view_x, device_scale_factor_);
  screen_y = oy + ToDevicePixels(view_y, device_scale_factor_);
  return true;
}

bool OsrWindow::GetScreenInfo(RefPtr<embed::Browser> browser, embed::ScreenInfo& info) {
  if (!widget_ || !gtk_widget_get_window(widget_)) return false;
  embed::Rect view;
  GetViewRect(browser, view);
  info.device_scale_factor = device_scale_factor_;
  // The page is told that its screen is exactly the view, starting at 0, 0, so what it places on
  // the screen is measured against the view.
  info.rect = info.available_rect = view;
  return true;
}

void OsrWindow::OnPopupShow(RefPtr<embed::Browser> browser, bool show) {
  if (!show) {
    // The rectangles go before the repaint is requested: OnPaint then finds an empty popup and
    // draws the view alone over the place it covered.
    renderer_.ClearPopupRects();
    browser->GetHost()->InvalidateElement(embed::PaintElementType::kView);
  }
  renderer_.OnPopupShow(show);
}

void OsrWindow::OnPopupSize(RefPtr<embed::Browser>, const embed::Rect& rect) {
  // The renderer keeps the popup in device pixels, the unit of the pointer positions that
  // IsOverPopupWidget compares with it.
  renderer_.OnPopupSize(ToDevicePixels(rect, device_scale_factor_));
}

void OsrWindow::OnPaint(RefPtr<embed::Browser> browser, embed::PaintElementType type,
                        const std::vector<embed::Rect>& dirty, const void* buffer, int width, int height) {
  // The nested call made by InvalidateElement below: the outer call has made the context current
  // and will present, so here the frame is only uploaded.
  if (painting_popup_) {
    renderer_.OnPaint(type, dirty, buffer, width, height);
    return;
  }
  if (!widget_ || !EnableGL()) return;
  ScopedGLContext scoped(display_, gdk_x11_window_get_xid(gtk_widget_get_window(widget_)), context_,
                         keep_context_);
  renderer_.OnPaint(type, dirty, buffer, width, height);
  // A new view frame can cover the popup's pixels in the texture, so an open popup has to be
  // painted again after it.
  if (type == embed::PaintElementType::kView && !renderer_.popup_rect().IsEmpty()) {
    // The popup's frame comes inside this call and reaches the same present.
    painting_popup_ = true;
    browser->GetHost()->InvalidateElement(embed::PaintElementType::kPopup);
    painting_popup_ = false;
  }
  // One present for view and popup together, so the view is not shown for a moment without its
  // popup.
  renderer_.Show(client_rect_.width, client_rect_.height);
}

void OsrWindow::OnCursorChange(RefPtr<embed::Browser>, void* cursor) {
  if (GdkWindow* w = widget_ ? gtk_widget_get_window(widget_) : nullptr) gdk_window_set_cursor(w, static_cast<GdkCursor*>(cursor));
}

// Keeps the page's latest answer. The drop target methods return it, and OnOwnDragEnd reports it
// when the drag is over.
void OsrWindow::UpdateDragCursor(RefPtr<embed::Browser>, unsigned operation) { current_drag_op_ = operation; }

// ---- the widget's events

void OsrWindow::OnDraw(cairo_t* cr) {
  if (browser_) {
    // Nothing is drawn with cairo once there is a browser: the requested frame reaches the window
    // through OnPaint.
    browser_->GetHost()->InvalidateElement(embed::PaintElementType::kView);
    return;
  }
  // Before the first frame: the background colour.
  const uint32_t bg = renderer_.GetBackgroundColor();
  // The colour has red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7; the top byte is
  // ignored. 0xFF8000 gives 1.0, about 0.5 and 0.
  cairo_set_source_rgb(cr, ((bg >> 16) & 0xFF) / 255.0, ((bg >> 8) & 0xFF) / 255.0, (bg & 0xFF) / 255.0);
  cairo_paint(cr);
}

bool OsrWindow::IsOverPopupWidget(int x, int y) const {
  const embed::Rect& r = renderer_.popup_rect();
  // The right and bottom edges are outside: x 10 with width 20 covers 10 to 29. An empty rectangle
  // contains no point.
  return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
}

// The popup may be shown elsewhere than the browser believes it to be. Reported at -20 and shown
// at 0, the offset is -20, and a pointer at 5 becomes -15, the same column of the popup in the
// browser's terms.
int OsrWindow::PopupXOffset() const { return renderer_.original_popup_rect().x - renderer_.popup_rect().x; }
int OsrWindow::PopupYOffset() const { return renderer_.original_popup_rect().y - renderer_.popup_rect().y; }

void OsrWindow::ApplyPopupOffset(int& x, int& y) const {
  if (IsOverPopupWidget(x, y)) {
    x += PopupXOffset();
    y += PopupYOffset();
  }
}

embed::MouseEvent OsrWindow::Event(int x, int y, unsigned gdk_state, bool with_popup_offset) const {
  // The offset is added before scaling because the popup rectangles are in device pixels. OnLeave
  // passes false, as its position is no longer over the popup.
  if (with_popup_offset) ApplyPopupOffset(x, y);
  embed::MouseEvent e{x, y, GetMouseEventFlags(gdk_state, NumLockOn(widget_))};
  return ToLogicalPixels(e, device_scale_factor_);
}

void OsrWindow::OnButton(GdkEventButton* e) {
  // GTK's own double and triple presses repeat a press already seen: the sequence is counted here.
  if (e->type == GDK_2BUTTON_PRESS || e->type == GDK_3BUTTON_PRESS) return;
  const int x = int(e->x), y = int(e->y);
  // Numbers other than 2 and 3 are all sent as the left button.
  const embed::MouseButton button = e->button == 3   ? embed::MouseButton::kRight
                                    : e->button == 2 ? embed::MouseButton::kMiddle
                                                     : embed::MouseButton::kLeft;
  auto host = Host();
  if (e->type == GDK_BUTTON_PRESS) {
    gtk_widget_grab_focus(widget_);
    // A press with Shift starts turning the picture. Neither the browser nor the click counter
    // sees it, and the matching release is swallowed below.
    if (e->state & GDK_SHIFT_MASK) {
      // Both positions start equal, so that the first motion turns by the distance from this
      // press.
      last_mouse_x_ = current_mouse_x_ = x;
      last_mouse_y_ = current_mouse_y_ = y;
      mouse_rotation_ = true;
      return;
    }
    // Counted before the host is tested, so the sequence is kept even while there is no browser.
    const int count = clicks_->OnPress(button, x, y, double(e->time));
    // GTK queues its double or triple press right behind the press, and the view drops a press
    // such an event follows: it is taken off the queue here (counted already).
    if (GdkEvent* next = gdk_event_peek()) {
      // Peeking returns a copy, which is freed below; gdk_event_get removes the queued event and
      // returns another copy, freed at once.
      if (next->type == GDK_2BUTTON_PRESS || next->type == GDK_3BUTTON_PRESS) gdk_event_free(gdk_event_get());
      gdk_event_free(next);
    }
    if (!host) return;
    // Remembered for the release, which must know where the press went.
    last_mouse_down_on_view_ = !IsOverPopupWidget(x, y);
    host->SendMouseClickEvent(Event(x, y, e->state, true), button, false, count);
    return;
  }
  if (mouse_rotation_) {
    mouse_rotation_ = false;
    // The release of any button ends the rotation and sets the picture straight. The browser sends
    // no frame for this, so Invalidate presents the last one again.
    renderer_.SetSpin(0, 0);
    Invalidate();
    return;
  }
  if (!host) return;
  // A press on the view ending over a moved popup reaches neither.
  if (last_mouse_down_on_view_ && IsOverPopupWidget(x, y) && (PopupXOffset() || PopupYOffset())) return;
  // Sends the count of the press it belongs to, or 0 when a move has ended the sequence in
  // between: a drag of 20 pixels with a limit of 5 releases with 0.
  host->SendMouseClickEvent(Event(x, y, e->state, true), button, true, clicks_->count());
}

void OsrWindow::OnMotion(GdkEventMotion* e) {
  const int x = int(e->x), y = int(e->y);
  // Runs during a rotation as well, so turning the picture also ends an old click sequence.
  clicks_->OnMove(x, y, double(e->time));
  if (mouse_rotation_) {
    current_mouse_x_ = x;
    current_mouse_y_ = y;
    // The spin grows by the step since the previous motion, not since the press: positions 10, 15
    // and 18 add 5 and then 3.
    renderer_.IncrementSpin(float(current_mouse_x_ - last_mouse_x_), float(current_mouse_y_ - last_mouse_y_));
    last_mouse_x_ = current_mouse_x_;
    last_mouse_y_ = current_mouse_y_;
    // Motions come faster than frames are wanted; Invalidate joins them into one present.
    Invalidate();
    return;
  }
  if (auto host = Host()) host->SendMouseMoveEvent(Event(x, y, e->state, true), false);
}

void OsrWindow::OnLeave(GdkEventCrossing* e) {
  // Leaving far enough from the first press, or late enough after the last, ends the sequence, so
  // a press after coming back counts as 1.
  clicks_->OnMove(int(e->x), int(e->y), double(e->time));
  if (auto host = Host()) host->SendMouseMoveEvent(Event(int(e->x), int(e->y), e->state, false), true);
}

void OsrWindow::OnScroll(GdkEventScroll* e) {
  auto host = Host();
  if (!host) return;
  int delta = 0;
  switch (e->direction) {
    case GDK_SCROLL_UP: delta = 120; break;
    case GDK_SCROLL_DOWN: delta = -120; break;
    // GDK's smooth delta is positive downwards, the browser's wheel delta upwards: 0.5 gives -60.
    // Steps too small to reach 1 are cut to 0 and dropped below.
    case GDK_SCROLL_SMOOTH: delta = int(-e->delta_y * 120); break;
    // Sideways steps are not passed on; horizontal scrolling comes from Shift with the vertical
    // wheel.
    default: return;
  }
  if (delta == 0) return;
  const bool shift = e->state & GDK_SHIFT_MASK;
  host->SendMouseWheelEvent(Event(int(e->x), int(e->y), e->state, true), shift ? delta : 0, shift ? 0 : delta);
}

void OsrWindow::OnKey(GdkEventKey* e) {
  auto host = Host();
  if (!host) return;
  embed::KeyEvent k;
  k.windows_key_code = embed::gtk::VirtualKeyCode(e->keyval);
  k.native_key_code = e->hardware_keycode;
  k.is_system_key = (e->state & GDK_MOD1_MASK) != 0;
  // A press goes out as a raw key down, without its text; the text follows as a separate event.
  k.type = e->type == GDK_KEY_RELEASE ? embed::KeyEventType::kKeyUp : embed::KeyEventType::kRawKeyDown;
  k.modifiers = GetKeyEventFlags(e->keyval, e->state, NumLockOn(widget_));
  host->SendKeyEvent(k);
  // The character of a press, as its own event.
  const gunichar c = gdk_keyval_to_unicode(e->keyval);
  // Pressing "a" sends the key and then a character event with 97. Shift alone has no character
  // and sends one event, as does every release.
  if (e->type == GDK_KEY_PRESS && c) {
    // The same structure is sent again, so modifiers and hardware code stay those of the key; only
    // the type and the code change.
    k.type = embed::KeyEventType::kChar;
    k.windows_key_code = int(c);
    host->SendKeyEvent(k);
  }
}

// ---- drag and drop

unsigned OsrWindow::OnDropTargetEnter(RefPtr<embed::DragData> data, embed::MouseEvent event, unsigned allowed) {
  if (auto host = Host()) {
    event = ToLogicalPixels(event, device_scale_factor_);
    host->DragTargetDragEnter(data, event, allowed);
    // An over event follows the enter at once, to let the page answer for this point before the
    // operation is returned. Without a host the last known operation is returned.
    host->DragTargetDragOver(event, allowed);
  }
  return current_drag_op_;
}

unsigned OsrWindow::OnDropTargetOver(embed::MouseEvent event, unsigned allowed) {
  if (auto host = Host()) host->DragTargetDragOver(ToLogicalPixels(event, device_scale_factor_), allowed);
  return current_drag_op_;
}

void OsrWindow::OnDropTargetLeave() {
  if (auto host = Host()) host->DragTargetDragLeave();
}

unsigned OsrWindow::OnDropTargetDrop(embed::MouseEvent event, unsigned allowed) {
  if (auto host = Host()) {
    event = ToLogicalPixels(event, device_scale_factor_);
    // The page hears the final position before the drop, which may lie elsewhere than the last
    // motion.
    host->DragTargetDragOver(event, allowed);
    host->DragTargetDrop(event);
  }
  return current_drag_op_;
}

// A drag of the page's own: its data as the drop of the view's targets gave it. One that
// carries a virtual file is run from this window, which offers the file.
bool OsrWindow::StartDragging(RefPtr<embed::Browser>, RefPtr<embed::DragData> data, unsigned allowed, int, int) {
  if (!widget_) return false;
  // An answer left from an earlier drag must not count for this one.
  current_drag_op_ = embed::kDragOperationNone;
  current_drag_data_ = data ? data->Clone() : nullptr;
  // The copy serves drag-motion, which hands it to the page when its own drag comes over the
  // window. It goes without the file's contents; the original still has them for
  // BeginOutgoingDrag.
  if (current_drag_data_) current_drag_data_->ResetFileContents();
  // Data without file contents leaves the view's own drag in charge and returns true. False makes
  // OnDragDataReceived cancel that drag.
  if (data && data->GetFileContents(nullptr) > 0 && !BeginOutgoingDrag(data, allowed)) {
    current_drag_data_ = nullptr;
    return false;
  }
  return true;
}

bool OsrWindow::BeginOutgoingDrag(const RefPtr<embed::DragData>& data, unsigned allowed) {
  if (outgoing_) return false;  // one drag at a time
  // Called with null the method returns only the size; the second call fills a buffer of that
  // size.
  const size_t size = data->GetFileContents(nullptr);
  auto bytes = embed::MakeRef<BytesWriteHandler>(size);
  data->GetFileContents(bytes.get());
  // The file is made before the target list, which is computed from it.
  outgoing_file_ = DragFile::Create(
      data->GetFileName(), std::string(static_cast<const char*>(bytes->GetData()), size_t(bytes->GetDataSize())));
  if (!outgoing_file_) return false;
  GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
  for (const std::string& t : OutgoingDragTargets(*data, outgoing_file_.get()))
    gtk_target_list_add(targets, gdk_atom_intern(t.c_str(), FALSE), 0, 0);
  // The drag starts from the event being handled, if there is one. It is a copy to be freed; the
  // two -1 let GTK take the position from it, and 1 is the left button.
  GdkEvent* event = gtk_get_current_event();
  GdkDragContext* context = gtk_drag_begin_with_coordinates(
      widget_, targets, GdkDragAction(DragOperationsToGdkActions(allowed)), 1, event, -1, -1);
  if (event) gdk_event_free(event);
  gtk_target_list_unref(targets);
  if (!context) {
    // outgoing_ is still null here, so a failed start leaves nothing to undo but the file.
    outgoing_file_.reset();
    return false;
  }
  // Held until drag-end: the handlers compare their context with this pointer, so it must not be
  // reused by a new object meanwhile.
  outgoing_ = GDK_DRAG_CONTEXT(g_object_ref(context));
  outgoing_failed_ = false;
  outgoing_data_ = data->Clone();
  // The file's bytes live in outgoing_file_ from here on.
  outgoing_data_->ResetFileContents();
  // XDS: a target that saves the file itself finds its name on the source window.
  const std::string& name = outgoing_file_->name();
  gdk_property_change(gdk_drag_context_get_source_window(context), gdk_atom_intern_static_string(kXdsTarget),
                      gdk_atom_intern_static_string("text/plain"), 8, GDK_PROP_MODE_REPLACE,
                      reinterpret_cast<const guchar*>(name.data()), gint(name.size()));
  return true;
}

void OsrWindow::OnOutgoingDragDataGet(GdkDragContext* context, GtkSelectionData* selection) {
  // The signal is answered only for the drag this window is running.
  if (context != outgoing_ || !outgoing_data_) return;
  GdkAtom target = gtk_selection_data_get_target(selection);
  gchar* name = gdk_atom_name(target);
  std::string bytes;
  if (g_strcmp0(name, kXdsTarget) == 0) {
    // The target wrote the address it wants the file at into the property: "S" once saved,
    // "E" when it could not be.
    GdkAtom type;
    gint format = 0, length = 0;
    guchar* uri = nullptr;
    bool saved = false;
    if (gdk_property_get(gdk_drag_context_get_source_window(context), gdk_atom_intern_static_string(kXdsTarget),
                         gdk_atom_intern_static_string("text/plain"), 0, 4096, FALSE, &type, &format, &length, &uri) &&
        uri)
      saved = outgoing_file_ && outgoing_file_->SaveTo(std::string(reinterpret_cast<char*>(uri), size_t(length)));
    g_free(uri);
    bytes.assign(1, saved ? 'S' : 'E');
  } else if (!OutgoingDragEntry(*outgoing_data_, outgoing_file_.get(), name ? name : "", bytes)) {
    g_free(name);
    return;
  }
  g_free(name);
  // GTK copies the bytes, so the local string may go.
  gtk_selection_data_set(selection, target, 8, reinterpret_cast<const guchar*>(bytes.data()), gint(bytes.size()));
}

// The drag this window ran has ended: the browser hears the operation (none for a failed
// drag), the file stays a while for a target still reading it.
void OsrWindow::OnOutgoingDragEnd(GdkDragContext* context) {
  if (context != outgoing_) return;
  // Read before the reference is dropped. The failed flag decides first, because the context may
  // still name an action accepted earlier in the drag.
  const unsigned op = outgoing_failed_ ? embed::kDragOperationNone
                                       : GdkActionsToDragOperations(gdk_drag_context_get_selected_action(context));
  g_object_unref(std::exchange(outgoing_, nullptr));
  outgoing_data_ = nullptr;
  // Ownership of the file moves on, which also leaves this window ready for its next drag.
  KeepDroppedFile(std::move(outgoing_file_));
  TellDragEnded(op);
}

void OsrWindow::ConnectDragAndDrop() {
  // The targets the drop reads; no defaults: the view answers the drag itself.
  std::vector<GtkTargetEntry> targets;
  for (const char* t : kDropTargets) targets.push_back({const_cast<gchar*>(t), 0, 0});
  // GTK copies the entries, so the vector need not outlive the call.
  gtk_drag_dest_set(widget_, GtkDestDefaults(0), targets.data(), gint(targets.size()),
                    GdkDragAction(GDK_ACTION_COPY | GDK_ACTION_MOVE | GDK_ACTION_LINK));
  g_signal_connect(widget_, "drag-motion",
                   reinterpret_cast<GCallback>(+[](GtkWidget* w, GdkDragContext* c, gint x, gint y, guint, gpointer d) -> gboolean {
                     auto* self = static_cast<OsrWindow*>(d);
                     const unsigned allowed = GdkActionsToDragOperations(gdk_drag_context_get_actions(c));
                     embed::MouseEvent e{x, y, GetMouseEventFlags(0, NumLockOn(w))};
                     // GTK has no signal for entering, so the first motion with an unknown context
                     // stands for it; later ones with the same context are plain moves.
                     if (self->drag_over_ != c) {
                       if (self->drag_over_) g_object_unref(self->drag_over_);
                       self->drag_over_ = GDK_DRAG_CONTEXT(g_object_ref(c));
                       // The page's own drag carries the data its start reported.
                       RefPtr<embed::DragData> data = embed::DragData::Create();
                       GtkWidget* source = gtk_drag_get_source_widget(c);
                       // A drag from another program has no source widget here. Own ones come from
                       // the browser's view or, when this window runs them, from this widget.
                       const bool own = (self->view_ && source == self->view_) || source == w;
                       if (own && self->current_drag_data_) data = self->current_drag_data_->Clone();
                       // The view's drag was not reported through StartDragging yet, so its data
                       // is requested from GTK once; fetching_ stops further motions from asking
                       // again.
                       if (own && !self->current_drag_data_ && !self->fetching_) self->FetchOwnDragData(c, x, y);
                       data->SetNative(c);
                       self->OnDropTargetEnter(data, e, allowed);
                     } else {
                       self->OnDropTargetOver(e, allowed);
                     }
                     return TRUE;
                   }),
                   this);
  g_signal_connect(widget_, "drag-data-get",
                   reinterpret_cast<GCallback>(+[](GtkWidget*, GdkDragContext* c, GtkSelectionData* data, guint, guint,
                                                   gpointer d) { static_cast<OsrWindow*>(d)->OnOutgoingDragDataGet(c, data); }),
                   this);
  g_signal_connect(widget_, "drag-failed",
                   reinterpret_cast<GCallback>(+[](GtkWidget*, GdkDragContext* c, GtkDragResult, gpointer d) -> gboolean {
                     auto* self = static_cast<OsrWindow*>(d);
                     // Noted here for OnOutgoingDragEnd, since drag-end comes after it and does
                     // not say how the drag ended.
                     if (c == self->outgoing_) self->outgoing_failed_ = true;
                     return FALSE;
                   }),
                   this);
  g_signal_connect(widget_, "drag-end", reinterpret_cast<GCallback>(+[](GtkWidget*, GdkDragContext* c, gpointer d) {
                     static_cast<OsrWindow*>(d)->OnOutgoingDragEnd(c);
                   }),
                   this);
  g_signal_connect(widget_, "drag-data-received",
                   reinterpret_cast<GCallback>(+[](GtkWidget*, GdkDragContext* c, gint, gint, GtkSelectionData* data,
                                                   guint, guint, gpointer d) {
                     static_cast<OsrWindow*>(d)->OnDragDataReceived(c, data);
                   }),
                   this);
  g_signal_connect(widget_, "drag-leave", reinterpret_cast<GCallback>(+[](GtkWidget*, GdkDragContext* c, guint, gpointer d) {
                     auto* self = static_cast<OsrWindow*>(d);
                     if (self->drag_over_ != c) return;
                     self->OnDropTargetLeave();
                     // Letting go of the context makes the next motion count as an entry again.
                     g_object_unref(self->drag_over_);
                     self->drag_over_ = nullptr;
                   }),
                   this);
  g_signal_connect(widget_, "drag-drop",
                   reinterpret_cast<GCallback>(+[](GtkWidget* w, GdkDragContext* c, gint x, gint y, guint, gpointer d) -> gboolean {
                     auto* self = static_cast<OsrWindow*>(d);
                     embed::MouseEvent e{x, y, GetMouseEventFlags(0, NumLockOn(w))};
                     self->OnDropTargetDrop(e, GdkActionsToDragOperations(gdk_drag_context_get_actions(c)));
                     if (self->drag_over_) g_object_unref(self->drag_over_);
                     self->drag_over_ = nullptr;
                     return TRUE;
                   }),
                   this);
}

// Asks the source for each offered target that the drop can read and collects the replies in
// OnDragDataReceived, which starts the drag after the last one. The context is referenced until
// then, and the pointer's position is kept for the start.
void OsrWindow::FetchOwnDragData(GdkDragContext* context, int x, int y) {
  fetched_ = embed::DragData::Create();
  fetching_ = GDK_DRAG_CONTEXT(g_object_ref(context));
  fetch_x_ = x;
  fetch_y_ = y;
  fetch_left_ = 0;
  std::vector<GdkAtom> wanted;
  for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next) {
    gchar* name = gdk_atom_name(GDK_POINTER_TO_ATOM(t->data));
    for (const char* target : kDropTargets)
      if (g_strcmp0(name, target) == 0) wanted.push_back(GDK_POINTER_TO_ATOM(t->data));
    g_free(name);
  }
  // Set before the first request, because a reply may arrive while the loop below is still asking.
  fetch_left_ = int(wanted.size());
  if (wanted.empty()) {
    // With nothing to wait for, null data stands for a finished fetch and goes straight to the
    // start of the drag.
    OnDragDataReceived(context, nullptr);
    return;
  }
  for (GdkAtom target : wanted) gtk_drag_get_data(widget_, context, target, GDK_CURRENT_TIME);
}

void OsrWindow::OnDragDataReceived(GdkDragContext* context, GtkSelectionData* data) {
  // Data for another context, or arriving after the fetch has finished, is ignored.
  if (!fetching_ || context != fetching_) return;
  // A negative length means the source refused this target. It adds nothing but is still counted
  // below, or the fetch would not finish.
  if (data && gtk_selection_data_get_length(data) >= 0) {
    gchar* target = gdk_atom_name(gtk_selection_data_get_target(data));
    const guchar* bytes = gtk_selection_data_get_data(data);
    AddDroppedEntry(*fetched_, target ? target : "",
                    std::string(reinterpret_cast<const char*>(bytes), size_t(gtk_selection_data_get_length(data))));
    g_free(target);
  }
  // Of three replies the first two return here and the third goes on; null data goes on without
  // counting.
  if (data && --fetch_left_ > 0) return;
  RefPtr<embed::DragData> drag = fetched_;
  fetched_ = nullptr;
  // The members are cleared before the client is called, which may come back into this object; the
  // reference moves to own and is dropped at the end.
  GdkDragContext* own = std::exchange(fetching_, nullptr);
  const unsigned allowed = GdkActionsToDragOperations(gdk_drag_context_get_actions(own));
  RefPtr<embed::Client> client = browser_ ? browser_->GetHost()->GetClient() : nullptr;
  embed::RenderHandler* rh = client ? client->GetRenderHandler() : nullptr;
  const bool taken = rh && rh->StartDragging(browser_, drag, allowed, ToLogicalPixels(fetch_x_, device_scale_factor_),
                                             ToLogicalPixels(fetch_y_, device_scale_factor_));
  // A drag the client refuses, or one this window now runs itself, ends the view's: GTK shows
  // the failed drag and nothing is dropped.
  if ((!taken || outgoing_) && view_drag_) gtk_drag_cancel(view_drag_);
  g_object_unref(own);
}

// The page's own drag ended: the browser hears where, with the last operation it reported
// (unless this window runs the drag now: its end is told then).
void OsrWindow::OnOwnDragEnd() {
  if (view_drag_) g_object_unref(std::exchange(view_drag_, nullptr));
  if (outgoing_) return;
  TellDragEnded(current_drag_op_);
}

void OsrWindow::TellDragEnded(unsigned operation) {
  // The drag's state is reset before the early return, so the next drag starts fresh even without
  // a browser. The operation was passed by value and is not affected.
  current_drag_data_ = nullptr;
  current_drag_op_ = embed::kDragOperationNone;
  last_drag_end_op_ = operation;
  auto host = Host();
  if (!host || !widget_) return;
  // The drag may have ended outside the window, so the pointer is asked for its place relative to
  // it; without a window or pointer it stays 0, 0.
  int x = 0, y = 0;
  if (GdkWindow* w = gtk_widget_get_window(widget_)) {
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(widget_)));
    if (pointer) gdk_window_get_device_position(w, pointer, &x, &y, nullptr);
  }
  host->DragSourceEndedAt(ToLogicalPixels(x, device_scale_factor_), ToLogicalPixels(y, device_scale_factor_),
                          operation);
  // Sent last, after the page has heard the position and the operation.
  host->DragSourceSystemDragEnded();
}
