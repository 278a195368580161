// The object inside a root window that hosts its one browser: it owns the browser's client
// handler, keeps the browser once it exists and passes the handler's notices on to its root
// window. The windowed kind puts the browser's view in the parent; the off-screen kind shows a
// windowless browser in an OsrWindow.
#pragma once

#include <string>
#include <vector>

#include "embed/api/browser.h"
#include "vbxclient/browser/client_handler.h"
#include "vbxclient/browser/osr_window.h"

class BrowserWindow : public ClientHandler::Delegate {
 public:
  class Delegate {
   public:
    virtual void OnBrowserCreated(embed::RefPtr<embed::Browser> browser) = 0;
    virtual void OnBrowserWindowDestroyed() = 0;
    virtual void OnSetAddress(const std::string& url) = 0;
    virtual void OnSetFullscreen(bool fullscreen) = 0;
    virtual void OnSetLoadingState(bool is_loading, bool can_go_back, bool can_go_forward) = 0;
    virtual void OnSetDraggableRegions(const std::vector<DraggableRegion>& regions) = 0;

   protected:
    virtual ~Delegate() = default;
  };

  BrowserWindow(Delegate* delegate, const std::string& start_url);
  ~BrowserWindow() override;

  // A browser inside the parent container.
  virtual void CreateBrowser(embed::WindowHandle parent, const embed::Rect& rect,
                             const embed::BrowserSettings& settings,
                             embed::RefPtr<embed::RequestContext> request_context);
  // The window and client of a pop-up browser the browser layer is about to create.
  virtual void GetPopupConfig(embed::WindowInfo& window_info, embed::RefPtr<embed::Client>& client);
  // Moves an existing pop-up browser into the parent.
  virtual void ShowPopup(embed::WindowHandle, int, int, int, int) {}
  virtual void SetFocus(bool focus);
  virtual void SetDeviceScaleFactor(float) {}
  virtual float GetDeviceScaleFactor() const { return 1.0f; }
  embed::RefPtr<embed::Browser> GetBrowser() const { return browser_; }
  bool IsClosing() const { return is_closing_; }
  ClientHandler* client_handler() const { return client_handler_.get(); }

  void OnBrowserCreated(embed::RefPtr<embed::Browser> browser) override;
  void OnBrowserClosing(embed::RefPtr<embed::Browser> browser) override;
  void OnBrowserClosed(embed::RefPtr<embed::Browser> browser) override;
  void OnSetAddress(const std::string& url) override { delegate_->OnSetAddress(url); }
  void OnSetFullscreen(bool fullscreen) override { delegate_->OnSetFullscreen(fullscreen); }
  void OnSetLoadingState(bool is_loading, bool can_go_back, bool can_go_forward) override {
    delegate_->OnSetLoadingState(is_loading, can_go_back, can_go_forward);
  }
  void OnSetDraggableRegions(const std::vector<DraggableRegion>& regions) override {
    delegate_->OnSetDraggableRegions(regions);
  }

 protected:
  // The derived kind makes the client handler.
  explicit BrowserWindow(Delegate* delegate) : delegate_(delegate) {}

  Delegate* delegate_;
  embed::RefPtr<embed::Browser> browser_;
  embed::RefPtr<ClientHandler> client_handler_;
  bool is_closing_ = false;
};

class BrowserWindowOsr : public BrowserWindow, public OsrWindowDelegate {
 public:
  BrowserWindowOsr(Delegate* delegate, const std::string& start_url, const OsrRendererSettings& settings);
  ~BrowserWindowOsr() override;

  void CreateBrowser(embed::WindowHandle parent, const embed::Rect& rect, const embed::BrowserSettings& settings,
                     embed::RefPtr<embed::RequestContext> request_context) override;
  void GetPopupConfig(embed::WindowInfo& window_info, embed::RefPtr<embed::Client>& client) override;
  void ShowPopup(embed::WindowHandle parent, int x, int y, int width, int height) override;
  void SetFocus(bool focus) override;
  // Factors below 1 or above 4, and the current one, change nothing.
  void SetDeviceScaleFactor(float factor) override;
  float GetDeviceScaleFactor() const override { return device_scale_factor_; }
  void OnBrowserClosed(embed::RefPtr<embed::Browser> browser) override;
  void OnOsrNativeWindowCreated(GtkWidget* widget) override { osr_widget_ = widget; }
  GtkWidget* osr_widget() const { return osr_widget_; }
  OsrWindow* osr_window() const { return osr_window_.get(); }

 private:
  const bool transparent_;
  embed::RefPtr<OsrWindow> osr_window_;
  GtkWidget* osr_widget_ = nullptr;
  float device_scale_factor_ = 1.0f;
};
