// The browser process over WebKitGTK: the GTK main loop is UI, IO and FILE are task threads
// of our own, every browser is a WebKitWebView in a GTK window, the custom schemes are
// WebKit URI schemes whose requests are served on IO through the layer's resource road.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <sys/random.h>
#include <unistd.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "embed/api/app.h"
#include "embed/api/frames.h"
#include "embed/api/internal.h"
#include "embed/api/resource_loader.h"
#include "embed/gtk/channel.h"
#include "embed/gtk/cookies_gtk.h"
#include "embed/gtk/downloads.h"
#include "embed/gtk/glib_runner.h"
#include "embed/gtk/gtk.h"
#include "embed/gtk/offscreen.h"
#include "embed/gtk/proxy.h"
#include "embed/gtk/scheme_response.h"
#include "embed/gtk/trust_glue.h"
#include "embed/gtk/view_gtk.h"

namespace embed {
namespace gtk {
namespace {

struct Process {
  Settings settings;
  RefPtr<App> app;
  WebKitWebContext* context = nullptr;
  RefPtr<GlibRunner> ui;
  RefPtr<TaskThread> io, file;
  std::map<int, GBrowser*> browsers;  // by page id; a browser removes itself when closed
  std::vector<std::string> standard_schemes;
  std::vector<std::pair<std::string, unsigned>> custom_schemes;  // with their options, for every context
  GVariant* extension_init = nullptr;                           // the web processes' initialisation data
  std::map<std::string, WebKitWebContext*> contexts_by_path;    // of request contexts with a cache path
  GMainLoop* loop = nullptr;
  std::string proxy_address;
  WebKitWebView* spare_view = nullptr;  // the first browser's view, its web process starting
  WebKitUserContentManager* content = nullptr;  // every view's: the rules of our origins' loads
  TrustGlue trust{browsers};                    // of cross_origin_pages
};
Process* g = nullptr;

GBrowser* Find(WebKitWebView* view) {
  if (!g || !view) return nullptr;
  auto it = g->browsers.find(int(webkit_web_view_get_page_id(view)));
  return it == g->browsers.end() ? nullptr : it->second;
}

}  // namespace

void GBrowser::OnUserMessage(WebKitUserMessage* message) {
  if (g_strcmp0(webkit_user_message_get_name(message), kUserMessageName) != 0) return;
  RefPtr<ProcessMessage> m = FromVariant(webkit_user_message_get_parameters(message));
  if (!m || closed_) return;
  RefPtr<GBrowser> self(this);
  auto args = m->GetArgumentList();
  const std::string& name = m->GetName();
  if (!internal::IsInternal(name)) {
    if (client_) client_->OnProcessMessageReceived(self, ProcessId::kRenderer, m);
    return;
  }
  if (g->trust.Told(this, name, *args)) return;
  if (name == internal::kFrame) {
    if (args->GetBool(2)) editable_focus_ = false;  // a new main document has nothing focused yet
    OnFrameReport(*args);
  } else if (name == internal::kFrameGone) {
    OnFrameGone(*args);
  } else if (name == internal::kFocus) {
    editable_focus_ = args->GetBool(0);
  } else if (name == "embed.console") {
    if (DisplayHandler* dh = client_ ? client_->GetDisplayHandler() : nullptr)
      dh->OnConsoleMessage(self, args->GetString(0), args->GetString(1), args->GetInt(2));
  }
}

namespace {

gboolean OnKey(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* b = static_cast<GBrowser*>(data);
  KeyboardHandler* kh = b->client_ ? b->client_->GetKeyboardHandler() : nullptr;
  if (!kh) return FALSE;
  KeyEvent k;
  k.type = event->type == GDK_KEY_RELEASE ? KeyEventType::kKeyUp : KeyEventType::kRawKeyDown;
  k.windows_key_code = VirtualKeyCode(event->keyval);
  k.native_key_code = int(event->hardware_keycode);
  k.focus_on_editable_field = b->editable_focus_;
  if (event->state & GDK_SHIFT_MASK) k.modifiers |= kEventFlagShiftDown;
  if (event->state & GDK_CONTROL_MASK) k.modifiers |= kEventFlagControlDown;
  if (event->state & GDK_MOD1_MASK) k.modifiers |= kEventFlagAltDown;
  bool shortcut = false;
  return kh->OnPreKeyEvent(RefPtr(b), k, &shortcut);
}

void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  GBrowser* b = Find(view);
  if (!b || !b->client_) return;
  RefPtr<GBrowser> self(b);
  LoadHandler* lh = b->client_->GetLoadHandler();
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      b->load_.main_navigation = false;  // decided, or never asked about
      b->load_.browser_load_started = b->load_.browser_load_asked && !b->load_.browser_load.empty();
      if (!std::exchange(b->load_.loading_client_text, false)) b->load_.client_text.clear();
      if (lh) lh->OnLoadingStateChange(self, true, b->CanGoBack(), b->CanGoForward());
      break;
    case WEBKIT_LOAD_COMMITTED:
      b->load_.browser_loading = false;
      b->load_.browser_load.clear();
      b->load_.browser_load_started = b->load_.browser_load_retried = false;
      g->trust.MainLoadEnded(b, true);
      b->load_.document = webkit_web_view_get_uri(view) ? webkit_web_view_get_uri(view) : "";
      if (lh) lh->OnLoadStart(self, b->main_);
      if (DisplayHandler* dh = b->client_->GetDisplayHandler()) dh->OnAddressChange(self, b->main_, b->main_->GetURL());
      break;
    case WEBKIT_LOAD_FINISHED:
      if (lh) {
        lh->OnLoadEnd(self, b->main_, 200);
        lh->OnLoadingStateChange(self, false, b->CanGoBack(), b->CanGoForward());
      }
      break;
    default:
      break;
  }
}

// Loading stopped. WebKit tells so before the commit or failure that ends a load, in the same
// dispatch: a started load of the client's still unended after it is one WebKit lost.
void OnLoadingChanged(WebKitWebView* view, GParamSpec*, gpointer) {
  GBrowser* b = Find(view);
  if (!b || webkit_web_view_is_loading(view) || !b->load_.browser_load_started) return;
  PostTask(ThreadId::kUI, [self = RefPtr(b)] {
    if (self->closed_ || !self->view_ || webkit_web_view_is_loading(self->view_) || !self->load_.browser_load_started ||
        self->load_.browser_load.empty() || std::exchange(self->load_.browser_load_retried, true))
      return;
    self->load_.browser_load_started = false;
    self->GetMainFrame()->LoadURL(self->load_.browser_load);
  });
}

gboolean OnLoadFailed(WebKitWebView* view, WebKitLoadEvent event, gchar* uri, GError* error, gpointer) {
  GBrowser* b = Find(view);
  // A document that had committed stopped loading (a new navigation cancels what it still
  // loads): what was decided since then is the next load's, and stays.
  if (b && event != WEBKIT_LOAD_COMMITTED) {
    b->load_.browser_loading = false;
    b->load_.browser_load_started = b->load_.browser_load_retried = false;
    g->trust.MainLoadEnded(b, false);
    // Not for the failure of a load the client's replaced.
    if (uri && WithoutFragment(uri) == WithoutFragment(b->load_.browser_load)) b->load_.browser_load.clear();
  }
  LoadHandler* lh = b && b->client_ ? b->client_->GetLoadHandler() : nullptr;
  if (!lh) return FALSE;
  if (uri && b->load_.failed_by_layer == uri) {
    b->load_.failed_by_layer.clear();  // the interruption of a load already reported
    return TRUE;
  }
  ErrorCode code = MapError(error);
  if (code == ErrorCode::kUnknownUrlScheme) {
    bool allow = false;
    if (RequestHandler* rh = b->client_->GetRequestHandler()) rh->OnProtocolExecution(RefPtr(b), uri, allow);
    if (allow) g_app_info_launch_default_for_uri(uri, nullptr, nullptr);
  }
  lh->OnLoadError(RefPtr(b), b->main_, code, error ? error->message : "", uri ? uri : "");
  return TRUE;  // the client shows its own page
}

gboolean OnTlsError(WebKitWebView* view, gchar* uri, GTlsCertificate* cert, GTlsCertificateFlags flags, gpointer) {
  GBrowser* b = Find(view);
  RequestHandler* rh = b && b->client_ ? b->client_->GetRequestHandler() : nullptr;
  if (!rh) return FALSE;
  SslInfo info;
  // GLib's flags as the certificate status names of the program.
  if (flags & G_TLS_CERTIFICATE_BAD_IDENTITY) info.cert_status |= 0x1;
  if (flags & (G_TLS_CERTIFICATE_NOT_ACTIVATED | G_TLS_CERTIFICATE_EXPIRED)) info.cert_status |= 0x2;
  if (flags & G_TLS_CERTIFICATE_UNKNOWN_CA) info.cert_status |= 0x4;
  if (flags & G_TLS_CERTIFICATE_REVOKED) info.cert_status |= 0x40;
  if (flags & (G_TLS_CERTIFICATE_INSECURE | G_TLS_CERTIFICATE_GENERIC_ERROR)) info.cert_status |= 0x80;
  for (GTlsCertificate* c = cert; c; c = g_tls_certificate_get_issuer(c)) {
    gchar* pem = nullptr;
    GByteArray* der = nullptr;
    g_object_get(c, "certificate-pem", &pem, "certificate", &der, nullptr);
    info.pem_chain.emplace_back(pem ? pem : "");
    info.der_chain.emplace_back(der ? std::string(reinterpret_cast<char*>(der->data), der->len) : std::string());
    g_free(pem);
    if (der) g_byte_array_unref(der);
  }
  ErrorCode code = (info.cert_status & 0x2) ? ErrorCode::kCertDateInvalid
                   : (info.cert_status & 0x1) ? ErrorCode::kCertCommonNameInvalid
                   : (info.cert_status & 0x4) ? ErrorCode::kCertAuthorityInvalid
                                              : ErrorCode::kCertInvalid;
  rh->OnCertificateError(RefPtr(b), code, uri ? uri : "", info, nullptr);
  return TRUE;  // never proceeds
}

WindowOpenDisposition Disposition(WebKitNavigationAction* a) {
  guint button = webkit_navigation_action_get_mouse_button(a);
  guint mods = webkit_navigation_action_get_modifiers(a);
  if (button == 2 || (mods & GDK_CONTROL_MASK)) return WindowOpenDisposition::kNewBackgroundTab;
  return WindowOpenDisposition::kNewForegroundTab;
}

gboolean OnDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  GBrowser* b = Find(view);
  RequestHandler* rh = b && b->client_ ? b->client_->GetRequestHandler() : nullptr;
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* rd = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(rd);
    const bool top = webkit_response_policy_decision_is_main_frame_main_resource(rd);
    if (g->trust.RefusesAnswer(b, rd)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    // An intercepted address the layer could not serve fails as a load error of its own frame:
    // a sub-frame's failure is not the main frame's. Only the proxy's own answers of those
    // addresses say so: another site's answer naming a failure of the layer is that site's page.
    SoupMessageHeaders* rh = webkit_uri_response_get_http_headers(response);
    const char* failed_url = webkit_uri_response_get_uri(response);
    const char* failed = rh && failed_url && HasPrefixIn(failed_url, g->settings.intercepted_prefixes)
                             ? soup_message_headers_get_one(rh, kErrorHeader)
                             : nullptr;
    if (failed && b) {
      if (top) b->load_.failed_by_layer = failed_url;
      webkit_policy_decision_ignore(decision);
      if (LoadHandler* lh = b->client_ ? b->client_->GetLoadHandler() : nullptr)
        lh->OnLoadError(RefPtr(b), top ? RefPtr<Frame>(b->main_) : b->SubFrame(failed_url), ErrorCode(atoi(failed)),
                        "load failed", failed_url);
      return TRUE;
    }
    if (!webkit_response_policy_decision_is_mime_type_supported(rd)) {
      webkit_policy_decision_download(decision);
      return TRUE;
    }
    return FALSE;
  }
  auto* nd = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nd);
  WebKitURIRequest* req = webkit_navigation_action_get_request(action);
  std::string url = webkit_uri_request_get_uri(req);
  if (g->trust.RefusesNavigation(b, type, action)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (!rh) return FALSE;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    if (g->trust.RefusesWindow(b, action)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    // A link aimed at another tab: the client may take it; otherwise "create" follows.
    if (rh->OnOpenURLFromTab(RefPtr(b), b->main_, url, Disposition(action),
                             webkit_navigation_action_is_user_gesture(action))) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    return FALSE;
  }
  auto request = Request::Create();
  request->SetURL(url);
  request->SetMethod(webkit_uri_request_get_http_method(req) ? webkit_uri_request_get_http_method(req) : "GET");
  bool redirect = webkit_navigation_action_is_redirect(action);
  if (rh->OnBeforeBrowse(RefPtr(b), b->NavigatingFrame(url), request, redirect)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

void OnClose(WebKitWebView* view, gpointer) {
  if (GBrowser* b = Find(view)) b->Close(true);
}

void OnTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
  GBrowser* b = Find(view);
  if (!b) return;
  RequestHandler* rh = b->client_ ? b->client_->GetRequestHandler() : nullptr;
  b->frames_.clear();
  b->load_.acted.clear();
  b->load_.browser_load_started = false;  // the client is told
  if (rh)
    rh->OnRenderProcessTerminated(RefPtr(b), reason == WEBKIT_WEB_PROCESS_CRASHED ? TerminationStatus::kCrashed
                                             : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                                                 ? TerminationStatus::kOutOfMemory
                                                 : TerminationStatus::kKilled);
}

gboolean OnContextMenu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit, gpointer) {
  GBrowser* b = Find(view);
  ContextMenuHandler* ch = b && b->client_ ? b->client_->GetContextMenuHandler() : nullptr;
  if (!ch) return FALSE;
  ContextMenuParams params;
  guint ctx = webkit_hit_test_result_get_context(hit);
  if (ctx & WEBKIT_HIT_TEST_RESULT_CONTEXT_DOCUMENT) params.type_flags |= kMenuTypePage;
  if (ctx & WEBKIT_HIT_TEST_RESULT_CONTEXT_LINK) params.type_flags |= kMenuTypeLink;
  if (ctx & (WEBKIT_HIT_TEST_RESULT_CONTEXT_IMAGE | WEBKIT_HIT_TEST_RESULT_CONTEXT_MEDIA)) params.type_flags |= kMenuTypeMedia;
  if (ctx & WEBKIT_HIT_TEST_RESULT_CONTEXT_SELECTION) params.type_flags |= kMenuTypeSelection;
  if (ctx & WEBKIT_HIT_TEST_RESULT_CONTEXT_EDITABLE) params.type_flags |= kMenuTypeEditable;
  if (const char* l = webkit_hit_test_result_get_link_uri(hit)) params.link_url = l;
  params.page_url = b->main_->GetURL();
  auto model = MakeRef<MenuModel>();
  guint n = webkit_context_menu_get_n_items(menu);
  for (guint i = 0; i < n; ++i) {
    WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, i);
    if (webkit_context_menu_item_is_separator(item)) model->AddSeparator();
    else model->AddItem(-1 - int(i), "");  // a default item, kept by position
  }
  ch->OnBeforeContextMenu(RefPtr(b), b->main_, params, model);
  if (model->GetCount() == 0) return TRUE;  // no menu at all
  // Rebuild: default items the client kept, then its own items as actions.
  std::vector<WebKitContextMenuItem*> keep;
  for (guint i = 0; i < n; ++i) keep.push_back(WEBKIT_CONTEXT_MENU_ITEM(g_object_ref(webkit_context_menu_get_item_at_position(menu, i))));
  webkit_context_menu_remove_all(menu);
  for (const auto& it : model->items()) {
    if (it.command_id == 0) {
      webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
    } else if (it.command_id < 0) {
      size_t pos = size_t(-1 - it.command_id);
      if (pos < keep.size()) webkit_context_menu_append(menu, WEBKIT_CONTEXT_MENU_ITEM(g_object_ref(keep[pos])));
    } else {
      GSimpleAction* action = g_simple_action_new(("embed-cmd-" + std::to_string(it.command_id)).c_str(), nullptr);
      struct Cmd {
        RefPtr<GBrowser> b;
        ContextMenuParams p;
        int id;
      };
      g_signal_connect_data(action, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer d) {
                              auto* c = static_cast<Cmd*>(d);
                              if (auto* h = c->b->client_ ? c->b->client_->GetContextMenuHandler() : nullptr)
                                h->OnContextMenuCommand(c->b, c->b->main_, c->p, c->id, 0);
                            }),
                            new Cmd{RefPtr(b), params, it.command_id},
                            [](gpointer d, GClosure*) { delete static_cast<Cmd*>(d); }, GConnectFlags(0));
      webkit_context_menu_append(menu, webkit_context_menu_item_new_from_gaction(G_ACTION(action), it.label.c_str(), nullptr));
      g_object_unref(action);
    }
  }
  for (auto* k : keep) g_object_unref(k);
  return FALSE;
}

GtkWidget* OnCreate(WebKitWebView* view, WebKitNavigationAction* action, gpointer);

void ConnectView(GBrowser* b) {
  WebKitWebView* v = b->view_;
  g_signal_connect(v, "user-message-received", G_CALLBACK(+[](WebKitWebView* view, WebKitUserMessage* m, gpointer) -> gboolean {
                     if (GBrowser* b = Find(view)) b->OnUserMessage(m);
                     return TRUE;
                   }),
                   nullptr);
  g_signal_connect(v, "load-changed", G_CALLBACK(OnLoadChanged), nullptr);
  g_signal_connect(v, "load-failed", G_CALLBACK(OnLoadFailed), nullptr);
  g_signal_connect(v, "notify::is-loading", G_CALLBACK(OnLoadingChanged), nullptr);
  g_signal_connect(v, "load-failed-with-tls-errors", G_CALLBACK(OnTlsError), nullptr);
  g_signal_connect(v, "decide-policy", G_CALLBACK(OnDecidePolicy), nullptr);
  g_signal_connect(v, "close", G_CALLBACK(OnClose), nullptr);
  g_signal_connect(v, "web-process-terminated", G_CALLBACK(OnTerminated), nullptr);
  g_signal_connect(v, "context-menu", G_CALLBACK(OnContextMenu), nullptr);
  g_signal_connect(v, "create", G_CALLBACK(OnCreate), nullptr);
  g_signal_connect(v, "notify::title", G_CALLBACK(+[](WebKitWebView* view, GParamSpec*, gpointer) {
                     GBrowser* b = Find(view);
                     if (DisplayHandler* dh = b && b->client_ ? b->client_->GetDisplayHandler() : nullptr)
                       dh->OnTitleChange(RefPtr(b), webkit_web_view_get_title(view) ? webkit_web_view_get_title(view) : "");
                   }),
                   nullptr);
}

}  // namespace

void GBrowser::Attach(const WindowInfo& info) {
  GtkWidget* w = GTK_WIDGET(view_);
  if (info.windowless) {
    // The window that shows the frames is the client's; the browser's window calls reach
    // the parent's top-level window.
    windowless_ = true;
    window_ = info.parent ? gtk_widget_get_toplevel(GTK_WIDGET(info.parent)) : nullptr;
    osr_ = std::make_unique<OffscreenView>(view_, this, client_.get(), info.transparent_painting);
    g_signal_connect(osr_->window(), "key-press-event", G_CALLBACK(OnKey), this);
    g_signal_connect(osr_->window(), "key-release-event", G_CALLBACK(OnKey), this);
    return;
  }
  if (info.parent) {
    gtk_container_add(GTK_CONTAINER(info.parent), w);
    gtk_widget_show(w);
    window_ = gtk_widget_get_toplevel(GTK_WIDGET(info.parent));
  } else {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(window_), info.decorated);
    if (!info.title.empty()) gtk_window_set_title(GTK_WINDOW(window_), info.title.c_str());
    if (!info.bounds.IsEmpty()) gtk_window_set_default_size(GTK_WINDOW(window_), info.bounds.width, info.bounds.height);
    gtk_window_move(GTK_WINDOW(window_), info.bounds.x, info.bounds.y);
    gtk_container_add(GTK_CONTAINER(window_), w);
    g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer d) -> gboolean {
                       static_cast<GBrowser*>(d)->Close(false);
                       return TRUE;
                     }),
                     this);
  }
  // Keys reach the client before the page and the default handler.
  g_signal_connect(window_, "key-press-event", G_CALLBACK(OnKey), this);
  g_signal_connect(window_, "key-release-event", G_CALLBACK(OnKey), this);
}

void GBrowser::Close(bool force) {
  if (closing_ || closed_) return;
  if (!force)
    if (LifeSpanHandler* ls = client_ ? client_->GetLifeSpanHandler() : nullptr)
      if (ls->DoClose(RefPtr(this))) return;
  closing_ = true;
  PostTask(ThreadId::kUI, [self = RefPtr(this)] { self->Closed(); });
}

void GBrowser::Closed() {
  closed_ = true;
  RefPtr<GBrowser> keep(this);
  if (LifeSpanHandler* ls = client_ ? client_->GetLifeSpanHandler() : nullptr) ls->OnBeforeClose(keep);
  g->browsers.erase(id_);
  for (auto& [id, f] : frames_) f->valid_ = false;
  frames_.clear();
  osr_.reset();
  // The view and a parent's window may outlive the browser: nothing of theirs calls it again.
  g_signal_handlers_disconnect_by_data(view_, this);
  if (window_ && !windowless_) g_signal_handlers_disconnect_by_data(window_, this);
  if (window_ && gtk_widget_get_parent(GTK_WIDGET(view_)) == window_)
    gtk_widget_destroy(window_);
  else if (GtkWidget* parent = gtk_widget_get_parent(GTK_WIDGET(view_)))
    gtk_container_remove(GTK_CONTAINER(parent), GTK_WIDGET(view_));
  window_ = nullptr;
  // A client may hold its browser: after the close neither keeps the other alive.
  client_ = nullptr;
  Release();  // the reference of the browser table
}

namespace {

WebKitSettings* NewSettings() {
  const Settings& s = g->settings;
  WebKitSettings* ws = webkit_settings_new();
  if (!s.user_agent.empty()) webkit_settings_set_user_agent(ws, s.user_agent.c_str());
  webkit_settings_set_enable_developer_extras(ws, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(ws, TRUE);
  webkit_settings_set_enable_media_stream(ws, TRUE);
  webkit_settings_set_media_playback_requires_user_gesture(ws, FALSE);
  webkit_settings_set_hardware_acceleration_policy(
      ws, s.hardware_acceleration ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // A page shown again from WebKit's page cache would keep the context released when it was
  // left: history moves load their page again, which gets a context of its own.
  webkit_settings_set_enable_page_cache(ws, FALSE);
  // Web security stays on for every document: those of cross_origin_pages get their
  // cross-origin reads from the proxy's grant and the tunnel (kTunnelPath).
  return ws;
}

// A new (floating) view of context (null: the process's), or a popup's view related to its
// opener's (its context and settings). WebKit leaves a few blocks of every view it builds in a cycle of
// its own after the view is gone: the leak checker does not look at what the build makes (a
// view still held is never a leak it sees either, WebKit's page table keeps it).
WebKitWebView* NewView(WebKitWebView* related, WebKitWebContext* context = nullptr) {
  WebKitSettings* ws = related ? WEBKIT_SETTINGS(g_object_ref(webkit_web_view_get_settings(related))) : NewSettings();
#if defined(__SANITIZE_ADDRESS__)
  __lsan_disable();
#endif
  // Pages play their media without a click first, as the client's pages expect.
  WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  GObject* view = related ? G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "settings", ws,
                                                  "website-policies", policies, "user-content-manager", g->content, nullptr))
                          : G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context ? context : g->context,
                                                  "settings", ws, "website-policies", policies, "user-content-manager",
                                                  g->content, nullptr));
  g_object_unref(policies);
#if defined(__SANITIZE_ADDRESS__)
  __lsan_enable();
#endif
  g_object_unref(ws);
  return WEBKIT_WEB_VIEW(view);
}

GBrowser* NewBrowser(WebKitWebView* view, RefPtr<Client> client, bool popup) {
  auto* b = new GBrowser(view, std::move(client), popup);
  b->AddRef();  // held by the table until closed
  g->browsers[b->id_] = b;
  ConnectView(b);
  return b;
}

// A popup's window appears once WebKit knows its geometry.
void OnReadyToShow(WebKitWebView* v, gpointer d) {
  auto* b = static_cast<GBrowser*>(d);
  WebKitWindowProperties* wp = webkit_web_view_get_window_properties(v);
  GdkRectangle geo{};
  webkit_window_properties_get_geometry(wp, &geo);
  WindowInfo info;
  info.bounds = {geo.x, geo.y, geo.width > 0 ? geo.width : 800, geo.height > 0 ? geo.height : 600};
  info.windowless = b->windowless_;
  b->Attach(info);
  if (!info.windowless) gtk_widget_show_all(b->window_);
  if (LifeSpanHandler* ls = b->client_ ? b->client_->GetLifeSpanHandler() : nullptr) ls->OnAfterCreated(RefPtr(b));
}

GtkWidget* OnCreate(WebKitWebView* view, WebKitNavigationAction* action, gpointer) {
  GBrowser* opener = Find(view);
  if (!opener) return nullptr;
  WebKitURIRequest* req = webkit_navigation_action_get_request(action);
  std::string url = req ? webkit_uri_request_get_uri(req) : "";
  bool opened_by_ours = false;
  if (!g->trust.MayCreate(opener, action, &opened_by_ours)) return nullptr;
  WindowInfo info;
  RefPtr<Client> client = opener->client_;
  BrowserSettings settings;
  PopupFeatures features;
  if (LifeSpanHandler* ls = opener->client_ ? opener->client_->GetLifeSpanHandler() : nullptr)
    if (ls->OnBeforePopup(RefPtr(opener), opener->main_, url, "", WindowOpenDisposition::kNewPopup,
                          webkit_navigation_action_is_user_gesture(action), features, info, client, settings))
      return nullptr;
  WebKitWebView* popup = NewView(view);
  GBrowser* b = NewBrowser(popup, client, true);
  b->request_context_ = opener->request_context_;
  b->windowless_ = info.windowless;
  b->opener_ = opener->id_;
  b->opened_by_ours_ = opened_by_ours;
  b->load_.main_navigation = true;  // its first load, decided here
  g_signal_connect(popup, "ready-to-show", G_CALLBACK(OnReadyToShow), b);
  return GTK_WIDGET(popup);
}

// Every request of a standard custom scheme, on UI: the job runs on IO.
void OnSchemeRequest(WebKitURISchemeRequest* request, gpointer) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  GBrowser* b = Find(view);
  auto req = Request::Create();
  std::string url = webkit_uri_scheme_request_get_uri(request);
  SoupMessageHeaders* in = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin = GrantedOrigin(in, g->settings.cross_origin_pages);
  if (!g->trust.Admits(b, url, in)) {
    GError* e = g_error_new(NetErrorQuark(), int(ErrorCode::kAccessDenied), "refused");
    webkit_uri_scheme_request_finish_error(request, e);
    g_error_free(e);
    return;
  }
  if (origin && IsPreflight(webkit_uri_scheme_request_get_http_method(request), in)) {
    SoupMessageHeaders* preflight = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    GrantPreflight(in, origin, preflight);
    GInputStream* empty = g_memory_input_stream_new();
    WebKitURISchemeResponse* r = webkit_uri_scheme_response_new(empty, 0);
    webkit_uri_scheme_response_set_status(r, SOUP_STATUS_NO_CONTENT, nullptr);
    webkit_uri_scheme_response_set_http_headers(r, preflight);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, r);
    g_object_unref(r);
    g_object_unref(empty);
    return;
  }
  std::string tunnel_origin;
  if (std::string target = TunnelTarget(url, g->settings.cross_origin_pages, &tunnel_origin); !target.empty()) {
    ServeTunnelled(request, target, origin, tunnel_origin);
    return;
  }
  HeaderMap headers;
  if (SoupMessageHeaders* h = in) {
    SoupMessageHeadersIter it;
    soup_message_headers_iter_init(&it, h);
    const char *name, *value;
    while (soup_message_headers_iter_next(&it, &name, &value)) headers.emplace(name, value);
  }
  req->SetURL(url);
  req->SetHeaderMap(std::move(headers));
  if (const char* m = webkit_uri_scheme_request_get_http_method(request)) req->SetMethod(m);
  RefPtr<Browser> browser = b ? RefPtr<Browser>(b) : nullptr;
  RefPtr<Frame> frame = b ? RefPtr<Frame>(b->main_) : nullptr;
  ServeScheme(request, origin, browser, frame, b ? b->client_ : nullptr, req);
}

// A custom scheme of the client in one web context.
void RegisterScheme(WebKitWebContext* context, const std::string& name, unsigned options) {
  WebKitSecurityManager* sm = webkit_web_context_get_security_manager(context);
  // A local scheme's resources show only in pages of local schemes. The pages of
  // cross_origin_pages ("http://webapps") show those of the page schemes too, as the switch
  // allowed them; their pages remain an origin of their own to every other page.
  bool page_scheme = (options & kSchemeStandard) && !g->settings.cross_origin_pages.empty();
  if ((options & kSchemeLocal) && !page_scheme) webkit_security_manager_register_uri_scheme_as_local(sm, name.c_str());
  if (options & kSchemeSecure) webkit_security_manager_register_uri_scheme_as_secure(sm, name.c_str());
  if (options & kSchemeCorsEnabled) webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, name.c_str());
  if (options & kSchemeDisplayIsolated)
    webkit_security_manager_register_uri_scheme_as_display_isolated(sm, name.c_str());
  // Only standard schemes carry pages; the others are never navigated.
  if (options & kSchemeStandard)
    webkit_web_context_register_uri_scheme(context, name.c_str(), OnSchemeRequest, nullptr, nullptr);
}

class Registrar : public SchemeRegistrar {
 public:
  bool AddCustomScheme(const std::string& name, unsigned options) override {
    RegisterScheme(g->context, name, options);
    g->custom_schemes.emplace_back(name, options);
    if (options & kSchemeStandard) g->standard_schemes.push_back(name);
    return true;
  }
};


void OnDownloadStarted(WebKitWebContext*, WebKitDownload* d, gpointer) {
  GBrowser* b = Find(webkit_download_get_web_view(d));
  if (!b || !b->client_ || !b->client_->GetDownloadHandler()) {
    webkit_download_cancel(d);
    return;
  }
  TakeDownload(d, RefPtr<Browser>(b), b->client_,
               [b = RefPtr(b)]() -> GtkWidget* { return b->closed_ || b->windowless_ ? nullptr : b->window_; });
}

// 128 random bits as hex: the key of the loopback proxy, handed to our web processes only.
std::string NewProxyKey() {
  unsigned char bytes[16];
  if (getrandom(bytes, sizeof bytes, 0) != ssize_t(sizeof bytes)) return {};
  std::string key;
  char hex[3];
  for (unsigned char b : bytes) {
    std::snprintf(hex, sizeof hex, "%02x", b);
    key += hex;
  }
  return key;
}

BrowserRef LookupBrowser(int page_id) {
  BrowserRef ref;
  if (!g) return ref;
  auto it = g->browsers.find(page_id);
  if (it != g->browsers.end()) {
    ref.browser = it->second;
    ref.frame = it->second->main_;
    ref.client = it->second->client_;
  }
  return ref;
}

// Plain-http requests of the data manager's views go through the loopback proxy.
void UseLoopbackProxy(WebKitWebsiteDataManager* dm, const std::string& proxy) {
  WebKitNetworkProxySettings* ps = webkit_network_proxy_settings_new(nullptr, nullptr);
  webkit_network_proxy_settings_add_proxy_for_scheme(ps, "http", proxy.c_str());
  webkit_website_data_manager_set_network_proxy_settings(dm, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, ps);
  webkit_network_proxy_settings_free(ps);
}

// Plain-http requests go through the loopback proxy; its address and key reach the web
// processes with the initialisation data.
std::string StartLoopbackProxy(WebKitWebsiteDataManager* dm, const std::string& key) {
  std::string proxy =
      StartProxy(g->settings.intercepted_prefixes, g->settings.cross_origin_pages, key, &LookupBrowser,
                 webkit_website_data_manager_get_cookie_manager(dm));
  if (!proxy.empty()) UseLoopbackProxy(dm, proxy);
  return proxy;
}

// Website data kept in cache_path (its data in "data" below it), or nowhere when it is empty.
WebKitWebsiteDataManager* NewDataManager(const std::string& cache_path) {
  if (cache_path.empty()) return webkit_website_data_manager_new_ephemeral();
  const std::string data = cache_path + "/data";
  return webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory",
                                         cache_path.c_str(), nullptr);
}

// What every web context of the process is given: cache model, languages, no sandbox, the
// download handler, the client's schemes and the web processes' extension.
void SetUpWebContext(WebKitWebContext* context) {
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
  if (!g->settings.locale.empty()) {
    const char* langs[] = {g->settings.locale.c_str(), nullptr};
    webkit_web_context_set_preferred_languages(context, langs);
  }
  // The renderer's runner opens files, databases and audio devices: no sandbox.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  webkit_web_context_set_sandbox_enabled(context, FALSE);
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_signal_connect(context, "download-started", G_CALLBACK(OnDownloadStarted), nullptr);
  if (context == g->context) return;  // the process's context gets the rest while it starts
  for (const auto& [name, options] : g->custom_schemes) RegisterScheme(context, name, options);
  if (g->extension_init) {
    webkit_web_context_set_web_extensions_directory(context, g->settings.renderer_extension_dir.c_str());
    webkit_web_context_set_web_extensions_initialization_user_data(context, g->extension_init);
  }
}

// A web context of its own for website data in cache_path (none kept when empty).
WebKitWebContext* NewWebContext(const std::string& cache_path) {
  WebKitWebsiteDataManager* dm = NewDataManager(cache_path);
  if (!g->proxy_address.empty()) UseLoopbackProxy(dm, g->proxy_address);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(dm);
  if (!g->proxy_address.empty()) MarkTunnelCredentials(webkit_website_data_manager_get_cookie_manager(dm));
  g_object_unref(dm);
  SetUpWebContext(context);
  return context;
}

// The web context of a request context's storage: the process's for the global storage; for a
// cache path, the one context of the process kept there; else one made for the storage and
// kept with it.
struct ContextData : RequestContext::BackendData {
  explicit ContextData(WebKitWebContext* c) : context(c) {}
  ~ContextData() override { g_object_unref(context); }
  WebKitWebContext* context;
};
WebKitWebContext* WebContextFor(const RefPtr<RequestContext>& request_context) {
  if (!request_context || request_context->IsGlobal()) return g->context;
  const RequestContext* storage = request_context->storage();
  const std::string& path = storage->settings().cache_path;
  if (!path.empty()) {
    WebKitWebContext*& context = g->contexts_by_path[path];
    if (!context) context = NewWebContext(path);
    return context;
  }
  if (!storage->backend_data()) storage->set_backend_data(std::make_unique<ContextData>(NewWebContext("")));
  return static_cast<ContextData*>(storage->backend_data())->context;
}

}  // namespace
}  // namespace gtk

RefPtr<CookieManager> CookieManager::GetGlobalManager() {
  static RefPtr<CookieManager>* m = new RefPtr<CookieManager>(gtk::NewCookieManager());
  return *m;
}

bool Initialize(const Settings& settings, RefPtr<App> app) {
  using gtk::g;
  if (g) return false;
  // Without acceleration nothing draws with GL: GDK is kept from probing it (it loads the GL
  // driver, tens of milliseconds of gtk_init).
  if (!settings.hardware_acceleration) {
    g_setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", FALSE);
    g_setenv("GDK_GL", "disable", FALSE);
  }
  if (geteuid() == 0) g_setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", FALSE);
  if (!gtk_init_check(nullptr, nullptr)) return false;
  std::string proxy_key = gtk::NewProxyKey();
  if (proxy_key.empty()) return false;
  g = new gtk::Process;
  g->settings = settings;
  g->trust.SetOurs(settings.cross_origin_pages);
  g->app = app;
  g->ui = MakeRef<gtk::GlibRunner>();
  g->io = TaskThread::Start("IO");
  g->file = TaskThread::Start("FILE");
  SetTaskRunner(ThreadId::kUI, g->ui);
  SetTaskRunner(ThreadId::kIO, g->io);
  SetTaskRunner(ThreadId::kFILE, g->file);

  WebKitWebsiteDataManager* dm = gtk::NewDataManager(settings.cache_path);
  g->proxy_address = gtk::StartLoopbackProxy(dm, proxy_key);
  g->context = webkit_web_context_new_with_website_data_manager(dm);
  g_object_unref(dm);
  gtk::SetUpWebContext(g->context);
  g->content = webkit_user_content_manager_new();

  if (app) {
    gtk::Registrar registrar;
    app->OnRegisterCustomSchemes(registrar);
    // WebKit's media player loads only the protocols it is told to allow.
    std::string allowed;
    if (const char* old = g_getenv("WEBKIT_GST_ALLOWED_URI_PROTOCOLS")) allowed = old;
    for (const auto& scheme : g->standard_schemes) allowed += (allowed.empty() ? "" : ",") + scheme;
    if (!allowed.empty()) g_setenv("WEBKIT_GST_ALLOWED_URI_PROTOCOLS", allowed.c_str(), TRUE);
  }

  if (!settings.renderer_extension_dir.empty()) {
    // Initialisation data (channel.h).
    webkit_web_context_set_web_extensions_directory(g->context, settings.renderer_extension_dir.c_str());
    auto init = ProcessMessage::Create(gtk::kInitName);
    auto args = init->GetArgumentList();
    args->SetDictionary(0, settings.renderer_init_data ? settings.renderer_init_data->Copy() : DictionaryValue::Create());
    auto prefixes = ListValue::Create();
    for (size_t i = 0; i < settings.intercepted_prefixes.size(); ++i) prefixes->SetString(i, settings.intercepted_prefixes[i]);
    args->SetList(1, prefixes);
    args->SetString(2, proxy_key);
    auto schemes = ListValue::Create();
    for (size_t i = 0; i < g->standard_schemes.size(); ++i) schemes->SetString(i, g->standard_schemes[i]);
    args->SetList(3, schemes);
    args->SetString(4, g->proxy_address);
    auto origins = ListValue::Create();
    for (size_t i = 0; i < settings.cross_origin_pages.size(); ++i) origins->SetString(i, settings.cross_origin_pages[i]);
    args->SetList(5, origins);
    g->extension_init = g_variant_ref_sink(gtk::ToVariant(*init));
    webkit_web_context_set_web_extensions_initialization_user_data(g->context, g->extension_init);
  }
  if (!g->proxy_address.empty())
    gtk::MarkTunnelCredentials(
        webkit_website_data_manager_get_cookie_manager(webkit_web_context_get_website_data_manager(g->context)));
  // The first browser's view is made now and its web process started (a message no handler
  // takes), so that the process sets itself up while the client builds its window.
  g->spare_view = WEBKIT_WEB_VIEW(g_object_ref_sink(gtk::NewView(nullptr)));
  webkit_web_view_send_message_to_page(g->spare_view, webkit_user_message_new(gtk::kStartMessageName, nullptr),
                                       nullptr, nullptr, nullptr);
  // The rules take tens of milliseconds to compile: the web process starts meanwhile. They are
  // in place before the application's first word, so before any page loads.
  g->trust.AddLoadRules(g->content, g->standard_schemes);
  if (app)
    if (auto bph = app->GetBrowserProcessHandler()) bph->OnContextInitialized();
  return true;
}

void RunMessageLoop() {
  if (!gtk::g) return;
  gtk::g->loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(gtk::g->loop);
  g_main_loop_unref(gtk::g->loop);
  gtk::g->loop = nullptr;
}

void QuitMessageLoop() {
  if (gtk::g && gtk::g->loop) g_main_loop_quit(gtk::g->loop);
}

void Shutdown() {
  using gtk::g;
  if (!g) return;
  for (auto [id, b] : std::map<int, gtk::GBrowser*>(g->browsers)) b->Closed();
  while (gtk::MarkingTunnelCredentials()) g_main_context_iteration(nullptr, TRUE);
  // The relay first: an answer it streams would keep the loop below busy for as long as it runs.
  gtk::StopProxy();
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  g->io->Stop();
  g->file->Stop();
  SetTaskRunner(ThreadId::kIO, nullptr);
  SetTaskRunner(ThreadId::kFILE, nullptr);
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  if (g->spare_view) g_object_unref(std::exchange(g->spare_view, nullptr));
  g->ui->Stop();
  SetTaskRunner(ThreadId::kUI, nullptr);
  g_object_unref(g->context);
  if (g->content) g_object_unref(g->content);
  for (auto& [path, context] : g->contexts_by_path) g_object_unref(context);
  if (g->extension_init) g_variant_unref(g->extension_init);
  ClearSchemeHandlerFactories();
  delete g;
  g = nullptr;
}

RefPtr<Browser> CreateBrowserSync(const WindowInfo& window_info, RefPtr<Client> client, const std::string& url,
                                  const BrowserSettings& settings, RefPtr<RequestContext> request_context) {
  using gtk::g;
  if (!g) return nullptr;
  WebKitWebContext* context = gtk::WebContextFor(request_context);
  WebKitWebView* view = context == g->context ? std::exchange(g->spare_view, nullptr) : nullptr;
  if (!view) view = WEBKIT_WEB_VIEW(g_object_ref_sink(gtk::NewView(nullptr, context)));
  (void)settings;
  gtk::GBrowser* b = gtk::NewBrowser(view, std::move(client), false);
  b->request_context_ = request_context ? request_context : RequestContext::GetGlobalContext();
  g_object_unref(view);  // the browser holds it
  b->Attach(window_info);
  if (!window_info.parent && !window_info.windowless) gtk_widget_show_all(b->window_);
  RefPtr<Browser> ref(b);
  if (LifeSpanHandler* ls = b->client_ ? b->client_->GetLifeSpanHandler() : nullptr) ls->OnAfterCreated(ref);
  if (!url.empty()) {
    b->load_.main_navigation = true;
    b->OwnLoad(url);
    gtk::GBrowser::AnnounceBrowserLoad(view);
    webkit_web_view_load_uri(view, url.c_str());
  }
  return ref;
}

bool CreateBrowser(const WindowInfo& window_info, RefPtr<Client> client, const std::string& url,
                   const BrowserSettings& settings, RefPtr<RequestContext> request_context) {
  return PostTask(ThreadId::kUI, [=] { CreateBrowserSync(window_info, client, url, settings, request_context); });
}

namespace gtk {

int VirtualKeyCode(unsigned keyval) {
  if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F24) return 0x70 + int(keyval - GDK_KEY_F1);
  if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z) return 'A' + int(keyval - GDK_KEY_a);
  if (keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z) return int(keyval);
  if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9) return int(keyval);
  static const std::pair<guint, int> kKeys[] = {
      {GDK_KEY_space, 0x20},  {GDK_KEY_BackSpace, 0x08}, {GDK_KEY_Tab, 0x09},   {GDK_KEY_Return, 0x0D},
      {GDK_KEY_Escape, 0x1B}, {GDK_KEY_Delete, 0x2E},    {GDK_KEY_Left, 0x25},  {GDK_KEY_Up, 0x26},
      {GDK_KEY_Right, 0x27},  {GDK_KEY_Down, 0x28},      {GDK_KEY_Home, 0x24},  {GDK_KEY_End, 0x23},
      {GDK_KEY_Page_Up, 0x21}, {GDK_KEY_Page_Down, 0x22}};
  for (auto [k, vk] : kKeys)
    if (k == keyval) return vk;
  return 0;
}

WebKitWebContext* GetWebContext() { return g ? g->context : nullptr; }
std::string GetProxyAddress() { return g ? g->proxy_address : std::string(); }

void AllowCertificateForHost(GTlsCertificate* certificate, const std::string& host) {
  if (!g) return;
  webkit_web_context_allow_tls_certificate_for_host(g->context, certificate, host.c_str());
  AllowTunnelCertificate(certificate, host);
}

WebKitWebView* GetWebView(const RefPtr<Browser>& browser) {
  auto* b = dynamic_cast<GBrowser*>(browser.get());
  return b ? b->view_ : nullptr;
}

}  // namespace gtk
}  // namespace embed
