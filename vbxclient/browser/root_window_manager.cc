/*
 * Holds a reference to each root window from registration until the window reports its
 * destruction, with the manager as the delegate of the windows it creates. Both creation paths
 * fill the browser settings from the main context, initialise the window and then register it.
 * When the last window goes, the main loop is told to quit if the manager was built to do so. The
 * listener opened in the constructor takes tokens from later starts and passes them to the main
 * loop as tasks.
 */
#include "vbxclient/browser/root_window_manager.h"

#include "platform/codepage/codepage.h"
#include "vbxclient/browser/arg_params.h"
#include "vbxclient/browser/command_line.h"
#include "vbxclient/browser/main_context.h"
#include "vbxclient/browser/main_message_loop.h"
#include "vbxclient/voxbee/runner/web_session.h"
#include "vbxclient/voxbee/util/log_helper.h"

using embed::RefPtr;

RootWindowManager::RootWindowManager(bool terminate_when_all_windows_closed, RequestContexts::Clock clock)
    : terminate_when_all_windows_closed_(terminate_when_all_windows_closed),
      request_contexts_(CommandLine::GetGlobal(), std::move(clock)) {
  window_messages::Receiver::Options options;
  options.max_record = 64 * 1024;
  token_receiver_ = window_messages::Receiver::Listen(
      kMainWindowClass, kMainWindowTitle, options, [this](uint64_t code, std::string_view record) -> int64_t {
        // Records with another code are ignored. The answer is 0 for a token as well, so the
        // sender cannot tell the two apart by it.
        if (code != kCopyDataToken) return 0;
        // Decoded before posting: the record is only a view, while the closure runs later and
        // needs text of its own.
        std::wstring token = DecodeTokenRecord(record);
        // Without a main loop the token is dropped.
        if (MainMessageLoop* loop = MainMessageLoop::Get())
          loop->PostClosure([this, token] { OnTokenHandedOver(token); });
        return 0;
      });
  if (!token_receiver_)
    VBX_SETUP_FAILURE("%s", ("再次打开客户端时无法把登录信息交给这个窗口：" + window_messages::EndpointFolderName() +
                             " 中没有它的窗口")
                                .c_str());
}

RootWindowManager::~RootWindowManager() {
  token_receiver_.reset();  // no hand-over reaches a manager that is going
}

RefPtr<RootWindow> RootWindowManager::CreateRootWindow(bool with_controls, bool with_osr, bool with_frame,
                                                       const embed::Rect& bounds, const std::string& url) {
  embed::BrowserSettings settings;
  MainContext* context = MainContext::Get();
  if (context) context->PopulateBrowserSettings(settings);
  RefPtr<RootWindow> window = RootWindow::Create();
  // An empty address stands for the context's main address; with no context it is passed on empty.
  window->Init(this, with_controls, with_osr, with_frame, bounds, settings,
               url.empty() && context ? context->GetMainUrl() : url);
  Register(window);
  return window;
}

RefPtr<RootWindow> RootWindowManager::CreateRootWindowAsPopup(bool with_controls, bool with_osr,
                                                              const embed::PopupFeatures& features,
                                                              embed::WindowInfo& window_info,
                                                              RefPtr<embed::Client>& client,
                                                              embed::BrowserSettings& settings) {
  // Fills the caller's own settings object, which InitAsPopup then receives.
  if (MainContext* context = MainContext::Get()) context->PopulateBrowserSettings(settings);
  RefPtr<RootWindow> window = RootWindow::Create();
  window->InitAsPopup(this, with_controls, with_osr, features, window_info, client, settings);
  Register(window);
  return window;
}

// Off the main thread the insertion is posted, so window_count() may not include the window yet
// when the create call returns. The closure's reference keeps the window alive until then. With no
// loop the window is inserted directly.
void RootWindowManager::Register(RefPtr<RootWindow> window) {
  MainMessageLoop* loop = MainMessageLoop::Get();
  if (loop && !loop->RunsTasksOnCurrentThread()) {
    loop->PostClosure([this, window] { root_windows_.insert(window); });
    return;
  }
  root_windows_.insert(window);
}

RefPtr<embed::RequestContext> RootWindowManager::GetRequestContext(RootWindow*) {
  return request_contexts_.ForBrowser();
}

void RootWindowManager::OnRootWindowDestroyed(RootWindow* window) {
  for (auto it = root_windows_.begin(); it != root_windows_.end(); ++it) {
    if (it->get() == window) {
      // Drops the manager's reference. The loop must end here because the erased iterator can no
      // longer be advanced.
      root_windows_.erase(it);
      break;
    }
  }
  if (terminate_when_all_windows_closed_ && root_windows_.empty())
    if (MainMessageLoop* loop = MainMessageLoop::Get()) loop->Quit();
}

void RootWindowManager::OnTokenHandedOver(const std::wstring& token) {
  runner::SetArgToken(codepage::WideToAnsi(token));
  // The second start cannot raise another process's window here: the receiver does it.
  for (const auto& w : root_windows_) {
    // Takes the first window that has a native handle, in the set's order, which is not the order
    // of creation.
    if (w->GetWindowHandle()) {
      w->Present();
      break;
    }
  }
}
