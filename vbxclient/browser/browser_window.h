// The object inside a root window that hosts its one browser: it owns the browser's client
// handler, keeps the browser once it exists and passes the handler's notices on to its root
// window.
#pragma once

#include <string>
#include <vector>

#include "embed/api/browser.h"
#include "vbxclient/browser/client_handler.h"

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

  // A windowed browser inside the parent container.
  void CreateBrowser(embed::WindowHandle parent, const embed::Rect& rect, const embed::BrowserSettings& settings);
  // The client of a pop-up browser the browser layer is about to create.
  void GetPopupConfig(embed::WindowInfo& window_info, embed::RefPtr<embed::Client>& client);
  void SetFocus(bool focus);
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

 private:
  Delegate* delegate_;
  embed::RefPtr<embed::Browser> browser_;
  embed::RefPtr<ClientHandler> client_handler_;
  bool is_closing_ = false;
};
