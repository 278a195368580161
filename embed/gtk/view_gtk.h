// A browser of the WebKitGTK backend: a WebKitWebView, its frames as the page side reports them,
// its host (window, input of a windowless view) and the state of its loads.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "embed/api/client.h"
#include "embed/api/frames.h"
#include "embed/api/internal.h"
#include "embed/api/threads.h"
#include "embed/gtk/channel.h"
#include "embed/gtk/load_state.h"
#include "embed/gtk/offscreen.h"
#include "embed/gtk/trust_policy.h"

namespace embed::gtk {

class GBrowser;

class GFrame : public FrameRecord {
 public:
  GFrame(GBrowser* b, int64_t id, bool main) : FrameRecord(id, main), b_(b) {}
  std::string GetURL() override;
  RefPtr<Browser> GetBrowser() override;
  void LoadURL(const std::string& url) override;
  void LoadString(const std::string& html, const std::string& url) override;
  void ExecuteJavaScript(const std::string& code, const std::string& script_url, int start_line) override;

  GBrowser* b_;
};

class GBrowser : public BrowserFrames<GBrowser, GFrame> {
 public:
  GBrowser(WebKitWebView* view, RefPtr<Client> client, bool popup) : view_(view), client_(std::move(client)), popup_(popup) {
    g_object_ref_sink(view_);
    id_ = int(webkit_web_view_get_page_id(view_));
    main_ = MakeRef<GFrame>(this, 0, true);
  }
  ~GBrowser() override {
    if (view_) g_object_unref(view_);
  }
  int GetIdentifier() override { return id_; }
  RefPtr<BrowserHost> GetHost() override;
  bool IsPopup() override { return popup_; }
  bool CanGoBack() override { return view_ && webkit_web_view_can_go_back(view_); }
  bool CanGoForward() override { return view_ && webkit_web_view_can_go_forward(view_); }
  void GoBack() override { NavigateMain([](WebKitWebView* v) { webkit_web_view_go_back(v); }); }
  void GoForward() override { NavigateMain([](WebKitWebView* v) { webkit_web_view_go_forward(v); }); }
  void Reload() override { NavigateMain([](WebKitWebView* v) { webkit_web_view_reload(v); }); }
  void StopLoad() override { OnUI([](WebKitWebView* v) { webkit_web_view_stop_loading(v); }); }
  bool IsLoading() override { return view_ && webkit_web_view_is_loading(view_); }

  bool SendProcessMessage(ProcessId target, RefPtr<ProcessMessage> message) override {
    if (target != ProcessId::kRenderer || !message || closed_ || internal::IsInternal(message->GetName())) return false;
    GVariant* payload = g_variant_ref_sink(ToVariant(*message));
    auto send = [self = RefPtr(this), payload] {
      if (self->view_ && !self->closed_)
        webkit_web_view_send_message_to_page(self->view_, webkit_user_message_new(kUserMessageName, payload), nullptr,
                                             nullptr, nullptr);
      g_variant_unref(payload);
    };
    if (CurrentlyOn(ThreadId::kUI))
      send();
    else if (!PostTask(ThreadId::kUI, send))
      g_variant_unref(payload);
    return true;
  }

  template <typename F>
  void OnUI(F f) {
    auto run = [self = RefPtr(this), f] {
      if (self->view_ && !self->closed_) f(self->view_);
    };
    if (CurrentlyOn(ThreadId::kUI))
      run();
    else
      PostTask(ThreadId::kUI, run);
  }

  // A navigation the browser starts itself: the main frame's, of url where it names one.
  template <typename F>
  void NavigateMain(F f, const std::string& url = {}) {
    OnUI([self = this, f, url](WebKitWebView* v) {
      self->load_.main_navigation = true;
      if (!url.empty()) self->OwnLoad(url);
      AnnounceBrowserLoad(v);
      f(v);
    });
  }
  // The browser's own loads are told by their address too: a decision of a load started before
  // (a first load slow to be decided) may take the flag above.
  void OwnLoad(const std::string& url) {
    if (load_.own_loads.size() >= 8) load_.own_loads.erase(load_.own_loads.begin());
    load_.own_loads.emplace_back(WithoutFragment(url));
  }
  bool TakeOwnLoad(const std::string& url) {
    auto it = std::find(load_.own_loads.begin(), load_.own_loads.end(), WithoutFragment(url));
    if (it == load_.own_loads.end()) return false;
    load_.own_loads.erase(it);
    return true;
  }
  // Without an address the page's next main-frame load is the browser's; with one, that load
  // of it only.
  static void AnnounceBrowserLoad(WebKitWebView* v, const std::string& url = {}) {
    GVariant* to = url.empty() ? nullptr : g_variant_new_string(url.c_str());
    webkit_web_view_send_message_to_page(v, webkit_user_message_new(kBrowserLoadName, to), nullptr, nullptr, nullptr);
  }
  // The frame a navigation policy decision is for. WebKit's decision does not name the frame:
  // one the browser started is the main frame's; one a page started is taken for a frame not
  // known yet (the page's own side releases the contexts its new document replaces).
  RefPtr<Frame> NavigatingFrame(const std::string& url) {
    if (std::exchange(load_.main_navigation, false)) return main_;
    return SubFrame(url);
  }
  // A sub-frame the browser side cannot name, at url.
  RefPtr<Frame> SubFrame(const std::string& url) {
    auto frame = MakeRef<GFrame>(this, -1, false);
    frame->valid_ = false;
    frame->url_ = url;
    return frame;
  }

  void Attach(const WindowInfo& info);
  void Close(bool force);
  void Closed();
  void OnUserMessage(WebKitUserMessage* message);

  WebKitWebView* view_;
  GtkWidget* window_ = nullptr;
  RefPtr<Client> client_;
  RefPtr<RequestContext> request_context_;  // a pop-up: its opener's
  bool popup_;
  int id_;
  std::atomic<bool> closed_{false};  // read by senders on any thread
  bool closing_ = false;
  LoadState load_;  // the state of its loads
  bool editable_focus_ = false;
  bool windowless_ = false;                // a popup of a windowless opener is windowless too
  int opener_ = -1;                        // the page id of the view that opened this popup
  bool opened_by_ours_ = false;            // a popup that a document of ours opened
  std::unique_ptr<OffscreenView> osr_;     // the windowless browser's view
};

}  // namespace embed::gtk
