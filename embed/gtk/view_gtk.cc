// A browser's frames and its host, over its WebKitWebView and window.
#include "embed/gtk/view_gtk.h"

namespace embed::gtk {

std::string GFrame::GetURL() {
  // The main frame's address comes from the browser process itself.
  if (main_ && b_->view_) {
    // WebKit gives null before the first load, which must not reach the std::string constructor,
    // so such a view reads as "".
    const char* u = webkit_web_view_get_uri(b_->view_);
    return u ? u : "";
  }
  // A sub-frame's stored address, or the main frame's once view_ is null.
  return url_;
}
RefPtr<Browser> GFrame::GetBrowser() { return RefPtr<Browser>(b_); }
void GFrame::LoadURL(const std::string& url) {
  if (!main_) return;  // sub-frames are navigated from their page
  b_->NavigateMain([url](WebKitWebView* v) { webkit_web_view_load_uri(v, url.c_str()); }, url);
}
void GFrame::LoadString(const std::string& html, const std::string& url) {
  if (!main_) return;
  // No address goes to NavigateMain, so own_loads gets no entry. client_text and
  // loading_client_text mark this load instead, and are set before the load call so that they are
  // in place when WebKit's signals for it arrive.
  b_->NavigateMain([b = b_, html, url](WebKitWebView* v) {
    b->load_.client_text = url;
    b->load_.loading_client_text = true;
    webkit_web_view_load_alternate_html(v, html.c_str(), url.c_str(), url.c_str());
  });
}
void GFrame::ExecuteJavaScript(const std::string& code, const std::string& script_url, int) {
  if (!main_) return;
  b_->OnUI([code, script_url](WebKitWebView* v) {
    // The length is passed, so code holding a NUL byte is not cut short. A null source stands for
    // an empty script_url, and with no callback the result and any exception are dropped.
    webkit_web_view_evaluate_javascript(v, code.c_str(), gssize(code.size()), nullptr,
                                        script_url.empty() ? nullptr : script_url.c_str(), nullptr, nullptr, nullptr);
  });
}

// The window and widget methods call GTK directly and so belong on the UI thread, while the input
// methods go through Osr, which changes threads itself. The counted b_ keeps the browser object
// alive, but not its view or window, so methods that use these test for them first.
class GHost : public BrowserHost {
 public:
  explicit GHost(RefPtr<GBrowser> b) : b_(std::move(b)) {}
  RefPtr<Browser> GetBrowser() override { return b_; }
  RefPtr<Client> GetClient() override { return b_->client_; }
  RefPtr<RequestContext> GetRequestContext() override { return b_->request_context_; }
  void CloseBrowser(bool force_close) override { b_->Close(force_close); }
  void SetFocus(bool focus) override {
    if (focus && b_->view_) gtk_widget_grab_focus(GTK_WIDGET(b_->view_));
  }
  WindowHandle GetWindowHandle() override { return b_->window_; }
  void ShowDevTools() override {
    if (b_->view_) webkit_web_inspector_show(webkit_web_view_get_inspector(b_->view_));
  }
  void CloseDevTools() override {
    if (b_->view_) webkit_web_inspector_close(webkit_web_view_get_inspector(b_->view_));
  }
  void SetMouseCursorChangeDisabled(bool) override {}
  void Invalidate() override {
    if (b_->view_) gtk_widget_queue_draw(GTK_WIDGET(b_->view_));
  }
  void SetWindowBounds(const Rect& r) override {
    if (!Win()) return;
    gtk_window_move(Win(), r.x, r.y);
    // An empty rectangle only moves the window: {40, 30, 0, 0} puts it at 40,30 and keeps its
    // size, as GTK takes no zero size.
    if (!r.IsEmpty()) gtk_window_resize(Win(), r.width, r.height);
  }
  Rect GetWindowBounds() override {
    Rect r;
    if (Win()) {
      gtk_window_get_position(Win(), &r.x, &r.y);
      gtk_window_get_size(Win(), &r.width, &r.height);
    }
    return r;
  }
  void SetWindowSizeLimits(int min_w, int min_h, int max_w, int max_h) override {
    if (!Win()) return;
    GdkGeometry geo{};
    geo.min_width = min_w;
    geo.min_height = min_h;
    // Both hints are set on every call, so the maximum needs a real number: 0 or less means no
    // limit and becomes G_MAXSHORT. Limits of 300, 200, 0, 0 allow widths from 300 and heights
    // from 200, each up to 32767.
    geo.max_width = max_w > 0 ? max_w : G_MAXSHORT;
    geo.max_height = max_h > 0 ? max_h : G_MAXSHORT;
    gtk_window_set_geometry_hints(Win(), nullptr, &geo, GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
  }
  void SetWindowState(WindowState s) override {
    if (!Win()) return;
    switch (s) {
      case WindowState::kMinimized: gtk_window_iconify(Win()); break;
      case WindowState::kMaximized: gtk_window_maximize(Win()); break;
      case WindowState::kFullscreen: gtk_window_fullscreen(Win()); break;
      // States can be combined, as a minimized window may also be maximized, so all three are
      // undone.
      case WindowState::kNormal:
        gtk_window_deiconify(Win());
        gtk_window_unmaximize(Win());
        gtk_window_unfullscreen(Win());
        break;
    }
  }
  WindowState GetWindowState() override {
    GdkWindow* w = Win() ? gtk_widget_get_window(GTK_WIDGET(Win())) : nullptr;
    // There is no GdkWindow until the widget is realized.
    if (!w) return WindowState::kNormal;
    GdkWindowState st = gdk_window_get_state(w);
    // The order decides when several bits are set: a maximized window that is then minimized
    // carries both and reads as kMinimized.
    if (st & GDK_WINDOW_STATE_ICONIFIED) return WindowState::kMinimized;
    if (st & GDK_WINDOW_STATE_FULLSCREEN) return WindowState::kFullscreen;
    if (st & GDK_WINDOW_STATE_MAXIMIZED) return WindowState::kMaximized;
    return WindowState::kNormal;
  }
  void ShowWindow(bool show) override {
    if (Win()) gtk_widget_set_visible(GTK_WIDGET(Win()), show);
  }
  void PresentWindow() override {
    if (Win()) gtk_window_present(Win());
  }

  void WasResized() override { Osr([](OffscreenView& v) { v.WasResized(); }); }
  void WasHidden(bool hidden) override { Osr([=](OffscreenView& v) { v.WasHidden(hidden); }); }
  void InvalidateElement(PaintElementType type) override { Osr([=](OffscreenView& v) { v.Invalidate(type); }); }
  void SendMouseClickEvent(const MouseEvent& e, MouseButton button, bool up, int count) override {
    Osr([=](OffscreenView& v) { v.SendMouseClickEvent(e, button, up, count); });
  }
  void SendMouseMoveEvent(const MouseEvent& e, bool leave) override {
    Osr([=](OffscreenView& v) { v.SendMouseMoveEvent(e, leave); });
  }
  void SendMouseWheelEvent(const MouseEvent& e, int dx, int dy) override {
    Osr([=](OffscreenView& v) { v.SendMouseWheelEvent(e, dx, dy); });
  }
  void SendKeyEvent(const KeyEvent& k) override { Osr([=](OffscreenView& v) { v.SendKeyEvent(k); }); }
  void SendFocusEvent(bool focus) override { Osr([=](OffscreenView& v) { v.SendFocusEvent(focus); }); }
  void SendCaptureLostEvent() override { Osr([](OffscreenView& v) { v.SendCaptureLostEvent(); }); }
  void DragTargetDragEnter(const RefPtr<DragData>& d, const MouseEvent& e, unsigned ops) override {
    Osr([=](OffscreenView& v) { v.DragTargetDragEnter(d, e, ops); });
  }
  void DragTargetDragOver(const MouseEvent& e, unsigned ops) override {
    Osr([=](OffscreenView& v) { v.DragTargetDragOver(e, ops); });
  }
  void DragTargetDragLeave() override { Osr([](OffscreenView& v) { v.DragTargetDragLeave(); }); }
  void DragTargetDrop(const MouseEvent& e) override { Osr([=](OffscreenView& v) { v.DragTargetDrop(e); }); }
  void DragSourceEndedAt(int x, int y, unsigned op) override {
    Osr([=](OffscreenView& v) { v.DragSourceEndedAt(x, y, op); });
  }
  void DragSourceSystemDragEnded() override { Osr([](OffscreenView& v) { v.DragSourceSystemDragEnded(); }); }

 private:
  // Runs on UI with the windowless view; nothing for a windowed or closed browser.
  template <typename F>
  void Osr(F f) {
    // The view is looked up when the task runs, not when it is posted, since the browser may close
    // in between. Captures are copies, so the caller's event may be gone by then, and b keeps the
    // browser alive.
    auto run = [b = b_, f] {
      if (b->osr_ && !b->closed_) f(*b->osr_);
    };
    if (CurrentlyOn(ThreadId::kUI))
      run();
    else
      PostTask(ThreadId::kUI, run);
  }

  // Null while the browser has no window of its own, so callers test it first.
  GtkWindow* Win() { return b_->window_ ? GTK_WINDOW(b_->window_) : nullptr; }
  RefPtr<GBrowser> b_;
};

RefPtr<BrowserHost> GBrowser::GetHost() { return MakeRef<GHost>(RefPtr(this)); }

}  // namespace embed::gtk
