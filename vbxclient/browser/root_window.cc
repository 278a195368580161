/*
 * Builds the GTK window around one browser and tracks both until they are gone. A normal window is
 * built first and then asks browser_window_ for a browser inside it; a pop-up starts with only its
 * BrowserWindow and gets its GTK window in OnBrowserCreated. On a normal close the delete event
 * asks the browser to close, and the browser's end schedules the window's destruction. The two
 * endings can come in either order, so each sets a flag and calls DoneTest, which tells the
 * delegate when both are set. GTK work belongs on the main thread.
 */
#include "vbxclient/browser/root_window.h"

#include <webkit2/webkit2.h>

#include "embed/gtk/gtk.h"
#include "vbxclient/browser/arg_params.h"
#include "vbxclient/browser/main_context.h"
#include "vbxclient/browser/main_message_loop.h"
#include "vbxclient/browser/window_geometry.h"
#include "vbxclient/browser/window_util.h"
#include "vbxclient/voxbee/runner/web_session.h"

using embed::RefPtr;

namespace {

constexpr int kButtonWidth = 72;
// Also added to the window's height when there are controls, so the bar takes nothing from the
// page's area.
constexpr int kBarHeight = 24;
constexpr int kCornerRadius = 10;  // the 20 x 20 corner ellipse

// Marks the pages give their drag areas with ("-webkit-app-region" or "app-region", in the
// computed style or written in the element's style attribute) become a move of the window.
constexpr char kDragScript[] = R"JS((function() {
  function region(el) {
    for (; el && el.nodeType === 1; el = el.parentElement) {
      var cs = getComputedStyle(el);
      var v = cs.getPropertyValue('-webkit-app-region') || cs.getPropertyValue('app-region');
      if (v !== 'drag' && v !== 'no-drag') {
        var m = /(?:-webkit-)?app-region\s*:\s*(no-drag|drag)/.exec(el.getAttribute('style') || '');
        v = m ? m[1] : '';
      }
      if (v === 'drag' || v === 'no-drag') return v;
    }
    return '';
  }
  document.addEventListener('mousedown', function(e) {
    if (e.button !== 0 || region(e.target) !== 'drag') return;
    e.preventDefault();
    window.webkit.messageHandlers.vbxDrag.postMessage(e.detail);
  }, true);
})();)JS";

// The button starts insensitive and stays so until OnSetLoadingState reports what the browser can
// do. self is handed to the signal as a bare pointer without a reference, so the object has to
// outlive the button.
GtkWidget* Button(GtkWidget* bar, const char* label, GCallback clicked, RootWindow* self) {
  GtkWidget* b = gtk_button_new_with_label(label);
  gtk_widget_set_size_request(b, kButtonWidth, kBarHeight);
  gtk_widget_set_sensitive(b, FALSE);
  g_signal_connect(b, "clicked", clicked, self);
  gtk_box_pack_start(GTK_BOX(bar), b, FALSE, FALSE, 0);
  return b;
}

}  // namespace

RootWindow::RootWindow() = default;

RootWindow::~RootWindow() = default;

// Stores the options and makes the BrowserWindow at once, on the calling thread; only the GTK part
// has to be on the main thread. The delegate is kept as a bare pointer and is used again when the
// browser is created and when the window ends.
void RootWindow::Init(Delegate* delegate, bool with_controls, bool with_osr, bool with_frame, const embed::Rect& rect,
                      const embed::BrowserSettings& settings, const std::string& url) {
  delegate_ = delegate;
  with_controls_ = with_controls;
  with_osr_ = with_osr;
  with_frame_ = with_frame;
  start_rect_ = rect;
  browser_window_ = MakeBrowserWindow(url);
  initialized_ = true;
  MainMessageLoop* loop = MainMessageLoop::Get();
  if (!loop || loop->RunsTasksOnCurrentThread()) {
    CreateNativeWindow(settings);
  } else {
    // The closure holds a reference, so the object can't go before the main loop has run the task.
    // Settings are copied because the caller's may be gone by then.
    loop->PostClosure([self = RefPtr<RootWindow>(this), settings] { self->CreateNativeWindow(settings); });
  }
}

// No GTK window is made here: the browser doesn't exist yet, and OnBrowserCreated supplies the
// window later. with_frame_ keeps its default of true, so pop-ups get neither the size rules, the
// rounded shape nor the drag script.
void RootWindow::InitAsPopup(Delegate* delegate, bool with_controls, bool with_osr,
                             const embed::PopupFeatures& features, embed::WindowInfo& window_info,
                             RefPtr<embed::Client>& client, embed::BrowserSettings&) {
  delegate_ = delegate;
  with_controls_ = with_controls;
  with_osr_ = with_osr;
  is_popup_ = true;
  // Only the features the page really set replace the defaults in start_rect_.
  if (features.x_set) start_rect_.x = features.x;
  if (features.y_set) start_rect_.y = features.y;
  if (features.width_set) start_rect_.width = features.width;
  if (features.height_set) start_rect_.height = features.height;
  browser_window_ = MakeBrowserWindow("");
  initialized_ = true;
  // Has to come after browser_window_ is made, since that object fills in the window info and
  // client which the caller passes on for the new browser.
  browser_window_->GetPopupConfig(window_info, client);
}

std::unique_ptr<BrowserWindow> RootWindow::MakeBrowserWindow(const std::string& url) {
  if (!with_osr_) return std::make_unique<BrowserWindow>(this, url);
  OsrRendererSettings settings;
  // Without a MainContext the renderer runs on the defaults of OsrRendererSettings.
  if (MainContext* context = MainContext::Get()) context->PopulateOsrSettings(settings);
  return std::make_unique<BrowserWindowOsr>(this, url, settings);
}

// Runs once per window, from Init or, for a windowless pop-up, from OnBrowserCreated. The position
// in start_rect_ isn't used, only its size.
void RootWindow::CreateNativeWindow(const embed::BrowserSettings& settings) {
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  // GTK drops its own reference when the window is destroyed; this one keeps window_ a valid
  // pointer until DoneTest releases it.
  g_object_ref(window_);  // kept until this object goes
  gtk_window_set_title(window_, kMainWindowTitle);
  SetWindowClass(window_, kMainWindowClass);
  gtk_window_set_decorated(window_, with_frame_);
  int width = start_rect_.IsEmpty() ? 800 : start_rect_.width;
  // The rectangle describes the page's area, and the bar is added on top. An empty rectangle with
  // controls gives 600 + 24 = 624 here, and the browser below is created with 624 - 24 = 600.
  int height = (start_rect_.IsEmpty() ? 600 : start_rect_.height) + (with_controls_ ? kBarHeight : 0);
  gtk_window_set_default_size(window_, width, height);
  uint32_t bg = MainContext::Get() ? MainContext::Get()->GetBackgroundColour() : 0xFFFFFFFF;
  SetWindowBackground(GTK_WIDGET(window_), bg);

  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(window_), column);
  if (with_controls_) {
    GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    back_ = Button(bar, "Back", G_CALLBACK(+[](GtkButton*, gpointer d) {
                     if (auto b = static_cast<RootWindow*>(d)->GetBrowser()) b->GoBack();
                   }), this);
    forward_ = Button(bar, "Forward", G_CALLBACK(+[](GtkButton*, gpointer d) {
                        if (auto b = static_cast<RootWindow*>(d)->GetBrowser()) b->GoForward();
                      }), this);
    reload_ = Button(bar, "Reload", G_CALLBACK(+[](GtkButton*, gpointer d) {
                       if (auto b = static_cast<RootWindow*>(d)->GetBrowser()) b->Reload();
                     }), this);
    stop_ = Button(bar, "Stop", G_CALLBACK(+[](GtkButton*, gpointer d) {
                     if (auto b = static_cast<RootWindow*>(d)->GetBrowser()) b->StopLoad();
                   }), this);
    edit_ = gtk_entry_new();
    gtk_widget_set_sensitive(edit_, FALSE);
    g_signal_connect(edit_, "activate", G_CALLBACK(+[](GtkEntry* entry, gpointer d) {
                       auto b = static_cast<RootWindow*>(d)->GetBrowser();
                       const char* text = gtk_entry_get_text(entry);
                       // An empty entry is ignored, as is Enter before the browser exists.
                       if (b && text && *text) b->GetMainFrame()->LoadURL(text);
                     }), this);
    gtk_box_pack_start(GTK_BOX(bar), edit_, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(column), bar, FALSE, FALSE, 0);
  }
  browser_parent_ = gtk_event_box_new();
  gtk_box_pack_start(GTK_BOX(column), browser_parent_, TRUE, TRUE, 0);

  g_signal_connect(window_, "delete-event", G_CALLBACK(OnDeleteEvent), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer d) {
                     static_cast<RootWindow*>(d)->OnDestroyed();
                   }), this);
  if (!with_frame_) {
    // The login state can change while the window is open, so the rules are checked again at each
    // configure event. Returning FALSE lets GTK go on handling the event.
    g_signal_connect(window_, "configure-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer d) -> gboolean {
                       static_cast<RootWindow*>(d)->ApplySizeRules();
                       return FALSE;
                     }), this);
    // The shape is cut for one exact size and must be set anew at each allocation.
    g_signal_connect(window_, "size-allocate", G_CALLBACK(+[](GtkWidget*, GdkRectangle*, gpointer d) {
                       static_cast<RootWindow*>(d)->ApplyRoundedShape();
                     }), this);
    // Applied once now as well, so that the limits hold before the window is first shown.
    ApplySizeRules();
  }

  // A pop-up's browser already exists; OnBrowserCreated attaches it to browser_parent_ with
  // ShowPopup.
  if (!is_popup_) {
    browser_window_->CreateBrowser(browser_parent_, {0, 0, width, height - (with_controls_ ? kBarHeight : 0)},
                                   settings, delegate_->GetRequestContext(this));
  }
  // Centred on the work area of the monitor the window opens on.
  embed::Rect area = WorkAreaAt({0, 0, width, height});
  embed::Rect pos = CenterInArea(area, area, width, height);
  gtk_window_move(window_, pos.x, pos.y);
  gtk_widget_show_all(GTK_WIDGET(window_));
  Show(0);
}

void RootWindow::AdoptPopupWindow(RefPtr<embed::Browser> browser) {
  // The browser layer made the pop-up's window itself: give it our title, class and notices.
  auto* window = static_cast<GtkWidget*>(browser->GetHost()->GetWindowHandle());
  // Without a GTK window as the handle nothing is adopted, and window_ stays null; the methods
  // that use it check for that.
  if (!window || !GTK_IS_WINDOW(window)) return;
  window_ = GTK_WINDOW(window);
  g_object_ref(window_);
  gtk_window_set_title(window_, kMainWindowTitle);
  // A window that is already realized keeps the class it has.
  if (!gtk_widget_get_realized(window)) SetWindowClass(window_, kMainWindowClass);
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer d) {
                     static_cast<RootWindow*>(d)->OnDestroyed();
                   }), this);
  if (!start_rect_.IsEmpty()) gtk_window_resize(window_, start_rect_.width, start_rect_.height);
}

// Joins the page's drag areas to the window: kDragScript posts a message on a left press in such
// an area, and the handler here starts the move. Does nothing when the browser has no web view.
void RootWindow::InstallDragScript(RefPtr<embed::Browser> browser) {
  WebKitWebView* view = embed::gtk::GetWebView(browser);
  if (!view) return;
  WebKitUserContentManager* ucm = webkit_web_view_get_user_content_manager(view);
  // The name is used three times and must agree: here, in the signal detail below and in the
  // script's messageHandlers.vbxDrag. A failed registration ends the set-up before the script is
  // added.
  if (!webkit_user_content_manager_register_script_message_handler(ucm, "vbxDrag")) return;
  g_signal_connect(ucm, "script-message-received::vbxDrag",
                   G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult*, gpointer d) {
                     auto* self = static_cast<RootWindow*>(d);
                     // The posted click count isn't read; the message alone starts the move.
                     if (self->window_) BeginWindowMove(self->window_);
                   }), this);
  WebKitUserScript* script = webkit_user_script_new(kDragScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  // The content manager holds its own reference to the script, so ours is given back.
  webkit_user_script_unref(script);
}

void RootWindow::ApplySizeRules() {
  if (!window_ || with_frame_) return;
  const bool logged_in = runner::IsLoggedIn();
  // applied_logged_in_ starts at -1, which equals neither 0 nor 1, so the first call always sets
  // the hints. After that, configure events pass through here cheaply until the login state flips.
  if (int(logged_in) == applied_logged_in_) return;
  applied_logged_in_ = logged_in;
  embed::Rect screen = ScreenSize(window_);
  SizeLimits l = MainWindowSizeLimits(logged_in, screen.width, screen.height);
  GdkGeometry geo{};
  geo.min_width = l.min_width;
  geo.min_height = l.min_height;
  geo.max_width = l.max_width;
  geo.max_height = l.max_height;
  gtk_window_set_geometry_hints(window_, nullptr, &geo, GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
}

void RootWindow::ApplyRoundedShape() {
  if (!window_ || with_frame_) return;
  int w = gtk_widget_get_allocated_width(GTK_WIDGET(window_));
  int h = gtk_widget_get_allocated_height(GTK_WIDGET(window_));
  SetRoundedShape(GTK_WIDGET(window_), w, h, kCornerRadius);
}

gboolean RootWindow::OnDeleteEvent(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<RootWindow*>(data);
  // The page's unload handlers run first; the window goes once the browser has closed.
  if (self->browser_window_ && !self->browser_window_->IsClosing() && self->browser_window_->GetBrowser()) {
    self->browser_window_->GetBrowser()->GetHost()->CloseBrowser(false);
    // TRUE stops GTK's default answer to the event, which is to destroy the window at once.
    return TRUE;
  }
  return FALSE;
}

void RootWindow::Show(int mode) {
  if (!window_) return;
  gtk_widget_show(GTK_WIDGET(window_));
  if (mode == 1) gtk_window_iconify(window_);
  else if (mode == 2) gtk_window_maximize(window_);
}

void RootWindow::Hide() {
  if (window_) gtk_widget_hide(GTK_WIDGET(window_));
}

void RootWindow::Close(bool force) {
  if (!window_) return;
  if (force) {
    // Destroying the widget directly sends no delete event, so OnDeleteEvent isn't asked and the
    // "destroy" handler runs straight away.
    gtk_widget_destroy(GTK_WIDGET(window_));
  } else {
    GdkEvent* e = gdk_event_new(GDK_DELETE);
    // gdk_event_free drops a reference on the event's window, so one is taken here; otherwise the
    // widget would lose its own.
    e->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(window_))));
    // Takes the same path as the user's close button: OnDeleteEvent decides whether the browser
    // closes first.
    gtk_main_do_event(e);
    gdk_event_free(e);
  }
}

void RootWindow::Present() {
  if (!window_) return;
  gtk_window_deiconify(window_);
  gtk_window_present(window_);
}

RefPtr<embed::Browser> RootWindow::GetBrowser() const {
  return browser_window_ ? browser_window_->GetBrowser() : nullptr;
}

void RootWindow::OnBrowserCreated(RefPtr<embed::Browser> browser) {
  if (is_popup_ && with_osr_ && !window_) {
    // A windowless pop-up is shown in a window of ours.
    CreateNativeWindow(embed::BrowserSettings());
    browser_window_->ShowPopup(browser_parent_, 0, 0, start_rect_.IsEmpty() ? 800 : start_rect_.width,
                               start_rect_.IsEmpty() ? 600 : start_rect_.height);
  } else if (is_popup_) {
    AdoptPopupWindow(browser);
  }
  if (!with_frame_) InstallDragScript(browser);
  browser_window_->SetFocus(true);
}

void RootWindow::OnBrowserWindowDestroyed() {
  // The browser layer still takes its view out of our window after this call: the window
  // goes on the next turn of the loop.
  browser_window_.reset();
  browser_destroyed_ = true;
  // A pop-up's window isn't destroyed from here, and one that is already destroyed needs no idle
  // source; both go straight to DoneTest.
  if (window_ && !window_destroyed_ && !is_popup_) {
    RefPtr<RootWindow> self(this);
    g_idle_add_full(G_PRIORITY_DEFAULT, +[](gpointer d) -> gboolean {
                      auto* w = static_cast<RootWindow*>(d);
                      // Checked again because the window may have been destroyed between
                      // scheduling and this turn. The destroy signal leads to OnDestroyed, which
                      // finishes through DoneTest.
                      if (w->window_ && !w->window_destroyed_) gtk_widget_destroy(GTK_WIDGET(w->window_));
                      return G_SOURCE_REMOVE;
                    },
                    self.get(), +[](gpointer d) { static_cast<RootWindow*>(d)->Release(); });
    self->AddRef();  // released by the idle source
    return;
  }
  DoneTest();
}

void RootWindow::OnSetAddress(const std::string& url) {
  if (edit_) gtk_entry_set_text(GTK_ENTRY(edit_), url.c_str());
}

void RootWindow::WhenFirstLoadEnds(std::function<void()> done) {
  if (first_load_ended_) return done();
  if (auto before = std::exchange(on_first_load_end_, nullptr)) {
    // Requests are chained by wrapping the earlier ones: after A, B and C the stored function runs
    // A, then B, then C.
    on_first_load_end_ = [before = std::move(before), done = std::move(done)] {
      before();
      done();
    };
  } else {
    on_first_load_end_ = std::move(done);
  }
}

void RootWindow::OnSetLoadingState(bool is_loading, bool can_go_back, bool can_go_forward) {
  // Comes before the controls check below, because windows without a bar have waiters too.
  if (!is_loading && !first_load_ended_) {
    first_load_ended_ = true;
    // The flag is set and the member emptied before the call, so a callback that calls
    // WhenFirstLoadEnds again is served at once and nothing runs twice.
    if (auto done = std::exchange(on_first_load_end_, nullptr)) done();
  }
  if (!with_controls_ || !back_) return;
  gtk_widget_set_sensitive(back_, can_go_back);
  gtk_widget_set_sensitive(forward_, can_go_forward);
  gtk_widget_set_sensitive(reload_, !is_loading);
  gtk_widget_set_sensitive(stop_, is_loading);
  gtk_widget_set_sensitive(edit_, TRUE);
}

void RootWindow::OnDestroyed() {
  // GTK may emit "destroy" more than once for a widget; only the first counts.
  if (window_destroyed_) return;
  window_destroyed_ = true;
  // The delegate may drop its reference during DoneTest, and this one keeps the object alive to
  // the end of the method.
  RefPtr<RootWindow> keep(this);
  DoneTest();
  NotifyCompanion(kCopyDataRootWindowDestroyed);
}

void RootWindow::DoneTest() {
  // Called after each of the two endings; the first call finds one flag still false and does
  // nothing. A null delegate_ means the notice has already gone out.
  if (window_destroyed_ && browser_destroyed_ && delegate_) {
    Delegate* d = delegate_;
    // Cleared, like window_, before the delegate is called, since that call may release the
    // object; no member is touched after it.
    delegate_ = nullptr;
    if (window_) {
      g_object_unref(window_);
      window_ = nullptr;
    }
    d->OnRootWindowDestroyed(this);
  }
}
