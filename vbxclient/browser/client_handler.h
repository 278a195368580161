// The client of every browser the program makes: it routes the pages' process messages (the
// query channel first, then the "JsExt." messages), and carries the shell's rules for keys,
// the context menu, the console log, downloads, pop-ups, navigations, load errors and
// renderer crashes. Each browser window owns one.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "embed/api/client.h"
#include "platform/path/path.h"
#include "vbxclient/browser/window_geometry.h"
#include "vbxclient/voxbee/bindings/browser_road.h"

// One reference-counted object plays every handler role, so its callbacks share the same fields,
// and posted tasks keep it alive by holding a reference. It may therefore outlive the browser
// window that made it, which is why the window must detach itself before it goes.
class ClientHandler : public embed::Client,
                      public embed::LifeSpanHandler,
                      public embed::LoadHandler,
                      public embed::DisplayHandler,
                      public embed::KeyboardHandler,
                      public embed::RequestHandler,
                      public embed::ContextMenuHandler,
                      public embed::DownloadHandler {
 public:
  // What the handler tells its browser window, always on the main thread.
  class Delegate {
   public:
    // Sent after the road knows the browser and the cursor setting has been applied.
    virtual void OnBrowserCreated(embed::RefPtr<embed::Browser> browser) = 0;
    // Sent while the close is being asked for, from DoClose; the browser still exists.
    virtual void OnBrowserClosing(embed::RefPtr<embed::Browser> browser) = 0;
    // Sent from OnBeforeClose, after the road has been told; references to the browser should be
    // let go here.
    virtual void OnBrowserClosed(embed::RefPtr<embed::Browser> browser) = 0;
    // Only the main frame's address arrives, not those of frames inside the page.
    virtual void OnSetAddress(const std::string& url) = 0;
    virtual void OnSetFullscreen(bool fullscreen) = 0;
    virtual void OnSetLoadingState(bool is_loading, bool can_go_back, bool can_go_forward) = 0;
    // Does not stem from a browser callback: it is sent when NotifyDraggableRegions is called.
    virtual void OnSetDraggableRegions(const std::vector<DraggableRegion>& regions) = 0;

   protected:
    // Protected, so the handler cannot delete the delegate through this interface; it only borrows
    // it.
    virtual ~Delegate() = default;
  };

  // The delegate is not owned and must be detached before it is destroyed. start_url is only
  // remembered here, not loaded: it helps to choose what to reopen when the page's process ends.
  ClientHandler(Delegate* delegate, bool is_osr, const std::string& start_url);
  ~ClientHandler() override;

  // Must be called before the delegate is destroyed. On the main thread it takes effect at once;
  // from another thread it is posted, and the delegate must live until then.
  void DetachDelegate();
  // Also decides the kind of the windows opened from this browser: pop-ups and background tabs
  // take it over.
  bool is_osr() const { return is_osr_; }
  const std::string& start_url() const { return start_url_; }
  // The browser is passed in because the handler has no field for it.
  void ShowDevTools(embed::RefPtr<embed::Browser> browser);
  void CloseDevTools(embed::RefPtr<embed::Browser> browser);
  // Opens a pop-up root window for a browser that the browser layer creates.
  bool CreatePopupWindow(embed::RefPtr<embed::Browser> browser, bool is_devtools, const embed::PopupFeatures& features,
                         embed::WindowInfo& window_info, embed::RefPtr<embed::Client>& client,
                         embed::BrowserSettings& settings);
  // Shows the load-error page in the frame (error_text_is_html: the shell's certificate table).
  void ShowLoadErrorPage(embed::RefPtr<embed::Frame> frame, const std::string& failed_url, int error_code,
                         const std::string& error_text, bool error_text_is_html = false);
  // The page's draggable areas changed (from the drag-region script of the root window).
  void NotifyDraggableRegions(const std::vector<DraggableRegion>& regions);

  // These getters hand out plain pointers to the object itself, which are good only as long as the
  // client is referenced.
  embed::LifeSpanHandler* GetLifeSpanHandler() override { return this; }
  embed::LoadHandler* GetLoadHandler() override { return this; }
  embed::DisplayHandler* GetDisplayHandler() override { return this; }
  embed::KeyboardHandler* GetKeyboardHandler() override { return this; }
  embed::RequestHandler* GetRequestHandler() override { return this; }
  embed::ContextMenuHandler* GetContextMenuHandler() override { return this; }
  embed::DownloadHandler* GetDownloadHandler() override { return this; }
  // True means that the message was claimed, by the road or as the focus notice.
  bool OnProcessMessageReceived(embed::RefPtr<embed::Browser> browser, embed::ProcessId source,
                                embed::RefPtr<embed::ProcessMessage> message) override;

  // window_info, client and settings are in-out: they matter only when the answer is false and the
  // pop-up is created.
  bool OnBeforePopup(embed::RefPtr<embed::Browser> browser, embed::RefPtr<embed::Frame> frame,
                     const std::string& target_url, const std::string& target_frame_name,
                     embed::WindowOpenDisposition disposition, bool user_gesture, const embed::PopupFeatures& features,
                     embed::WindowInfo& window_info, embed::RefPtr<embed::Client>& client,
                     embed::BrowserSettings& settings) override;
  // An override has to call this one, or neither the road nor the browser window learns of the
  // browser.
  void OnAfterCreated(embed::RefPtr<embed::Browser> browser) override;
  // Always false: a notice to the window, not a chance to hold the close back.
  bool DoClose(embed::RefPtr<embed::Browser> browser) override;
  // As with OnAfterCreated, an override has to call this one so that the road and the window let
  // go of the browser.
  void OnBeforeClose(embed::RefPtr<embed::Browser> browser) override;

  void OnLoadingStateChange(embed::RefPtr<embed::Browser> browser, bool is_loading, bool can_go_back,
                            bool can_go_forward) override;
  void OnLoadError(embed::RefPtr<embed::Browser> browser, embed::RefPtr<embed::Frame> frame, embed::ErrorCode code,
                   const std::string& error_text, const std::string& failed_url) override;

  void OnAddressChange(embed::RefPtr<embed::Browser> browser, embed::RefPtr<embed::Frame> frame,
                       const std::string& url) override;
  // Left empty on purpose of the interface: page titles are not passed to the window.
  void OnTitleChange(embed::RefPtr<embed::Browser>, const std::string&) override {}
  void OnFullscreenModeChange(embed::RefPtr<embed::Browser> browser, bool fullscreen) override;
  // False in every case: the message is recorded but not claimed.
  bool OnConsoleMessage(embed::RefPtr<embed::Browser> browser, const std::string& message, const std::string& source,
                        int line) override;

  // is_keyboard_shortcut is never written; the return value alone says whether the key is
  // consumed.
  bool OnPreKeyEvent(embed::RefPtr<embed::Browser> browser, const embed::KeyEvent& event,
                     bool* is_keyboard_shortcut) override;

  // True cancels the navigation, either as refused or because it was the own pages' request to
  // close.
  bool OnBeforeBrowse(embed::RefPtr<embed::Browser> browser, embed::RefPtr<embed::Frame> frame,
                      embed::RefPtr<embed::Request> request, bool is_redirect) override;
  // True only for dispositions that get a root window of their own, the foreground tab excepted;
  // the rest return false.
  bool OnOpenURLFromTab(embed::RefPtr<embed::Browser> browser, embed::RefPtr<embed::Frame> frame,
                        const std::string& target_url, embed::WindowOpenDisposition disposition,
                        bool user_gesture) override;
  // This and GetResourceHandler leave the decision wholly to the road and add no rule of the
  // shell.
  embed::ReturnValue OnBeforeResourceLoad(embed::RefPtr<embed::Browser> browser, embed::RefPtr<embed::Frame> frame,
                                          embed::RefPtr<embed::Request> request,
                                          embed::RefPtr<embed::RequestCallback> callback) override;
  embed::RefPtr<embed::ResourceHandler> GetResourceHandler(embed::RefPtr<embed::Browser> browser,
                                                           embed::RefPtr<embed::Frame> frame,
                                                           embed::RefPtr<embed::Request> request) override;
  // Sets allow to false whatever the address; links for other programs leave by way of
  // OpenInSystem.
  void OnProtocolExecution(embed::RefPtr<embed::Browser> browser, const std::string& url, bool& allow) override;
  // Shows the certificate's data as an error page and never continues the request.
  bool OnCertificateError(embed::RefPtr<embed::Browser> browser, embed::ErrorCode code, const std::string& request_url,
                          const embed::SslInfo& ssl_info, embed::RefPtr<embed::RequestCallback> callback) override;
  // Reloads at most once for ends that follow each other closely; last_process_end_ms_ carries the
  // time from one call to the next.
  void OnRenderProcessTerminated(embed::RefPtr<embed::Browser> browser, embed::TerminationStatus status) override;

  void OnBeforeContextMenu(embed::RefPtr<embed::Browser> browser, embed::RefPtr<embed::Frame> frame,
                           const embed::ContextMenuParams& params, embed::RefPtr<embed::MenuModel> model) override;
  bool OnContextMenuCommand(embed::RefPtr<embed::Browser> browser, embed::RefPtr<embed::Frame> frame,
                            const embed::ContextMenuParams& params, int command_id, unsigned event_flags) override;

  void OnBeforeDownload(embed::RefPtr<embed::Browser> browser, embed::RefPtr<embed::DownloadItem> item,
                        const std::string& suggested_name,
                        embed::RefPtr<embed::BeforeDownloadCallback> callback) override;
  // A download that could not be saved is told to the student.
  void OnDownloadUpdated(embed::RefPtr<embed::Browser> browser, embed::RefPtr<embed::DownloadItem> item) override;

 private:
  // Runs fn with the delegate on the main thread; nothing once the delegate is detached.
  void Notify(std::function<void(Delegate*)> fn);

  // This and start_url_ are fixed at construction, so reading them needs no care about threads.
  const bool is_osr_;
  const std::string start_url_;
  // When the page's process last ended (steady clock, ms); main thread only.
  std::optional<int64_t> last_process_end_ms_;
  // Read from the command line once and applied to each browser in OnAfterCreated.
  bool mouse_cursor_change_disabled_ = false;
  // Borrowed, and null once detached. With a main loop running it is read and cleared only on that
  // loop's thread, which is what makes the test in Notify sufficient without a lock.
  Delegate* delegate_;
  // Set in the constructor from the main context and left at its default when there is none.
  path::FsPath console_log_file_;
  // Held by value, so it lives exactly as long as the handler. It must hear of creation, close,
  // navigations and process ends as well as messages; a callback that stops forwarding leaves it
  // with an outdated picture.
  BrowserRoad road_;
};
