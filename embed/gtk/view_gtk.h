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
      self->main_navigation_ = true;
      if (!url.empty()) self->OwnLoad(url);
      AnnounceBrowserLoad(v);
      f(v);
    });
  }
  // The browser's own loads are told by their address too: a decision of a load started before
  // (a first load slow to be decided) may take the flag above.
  void OwnLoad(const std::string& url) {
    if (own_loads_.size() >= 8) own_loads_.erase(own_loads_.begin());
    own_loads_.emplace_back(WithoutFragment(url));
  }
  bool TakeOwnLoad(const std::string& url) {
    auto it = std::find(own_loads_.begin(), own_loads_.end(), WithoutFragment(url));
    if (it == own_loads_.end()) return false;
    own_loads_.erase(it);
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
    if (std::exchange(main_navigation_, false)) return main_;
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
  bool main_navigation_ = false;  // the browser started a main-frame navigation not yet decided
  std::vector<std::string> own_loads_;  // the addresses of those not decided yet (without fragment)
  bool browser_loading_ = false;  // and its load, decided, has not committed yet
  // The address of the browser's own load decided last, until it commits or fails: WebKit may
  // ask for its document before it tells the load started.
  std::string browser_load_;
  // Whether the client asked for that load by its address, and it has started: WebKit ends it
  // with a commit or a failure, but for one it loses when it replaces the view's web process
  // under way; that one is asked for again, once.
  bool browser_load_asked_ = false;
  bool browser_load_started_ = false;
  bool browser_load_retried_ = false;
  // The address of the client's own text (LoadString) while the main frame shows it, and
  // whether the load starting is that text's.
  std::string client_text_;
  bool loading_client_text_ = false;
  // The address of the main frame's document (the view's address is that of a load under way, a
  // redirect's target).
  std::string document_;
  std::string failed_by_layer_;  // the address whose load the layer already reported failed
  bool editable_focus_ = false;
  bool windowless_ = false;                // a popup of a windowless opener is windowless too
  int opener_ = -1;                        // the page id of the view that opened this popup
  bool opened_by_ours_ = false;            // a popup that a document of ours opened
  std::string handed_back_;                // the address of the way back let through, not loaded yet
  // The address of the load decided last that the top may show though others started it (a
  // history move, a redirect of the client's load, the way back), until the main frame's load ends.
  std::string shown_at_top_;
  PendingLoads pending_loads_;             // the loads of our pages decided and not answered yet
  // The frames whose documents, of other origins, the student acted in (the page's side tells):
  // each may move the top window until its document is replaced.
  std::set<int64_t> acted_;
  bool last_act_ours_ = false;  // the student's latest act is in a document of ours
  // The loads of our scheme's pages whose own requests must name a document of this origin (by
  // address without fragment: the origin, the address), or they are refused.
  std::multimap<std::string, std::pair<std::string, std::string>, std::less<>> named_loads_;
  // The addresses our main document asked to show in a window it names, not loaded yet.
  std::deque<std::string> named_opens_;
  std::string opener_named_;  // the address its opener asked this popup for, let through, not loaded yet
  std::unique_ptr<OffscreenView> osr_;     // the windowless browser's view
};

}  // namespace embed::gtk
