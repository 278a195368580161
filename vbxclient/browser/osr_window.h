// The window that shows a windowless browser: a child widget of the root window with an X
// window of its own and a GLX context on which the frames are drawn. It turns the widget's
// mouse, wheel, key and focus events into the browser's input calls, answers its questions
// about view size and screen, and is the drop target of drags over it. All on UI.
#pragma once

#include <gtk/gtk.h>

#include <memory>

#include "embed/api/app.h"
#include "vbxclient/browser/client_handler_osr.h"
#include "vbxclient/browser/osr_dragdrop.h"
#include "vbxclient/browser/osr_renderer.h"
#include "vbxclient/browser/osr_util.h"

class OsrWindowDelegate {
 public:
  // On the main thread once the native window exists.
  virtual void OnOsrNativeWindowCreated(GtkWidget* widget) = 0;

 protected:
  virtual ~OsrWindowDelegate() = default;
};

class OsrWindow : public embed::RefCounted, public OsrDelegate {
 public:
  OsrWindow(OsrWindowDelegate* delegate, const OsrRendererSettings& settings);

  // Creates the native window in parent at rect and then the browser.
  void CreateBrowser(GtkWidget* parent, const embed::Rect& rect, embed::RefPtr<embed::Client> handler,
                     const embed::BrowserSettings& settings, const std::string& startup_url,
                     embed::RefPtr<embed::RequestContext> request_context = nullptr);
  // For a popup browser that already exists.
  void ShowPopup(GtkWidget* parent, int x, int y, int width, int height);
  void Show();
  void Hide();
  void SetBounds(int x, int y, int width, int height);
  void SetFocus();
  void SetDeviceScaleFactor(float factor);

  void OnAfterCreated(embed::RefPtr<embed::Browser> browser) override;
  void OnBeforeClose(embed::RefPtr<embed::Browser> browser) override;
  bool GetRootScreenRect(embed::RefPtr<embed::Browser>, embed::Rect&) override { return false; }
  bool GetViewRect(embed::RefPtr<embed::Browser> browser, embed::Rect& rect) override;
  bool GetScreenPoint(embed::RefPtr<embed::Browser> browser, int view_x, int view_y, int& screen_x,
                      int& screen_y) override;
  bool GetScreenInfo(embed::RefPtr<embed::Browser> browser, embed::ScreenInfo& info) override;
  void OnPopupShow(embed::RefPtr<embed::Browser> browser, bool show) override;
  void OnPopupSize(embed::RefPtr<embed::Browser> browser, const embed::Rect& rect) override;
  void OnPaint(embed::RefPtr<embed::Browser> browser, embed::PaintElementType type,
               const std::vector<embed::Rect>& dirty, const void* buffer, int width, int height) override;
  void OnCursorChange(embed::RefPtr<embed::Browser> browser, void* cursor) override;
  bool StartDragging(embed::RefPtr<embed::Browser> browser, embed::RefPtr<embed::DragData> data, unsigned allowed_ops,
                     int x, int y) override;
  void UpdateDragCursor(embed::RefPtr<embed::Browser> browser, unsigned operation) override;

  // The drop target's calls, events in device pixels; each answers the operation the
  // browser last reported.
  unsigned OnDropTargetEnter(embed::RefPtr<embed::DragData> data, embed::MouseEvent event, unsigned allowed_ops);
  unsigned OnDropTargetOver(embed::MouseEvent event, unsigned allowed_ops);
  void OnDropTargetLeave();
  unsigned OnDropTargetDrop(embed::MouseEvent event, unsigned allowed_ops);

  GtkWidget* widget() const { return widget_; }
  const OsrRenderer& renderer() const { return renderer_; }
  // The operation the browser was told the last drag ended with.
  unsigned last_drag_end_operation() const { return last_drag_end_op_; }

 private:
  ~OsrWindow() override;
  // Runs f now on UI, else posts it there holding a reference.
  template <typename F>
  bool OnUI(F f);
  void CreateNativeWindow(GtkWidget* parent, const embed::Rect& rect);
  void DestroyNativeWindow();
  bool EnableGL();
  void DisableGL();
  void Invalidate();
  void Render();
  bool IsOverPopupWidget(int x, int y) const;
  int PopupXOffset() const;
  int PopupYOffset() const;
  void ApplyPopupOffset(int& x, int& y) const;
  embed::MouseEvent Event(int x, int y, unsigned gdk_state, bool with_popup_offset) const;
  void OnButton(GdkEventButton* event);
  void OnMotion(GdkEventMotion* event);
  void OnLeave(GdkEventCrossing* event);
  void OnScroll(GdkEventScroll* event);
  void OnKey(GdkEventKey* event);
  void OnDraw(cairo_t* cr);
  void ConnectDragAndDrop();
  // The page's own drag over this window: its data, read from the drag's targets, goes to
  // the render handler's StartDragging.
  void FetchOwnDragData(GdkDragContext* context, int x, int y);
  void OnDragDataReceived(GdkDragContext* context, GtkSelectionData* data);
  void OnOwnDragEnd();
  // The browser hears that the page's drag ended with the operation.
  void TellDragEnded(unsigned operation);
  // A drag that carries a virtual file runs from this window: its targets answer from the drag
  // data and the file written for it.
  bool BeginOutgoingDrag(const embed::RefPtr<embed::DragData>& data, unsigned allowed_ops);
  void OnOutgoingDragDataGet(GdkDragContext* context, GtkSelectionData* selection);
  void OnOutgoingDragEnd(GdkDragContext* context);
  embed::RefPtr<embed::BrowserHost> Host() const;

  OsrWindowDelegate* delegate_;
  OsrRenderer renderer_;
  GtkWidget* widget_ = nullptr;
  void* display_ = nullptr;     // the X display of the GL context
  void* visual_ = nullptr;      // XVisualInfo*
  void* context_ = nullptr;     // GLXContext, while GL is enabled
  const bool keep_context_;     // current on UI between frames
  bool gl_failed_ = false;
  embed::Rect client_rect_;
  float device_scale_factor_ = 1.0f;
  embed::RefPtr<embed::Browser> browser_;
  unsigned current_drag_op_ = embed::kDragOperationNone;
  embed::RefPtr<embed::DragData> current_drag_data_;  // this window's own drag, while it runs
  bool painting_popup_ = false;
  bool render_task_pending_ = false;
  bool hidden_ = false;
  int last_mouse_x_ = 0, last_mouse_y_ = 0, current_mouse_x_ = 0, current_mouse_y_ = 0;
  bool mouse_rotation_ = false;
  std::unique_ptr<ClickCounter> clicks_;
  bool last_mouse_down_on_view_ = false;
  GdkDragContext* drag_over_ = nullptr;  // the drag over this window
  GtkWidget* view_ = nullptr;             // the browser's web view, while the browser lives
  embed::RefPtr<embed::DragData> fetched_;  // the own drag's data being read
  GdkDragContext* fetching_ = nullptr;
  int fetch_left_ = 0, fetch_x_ = 0, fetch_y_ = 0;
  GdkDragContext* view_drag_ = nullptr;  // the view's own drag, source side, while it runs
  GdkDragContext* outgoing_ = nullptr;   // the drag this window runs as the source
  embed::RefPtr<embed::DragData> outgoing_data_;
  std::unique_ptr<DragFile> outgoing_file_;
  bool outgoing_failed_ = false;  // cancelled, or dropped where nothing took it
  unsigned last_drag_end_op_ = embed::kDragOperationNone;
};
