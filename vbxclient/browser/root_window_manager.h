// Owns every root window of the browser process, creates them, and ends the main loop when
// the last one is gone. It is also the main windows' receiver of the start-up token that a
// second start hands over (code 349).
#pragma once

#include <memory>
#include <set>
#include <string>

#include "embed/api/browser.h"
#include "platform/window_messages/window_messages.h"
#include "vbxclient/browser/request_contexts.h"
#include "vbxclient/browser/root_window.h"

class RootWindowManager : public RootWindow::Delegate {
 public:
  // The request-context switches are read from the global command line.
  explicit RootWindowManager(bool terminate_when_all_windows_closed,
                             RequestContexts::Clock clock = nullptr);
  ~RootWindowManager() override;

  embed::RefPtr<RootWindow> CreateRootWindow(bool with_controls, bool with_osr, bool with_frame,
                                             const embed::Rect& bounds, const std::string& url);
  embed::RefPtr<RootWindow> CreateRootWindowAsPopup(bool with_controls, bool with_osr,
                                                    const embed::PopupFeatures& features,
                                                    embed::WindowInfo& window_info,
                                                    embed::RefPtr<embed::Client>& client,
                                                    embed::BrowserSettings& settings);
  embed::RefPtr<embed::RequestContext> GetRequestContext(RootWindow* window) override;
  void OnRootWindowDestroyed(RootWindow* window) override;
  size_t window_count() const { return root_windows_.size(); }

 private:
  void Register(embed::RefPtr<RootWindow> window);
  // On the main thread: stores the token and brings the first window forward.
  void OnTokenHandedOver(const std::wstring& token);

  const bool terminate_when_all_windows_closed_;
  std::set<embed::RefPtr<RootWindow>> root_windows_;
  RequestContexts request_contexts_;
  std::unique_ptr<window_messages::Receiver> token_receiver_;
};
