// What a browser tells its client, on UI unless a callback says otherwise.
#pragma once

#include <string>
#include <vector>

#include "embed/api/browser.h"
#include "embed/api/render.h"
#include "embed/api/resource.h"

namespace embed {

// Load failure codes, numbered as the program's error pages and rules expect them.
enum class ErrorCode : int {
  kNone = 0,
  kFailed = -2,
  kAborted = -3,
  kFileNotFound = -6,
  kTimedOut = -7,
  kAccessDenied = -10,
  kBlockedByClient = -20,
  kConnectionRefused = -102,
  kNameNotResolved = -105,
  kInternetDisconnected = -106,
  kSslProtocolError = -107,
  kCertCommonNameInvalid = -200,
  kCertDateInvalid = -201,
  kCertAuthorityInvalid = -202,
  kCertRevoked = -206,
  kCertInvalid = -207,
  kInvalidUrl = -300,
  kUnknownUrlScheme = -302,
  kInvalidResponse = -320,
};

enum class WindowOpenDisposition { kUnknown, kCurrentTab, kNewForegroundTab, kNewBackgroundTab, kNewPopup, kNewWindow };

enum class TerminationStatus { kAbnormal, kKilled, kCrashed, kOutOfMemory };

enum class KeyEventType { kRawKeyDown, kKeyDown, kKeyUp, kChar };

struct KeyEvent {
  KeyEventType type = KeyEventType::kRawKeyDown;
  unsigned modifiers = 0;
  int windows_key_code = 0;  // virtual-key code: 0x20 space, 0x08 backspace, 0x7B F12 ...; a kChar's character
  int native_key_code = 0;   // the hardware key code
  bool is_system_key = false;
  bool focus_on_editable_field = false;
};

class Client;

class LifeSpanHandler {
 public:
  virtual ~LifeSpanHandler() = default;
  // On IO. True cancels the popup; otherwise window_info, client and settings may be set
  // for the new browser.
  virtual bool OnBeforePopup(RefPtr<Browser>, RefPtr<Frame>, const std::string& /*target_url*/,
                             const std::string& /*target_frame_name*/, WindowOpenDisposition, bool /*user_gesture*/,
                             const PopupFeatures&, WindowInfo&, RefPtr<Client>&, BrowserSettings&) {
    return false;
  }
  virtual void OnAfterCreated(RefPtr<Browser>) {}
  // False lets the close go ahead.
  virtual bool DoClose(RefPtr<Browser>) { return false; }
  virtual void OnBeforeClose(RefPtr<Browser>) {}
};

class LoadHandler {
 public:
  virtual ~LoadHandler() = default;
  virtual void OnLoadingStateChange(RefPtr<Browser>, bool /*is_loading*/, bool /*can_go_back*/, bool /*can_go_forward*/) {}
  virtual void OnLoadStart(RefPtr<Browser>, RefPtr<Frame>) {}
  virtual void OnLoadEnd(RefPtr<Browser>, RefPtr<Frame>, int /*http_status_code*/) {}
  virtual void OnLoadError(RefPtr<Browser>, RefPtr<Frame>, ErrorCode, const std::string& /*error_text*/,
                           const std::string& /*failed_url*/) {}
};

class DisplayHandler {
 public:
  virtual ~DisplayHandler() = default;
  virtual void OnAddressChange(RefPtr<Browser>, RefPtr<Frame>, const std::string& /*url*/) {}
  virtual void OnTitleChange(RefPtr<Browser>, const std::string& /*title*/) {}
  virtual void OnFullscreenModeChange(RefPtr<Browser>, bool /*fullscreen*/) {}
  // True stops the default logging.
  virtual bool OnConsoleMessage(RefPtr<Browser>, const std::string& /*message*/, const std::string& /*source*/,
                                int /*line*/) {
    return false;
  }
};

class KeyboardHandler {
 public:
  virtual ~KeyboardHandler() = default;
  // Before the page sees the key; true consumes it.
  virtual bool OnPreKeyEvent(RefPtr<Browser>, const KeyEvent&, bool* /*is_keyboard_shortcut*/) { return false; }
  virtual bool OnKeyEvent(RefPtr<Browser>, const KeyEvent&) { return false; }
};

// Certificate facts of a failed TLS connection.
struct SslInfo {
  unsigned cert_status = 0;  // the certificate status flags (0x1 common name invalid, ...)
  std::string subject, issuer;
  std::vector<std::string> der_chain, pem_chain;  // the certificate first, then its issuers
  int64_t valid_start = 0, valid_expiry = 0;      // seconds since 1970, 0 unknown
};

class RequestHandler {
 public:
  virtual ~RequestHandler() = default;
  // True cancels the navigation.
  virtual bool OnBeforeBrowse(RefPtr<Browser>, RefPtr<Frame>, RefPtr<Request>, bool /*is_redirect*/) { return false; }
  // True: the client handled a link meant for a new tab; the page stays.
  virtual bool OnOpenURLFromTab(RefPtr<Browser>, RefPtr<Frame>, const std::string& /*target_url*/,
                                WindowOpenDisposition, bool /*user_gesture*/) {
    return false;
  }
  // On IO, for every request the layer serves (custom schemes and intercepted addresses).
  virtual ReturnValue OnBeforeResourceLoad(RefPtr<Browser>, RefPtr<Frame>, RefPtr<Request>, RefPtr<RequestCallback>) {
    return ReturnValue::kContinue;
  }
  // On IO; null lets the scheme handler factories answer.
  virtual RefPtr<ResourceHandler> GetResourceHandler(RefPtr<Browser>, RefPtr<Frame>, RefPtr<Request>) { return nullptr; }
  // A URL no scheme of the browser serves; allow hands it to the system.
  virtual void OnProtocolExecution(RefPtr<Browser>, const std::string& /*url*/, bool& /*allow*/) {}
  // True: the callback decides; false cancels the request.
  virtual bool OnCertificateError(RefPtr<Browser>, ErrorCode, const std::string& /*request_url*/, const SslInfo&,
                                  RefPtr<RequestCallback>) {
    return false;
  }
  virtual void OnRenderProcessTerminated(RefPtr<Browser>, TerminationStatus) {}
};

// Context menu: the layer fills the model with the default items; a client may clear it
// or add its own (command ids from kMenuIdUserFirst).
inline constexpr int kMenuIdUserFirst = 26500;
inline constexpr int kMenuIdUserLast = 28500;
enum ContextMenuTypeFlags : unsigned { kMenuTypePage = 1u << 0, kMenuTypeFrame = 1u << 1, kMenuTypeLink = 1u << 2,
                                       kMenuTypeMedia = 1u << 3, kMenuTypeSelection = 1u << 4, kMenuTypeEditable = 1u << 5 };

struct ContextMenuParams {
  int x = 0, y = 0;
  unsigned type_flags = 0;
  std::string link_url, source_url, page_url, frame_url;
};

class MenuModel : public RefCounted {
 public:
  struct Item {
    int command_id;  // 0 for a separator; negative for a default item of the layer
    std::string label;
  };
  bool Clear() { items_.clear(); return true; }
  size_t GetCount() const { return items_.size(); }
  bool AddSeparator() { items_.push_back({0, {}}); return true; }
  bool AddItem(int command_id, std::string label) { items_.push_back({command_id, std::move(label)}); return true; }
  const std::vector<Item>& items() const { return items_; }
  std::vector<Item>& mutable_items() { return items_; }

 private:
  std::vector<Item> items_;
};

class ContextMenuHandler {
 public:
  virtual ~ContextMenuHandler() = default;
  virtual void OnBeforeContextMenu(RefPtr<Browser>, RefPtr<Frame>, const ContextMenuParams&, RefPtr<MenuModel>) {}
  // True: the client ran the command.
  virtual bool OnContextMenuCommand(RefPtr<Browser>, RefPtr<Frame>, const ContextMenuParams&, int /*command_id*/,
                                    unsigned /*event_flags*/) {
    return false;
  }
};

class DownloadItem : public RefCounted {
 public:
  virtual std::string GetURL() = 0;
  virtual std::string GetSuggestedFileName() = 0;
  virtual bool IsComplete() = 0;
  virtual bool IsCanceled() = 0;
  virtual int GetPercentComplete() = 0;
};

class BeforeDownloadCallback : public RefCounted {
 public:
  // An empty path with show_dialog asks the user; an empty path without it cancels.
  virtual void Continue(const std::string& download_path, bool show_dialog) = 0;
};

class DownloadHandler {
 public:
  virtual ~DownloadHandler() = default;
  virtual void OnBeforeDownload(RefPtr<Browser>, RefPtr<DownloadItem>, const std::string& /*suggested_name*/,
                                RefPtr<BeforeDownloadCallback>) {}
  virtual void OnDownloadUpdated(RefPtr<Browser>, RefPtr<DownloadItem>) {}
};

// The client of a browser: its handlers (null: default behaviour) and its messages.
class Client : public RefCounted {
 public:
  virtual LifeSpanHandler* GetLifeSpanHandler() { return nullptr; }
  virtual LoadHandler* GetLoadHandler() { return nullptr; }
  virtual DisplayHandler* GetDisplayHandler() { return nullptr; }
  virtual KeyboardHandler* GetKeyboardHandler() { return nullptr; }
  virtual RequestHandler* GetRequestHandler() { return nullptr; }
  virtual ContextMenuHandler* GetContextMenuHandler() { return nullptr; }
  virtual DownloadHandler* GetDownloadHandler() { return nullptr; }
  // Windowless browsers only.
  virtual RenderHandler* GetRenderHandler() { return nullptr; }
  // A message from the browser's renderer; true when handled.
  virtual bool OnProcessMessageReceived(RefPtr<Browser>, ProcessId /*source*/, RefPtr<ProcessMessage>) { return false; }
};

}  // namespace embed
