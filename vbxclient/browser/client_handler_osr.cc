/*
 * Hands a windowless browser's questions about geometry, and its paint, cursor and drag events, to
 * the off-screen delegate directly on the calling thread. Creation and close go to that delegate
 * first and then through the base handler to the road and the browser window. Once
 * DetachOsrDelegate has cleared the pointer, events are dropped and questions are answered with
 * false.
 */
#include "vbxclient/browser/client_handler_osr.h"

#include "embed/api/threads.h"

using embed::RefPtr;

// Cleared on the browser's UI thread, not the main loop's thread as in DetachDelegate. From
// elsewhere the call returns before the pointer is cleared, so the delegate must live until the
// task has run.
void ClientHandlerOsr::DetachOsrDelegate() {
  if (!embed::CurrentlyOn(embed::ThreadId::kUI)) {
    embed::PostTask(embed::ThreadId::kUI, [self = RefPtr<ClientHandlerOsr>(this)] { self->DetachOsrDelegate(); });
    return;
  }
  osr_delegate_ = nullptr;
}

// The off-screen delegate has the browser before the base announces it to the window.
void ClientHandlerOsr::OnAfterCreated(RefPtr<embed::Browser> browser) {
  if (osr_delegate_) osr_delegate_->OnAfterCreated(browser);
  ClientHandler::OnAfterCreated(browser);
}

void ClientHandlerOsr::OnBeforeClose(RefPtr<embed::Browser> browser) {
  if (osr_delegate_) osr_delegate_->OnBeforeClose(browser);
  ClientHandler::OnBeforeClose(browser);
}

bool ClientHandlerOsr::GetRootScreenRect(RefPtr<embed::Browser> browser, embed::Rect& rect) {
  // False also means that rect was not filled in when the delegate is gone.
  return osr_delegate_ && osr_delegate_->GetRootScreenRect(browser, rect);
}

bool ClientHandlerOsr::GetViewRect(RefPtr<embed::Browser> browser, embed::Rect& rect) {
  return osr_delegate_ && osr_delegate_->GetViewRect(browser, rect);
}

bool ClientHandlerOsr::GetScreenPoint(RefPtr<embed::Browser> browser, int view_x, int view_y, int& screen_x,
                                      int& screen_y) {
  return osr_delegate_ && osr_delegate_->GetScreenPoint(browser, view_x, view_y, screen_x, screen_y);
}

bool ClientHandlerOsr::GetScreenInfo(RefPtr<embed::Browser> browser, embed::ScreenInfo& info) {
  return osr_delegate_ && osr_delegate_->GetScreenInfo(browser, info);
}

void ClientHandlerOsr::OnPopupShow(RefPtr<embed::Browser> browser, bool show) {
  if (osr_delegate_) osr_delegate_->OnPopupShow(browser, show);
}

void ClientHandlerOsr::OnPopupSize(RefPtr<embed::Browser> browser, const embed::Rect& rect) {
  if (osr_delegate_) osr_delegate_->OnPopupSize(browser, rect);
}

void ClientHandlerOsr::OnPaint(RefPtr<embed::Browser> browser, embed::PaintElementType type,
                               const std::vector<embed::Rect>& dirty, const void* buffer, int width, int height) {
  if (osr_delegate_) osr_delegate_->OnPaint(browser, type, dirty, buffer, width, height);
}

void ClientHandlerOsr::OnCursorChange(RefPtr<embed::Browser> browser, void* cursor) {
  if (osr_delegate_) osr_delegate_->OnCursorChange(browser, cursor);
}

bool ClientHandlerOsr::StartDragging(RefPtr<embed::Browser> browser, RefPtr<embed::DragData> data,
                                     unsigned allowed_ops, int x, int y) {
  // Without a delegate the drag is reported as not started.
  return osr_delegate_ && osr_delegate_->StartDragging(browser, data, allowed_ops, x, y);
}

void ClientHandlerOsr::UpdateDragCursor(RefPtr<embed::Browser> browser, unsigned operation) {
  if (osr_delegate_) osr_delegate_->UpdateDragCursor(browser, operation);
}
