#include "vbxclient/browser/browser_window.h"

#include "embed/api/app.h"

BrowserWindow::BrowserWindow(Delegate* delegate, const std::string& start_url)
    : delegate_(delegate), client_handler_(embed::MakeRef<ClientHandler>(this, false, start_url)) {}

BrowserWindow::~BrowserWindow() {
  if (client_handler_) client_handler_->DetachDelegate();
}

void BrowserWindow::CreateBrowser(embed::WindowHandle parent, const embed::Rect& rect,
                                  const embed::BrowserSettings& settings) {
  embed::WindowInfo info;
  info.parent = parent;
  info.bounds = rect;
  embed::CreateBrowser(info, client_handler_, client_handler_->start_url(), settings);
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
  browser_ = nullptr;
  client_handler_->DetachDelegate();
  client_handler_ = nullptr;
  delegate_->OnBrowserWindowDestroyed();  // may delete this object
}
