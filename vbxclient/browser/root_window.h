// A top-level browser window: the frameless main window (1000 x 640 centred on the work
// area, size rules by the login, dragged by the page's draggable areas), a framed window with
// an address bar for links aimed at a new tab, or a pop-up whose browser exists before its
// window. Every root window tells the companion (2025) when its window is destroyed.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "embed/api/browser.h"
#include "embed/api/ref_counted.h"
#include "vbxclient/browser/browser_window.h"

class RootWindow : public embed::RefCounted, public BrowserWindow::Delegate {
 public:
  class Delegate {
   public:
    // The request context of the window's browser (made on the main thread).
    virtual embed::RefPtr<embed::RequestContext> GetRequestContext(RootWindow* window) = 0;
    virtual void OnRootWindowDestroyed(RootWindow* window) = 0;

   protected:
    virtual ~Delegate() = default;
  };

  static embed::RefPtr<RootWindow> Create() { return embed::MakeRef<RootWindow>(); }
  RootWindow();
  ~RootWindow() override;

  void Init(Delegate* delegate, bool with_controls, bool with_osr, bool with_frame, const embed::Rect& rect,
            const embed::BrowserSettings& settings, const std::string& url);
  void InitAsPopup(Delegate* delegate, bool with_controls, bool with_osr, const embed::PopupFeatures& features,
                   embed::WindowInfo& window_info, embed::RefPtr<embed::Client>& client,
                   embed::BrowserSettings& settings);
  // 0 normal, 1 minimised, 2 maximised.
  void Show(int mode);
  void Hide();
  void Close(bool force);
  // Restores and raises the window (the hand-over of a second start).
  void Present();
  // On the main thread: done runs once the browser's first load has ended (at once when it has),
  // after what was asked before it.
  void WhenFirstLoadEnds(std::function<void()> done);
  embed::RefPtr<embed::Browser> GetBrowser() const;
  GtkWindow* GetWindowHandle() const { return window_; }

  void OnBrowserCreated(embed::RefPtr<embed::Browser> browser) override;
  void OnBrowserWindowDestroyed() override;
  void OnSetAddress(const std::string& url) override;
  void OnSetFullscreen(bool) override {}
  void OnSetLoadingState(bool is_loading, bool can_go_back, bool can_go_forward) override;
  void OnSetDraggableRegions(const std::vector<DraggableRegion>& regions) override { draggable_regions_ = regions; }

 private:
  std::unique_ptr<BrowserWindow> MakeBrowserWindow(const std::string& url);
  void CreateNativeWindow(const embed::BrowserSettings& settings);
  void AdoptPopupWindow(embed::RefPtr<embed::Browser> browser);
  void InstallDragScript(embed::RefPtr<embed::Browser> browser);
  void ApplySizeRules();
  void ApplyRoundedShape();
  void OnDestroyed();
  void DoneTest();
  static gboolean OnDeleteEvent(GtkWidget*, GdkEvent*, gpointer self);

  Delegate* delegate_ = nullptr;
  bool with_controls_ = false;
  bool with_osr_ = false;
  bool with_frame_ = true;
  bool is_popup_ = false;
  embed::Rect start_rect_;
  std::unique_ptr<BrowserWindow> browser_window_;
  bool initialized_ = false;
  GtkWindow* window_ = nullptr;
  GtkWidget* browser_parent_ = nullptr;
  GtkWidget *back_ = nullptr, *forward_ = nullptr, *reload_ = nullptr, *stop_ = nullptr, *edit_ = nullptr;
  std::vector<DraggableRegion> draggable_regions_;
  int applied_logged_in_ = -1;  // the login state the size rules were last applied for
  bool first_load_ended_ = false;
  std::function<void()> on_first_load_end_;
  bool window_destroyed_ = false;
  bool browser_destroyed_ = false;
};
