// The client handler of a windowless browser: the program's client handler that also takes
// the browser's render callbacks and hands them to the window that shows the browser.
#pragma once

#include "embed/api/render.h"
#include "vbxclient/browser/client_handler.h"

// What the handler reaches of its window; all on UI.
class OsrDelegate : public embed::RenderHandler {
 public:
  virtual void OnAfterCreated(embed::RefPtr<embed::Browser> browser) = 0;
  virtual void OnBeforeClose(embed::RefPtr<embed::Browser> browser) = 0;
};

class ClientHandlerOsr : public ClientHandler, public embed::RenderHandler {
 public:
  ClientHandlerOsr(Delegate* delegate, OsrDelegate* osr_delegate, const std::string& start_url)
      : ClientHandler(delegate, true, start_url), osr_delegate_(osr_delegate) {}

  // After this the handler answers the render callbacks itself: no view, no screen, no drag.
  void DetachOsrDelegate();

  embed::RenderHandler* GetRenderHandler() override { return this; }
  void OnAfterCreated(embed::RefPtr<embed::Browser> browser) override;
  void OnBeforeClose(embed::RefPtr<embed::Browser> browser) override;

  bool GetRootScreenRect(embed::RefPtr<embed::Browser> browser, embed::Rect& rect) override;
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
  void OnScrollOffsetChanged(embed::RefPtr<embed::Browser>, double, double) override {}

 private:
  OsrDelegate* osr_delegate_;
};
