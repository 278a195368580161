// Browsers and frames. In the browser process a browser has a host (its window); in a
// renderer the same browser (same identifier) is seen from the page's side, without one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "embed/api/process_message.h"
#include "embed/api/ref_counted.h"
#include "embed/api/request_context.h"

namespace embed {

class Browser;
class BrowserHost;
class Client;
class DragData;
struct KeyEvent;
struct MouseEvent;
enum class MouseButton;
enum class PaintElementType;

class Frame : public RefCounted {
 public:
  virtual bool IsValid() = 0;
  virtual int64_t GetIdentifier() = 0;
  virtual std::string GetName() = 0;
  virtual std::string GetURL() = 0;
  virtual bool IsMain() = 0;
  // The frame whose document holds this frame, null for a main frame. In a renderer a parent
  // the page cannot place is a frame without address (not valid); a backend that does not
  // follow parents returns null for every frame.
  virtual RefPtr<Frame> GetParent() { return nullptr; }
  // In a renderer: whether a document of another origin started the load of the frame's current
  // document, so chose its address. A backend that cannot tell returns false.
  virtual bool IsPlacedByOthers() { return false; }
  virtual RefPtr<Browser> GetBrowser() = 0;
  virtual void LoadURL(const std::string& url) = 0;
  // Shows html as the frame's document under the address url.
  virtual void LoadString(const std::string& html, const std::string& url) = 0;
  virtual void ExecuteJavaScript(const std::string& code, const std::string& script_url, int start_line) = 0;
};

class Browser : public RefCounted {
 public:
  virtual int GetIdentifier() = 0;
  virtual bool IsSame(const RefPtr<Browser>& other) { return other && other->GetIdentifier() == GetIdentifier(); }
  // Null in a renderer.
  virtual RefPtr<BrowserHost> GetHost() = 0;
  virtual bool IsPopup() = 0;
  virtual RefPtr<Frame> GetMainFrame() = 0;
  // Null when the browser knows no frame by that identifier or name.
  virtual RefPtr<Frame> GetFrame(int64_t identifier) = 0;
  virtual RefPtr<Frame> GetFrameByName(const std::string& name) = 0;
  virtual std::vector<int64_t> GetFrameIdentifiers() = 0;
  virtual bool CanGoBack() = 0;
  virtual bool CanGoForward() = 0;
  virtual void GoBack() = 0;
  virtual void GoForward() = 0;
  virtual void Reload() = 0;
  virtual void StopLoad() = 0;
  virtual bool IsLoading() = 0;
  // Sends to the other side of this browser. Callable from any thread; messages sent from
  // one thread arrive in sending order. The message is serialised at once, so the caller
  // may change it afterwards.
  virtual bool SendProcessMessage(ProcessId target, RefPtr<ProcessMessage> message) = 0;
};

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool IsEmpty() const { return width <= 0 || height <= 0; }
};

// Native window handle of the backend (a GtkWidget* with WebKitGTK).
using WindowHandle = void*;

enum class WindowState { kNormal, kMinimized, kMaximized, kFullscreen };

// How a browser is hosted. A windowed browser lives in a window of its own or, with a
// parent, inside the parent container. A windowless one paints into memory for its client's
// render handler (the parent only names the window that shows it).
struct WindowInfo {
  WindowHandle parent = nullptr;
  Rect bounds;
  bool decorated = true;
  bool windowless = false;
  bool transparent_painting = false;  // windowless: the page's background may be transparent
  std::string title;
};

struct BrowserSettings {
  std::string accept_language_list;
  int windowless_frame_rate = 0;
};

struct PopupFeatures {
  int x = 0, y = 0, width = 0, height = 0;
  bool x_set = false, y_set = false, width_set = false, height_set = false;
};

class BrowserHost : public RefCounted {
 public:
  virtual RefPtr<Browser> GetBrowser() = 0;
  virtual RefPtr<Client> GetClient() = 0;
  // The context the browser was created with (a pop-up: its opener's); the global context when
  // it was given none.
  virtual RefPtr<RequestContext> GetRequestContext() { return RequestContext::GetGlobalContext(); }
  // Asks the page (unless forced) and then closes the browser; the client hears DoClose and
  // OnBeforeClose.
  virtual void CloseBrowser(bool force_close) = 0;
  virtual void SetFocus(bool focus) = 0;
  virtual WindowHandle GetWindowHandle() = 0;
  virtual void ShowDevTools() = 0;
  virtual void CloseDevTools() = 0;
  virtual void SetMouseCursorChangeDisabled(bool disabled) = 0;
  virtual void Invalidate() = 0;

  // The top-level window that holds the browser.
  virtual void SetWindowBounds(const Rect& bounds) = 0;
  virtual Rect GetWindowBounds() = 0;
  // Sizes outside [min, max] are refused by the window system (an empty max: no limit).
  virtual void SetWindowSizeLimits(int min_width, int min_height, int max_width, int max_height) = 0;
  virtual void SetWindowState(WindowState state) = 0;
  virtual WindowState GetWindowState() = 0;
  virtual void ShowWindow(bool show) = 0;
  // Raises the window and gives it the keyboard focus.
  virtual void PresentWindow() = 0;

  // Windowless browsers (render.h): the host's size, visibility, repaint, input and drag
  // calls. Windowed browsers ignore them.
  virtual void WasResized() {}
  virtual void WasHidden(bool /*hidden*/) {}
  virtual void NotifyScreenInfoChanged() {}
  virtual void InvalidateElement(PaintElementType) {}
  virtual void SendMouseClickEvent(const MouseEvent&, MouseButton, bool /*mouse_up*/, int /*click_count*/) {}
  virtual void SendMouseMoveEvent(const MouseEvent&, bool /*mouse_leave*/) {}
  virtual void SendMouseWheelEvent(const MouseEvent&, int /*delta_x*/, int /*delta_y*/) {}
  virtual void SendKeyEvent(const KeyEvent&) {}
  virtual void SendFocusEvent(bool /*focus*/) {}
  virtual void SendCaptureLostEvent() {}
  virtual void DragTargetDragEnter(const RefPtr<DragData>&, const MouseEvent&, unsigned /*allowed_ops*/) {}
  virtual void DragTargetDragOver(const MouseEvent&, unsigned /*allowed_ops*/) {}
  virtual void DragTargetDragLeave() {}
  virtual void DragTargetDrop(const MouseEvent&) {}
  virtual void DragSourceEndedAt(int /*x*/, int /*y*/, unsigned /*operation*/) {}
  virtual void DragSourceSystemDragEnded() {}
};

}  // namespace embed
