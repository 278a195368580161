#include "vbxclient/browser/browser_window.h"

#include "embed/api/app.h"
#include "vbxclient/browser/client_handler_osr.h"

BrowserWindow::BrowserWindow(Delegate* delegate, const std::string& start_url)
    : delegate_(delegate), client_handler_(embed::MakeRef<ClientHandler>(this, false, start_url)) {}

BrowserWindow::~BrowserWindow() {
  if (client_handler_) client_handler_->DetachDelegate();
}

void BrowserWindow::CreateBrowser(embed::WindowHandle parent, const embed::Rect& rect,
                                  const embed::BrowserSettings& settings,
                                  embed::RefPtr<embed::RequestContext> request_context) {
  embed::WindowInfo info;
  info.parent = parent;
  info.bounds = rect;
  embed::CreateBrowser(info, client_handler_, client_handler_->start_url(), settings, request_context);
}

void BrowserWindow::GetPopupConfig(embed::WindowInfo& window_info, embed::RefPtr<embed::Client>& client) {
  window_info = embed::WindowInfo();
  client = client_handler_;
}

void BrowserWindow::SetFocus(bool focus) {
  if (browser_) browser_->GetHost()->SetFocus(focus);
}

void BrowserWindow::OnBrowserCreated(embed::RefPtr<embed::Browser> browser) {
  if (browser_) return;
  browser_ = browser;
  delegate_->OnBrowserCreated(browser);
}

void BrowserWindow::OnBrowserClosing(embed::RefPtr<embed::Browser>) { is_closing_ = true; }

void BrowserWindow::OnBrowserClosed(embed::RefPtr<embed::Browser>) {
  if (!client_handler_) return;
  browser_ = nullptr;
  client_handler_->DetachDelegate();
  client_handler_ = nullptr;
  delegate_->OnBrowserWindowDestroyed();  // may delete this object
}

// Only scale factor 1 is known to the screens this runs on; the view follows another through
// the window's logical pixels.
BrowserWindowOsr::BrowserWindowOsr(Delegate* delegate, const std::string& start_url,
                                   const OsrRendererSettings& settings)
    : BrowserWindow(delegate),
      transparent_(settings.transparent),
      osr_window_(embed::MakeRef<OsrWindow>(this, settings)) {
  client_handler_ = embed::MakeRef<ClientHandlerOsr>(this, osr_window_.get(), start_url);
}

BrowserWindowOsr::~BrowserWindowOsr() {
  if (client_handler_)
    if (auto* osr = dynamic_cast<ClientHandlerOsr*>(client_handler_.get())) osr->DetachOsrDelegate();
}

void BrowserWindowOsr::CreateBrowser(embed::WindowHandle parent, const embed::Rect& rect,
                                     const embed::BrowserSettings& settings,
                                     embed::RefPtr<embed::RequestContext> request_context) {
  if (osr_window_)
    osr_window_->CreateBrowser(static_cast<GtkWidget*>(parent), rect, client_handler_, settings,
                               client_handler_->start_url(), request_context);
}

void BrowserWindowOsr::GetPopupConfig(embed::WindowInfo& window_info, embed::RefPtr<embed::Client>& client) {
  window_info = embed::WindowInfo();
  window_info.windowless = true;
  window_info.transparent_painting = transparent_;
  client = client_handler_;
}

void BrowserWindowOsr::ShowPopup(embed::WindowHandle parent, int x, int y, int width, int height) {
  if (osr_window_) osr_window_->ShowPopup(static_cast<GtkWidget*>(parent), x, y, width, height);
}

void BrowserWindowOsr::SetFocus(bool focus) {
  if (focus && osr_window_) osr_window_->SetFocus();
}

void BrowserWindowOsr::SetDeviceScaleFactor(float factor) {
  if (factor == device_scale_factor_ || factor < 1.0f || factor > 4.0f) return;
  device_scale_factor_ = factor;
  if (osr_window_) osr_window_->SetDeviceScaleFactor(factor);
}

void BrowserWindowOsr::OnBrowserClosed(embed::RefPtr<embed::Browser> browser) {
  osr_window_ = nullptr;
  BrowserWindow::OnBrowserClosed(browser);
}
