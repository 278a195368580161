#include "embed/gtk/trust_glue.h"

#include <glib/gstdio.h>

#include <algorithm>
#include <utility>

#include "embed/api/internal.h"
#include "embed/gtk/channel.h"
#include "embed/gtk/proxy.h"
#include "embed/gtk/view_gtk.h"

namespace embed::gtk {

// What the trust rules know of a view, and of every view of the process.
ViewFacts TrustGlue::FactsOf(GBrowser* b) const {
  ViewFacts v;
  v.id = b->id_;
  v.document = b->load_.document;
  v.address = b->main_->GetURL();
  v.client_text = b->load_.client_text;
  for (const auto& [id, f] : b->frames_) v.frames.push_back(f->url_);
  for (int64_t id : b->load_.acted)
    if (RefPtr<Frame> f = b->GetFrame(id)) v.acted.push_back(f->IsMain() ? b->load_.document : f->GetURL());
  v.last_act_ours = b->load_.last_act_ours;
  v.opener = b->opener_;
  v.opened_by_ours = b->opened_by_ours_;
  v.named_opens.assign(b->load_.named_opens.begin(), b->load_.named_opens.end());
  v.window_opens.assign(b->load_.window_opens.begin(), b->load_.window_opens.end());
  return v;
}

std::vector<ViewFacts> TrustGlue::AllViews() const {
  std::vector<ViewFacts> views;
  for (const auto& [id, b] : browsers_) views.push_back(FactsOf(b));
  return views;
}

namespace {

RequestFacts FactsOfRequest(WebKitURIRequest* request) {
  return FactsOfHeaders(request ? webkit_uri_request_get_http_headers(request) : nullptr);
}

}  // namespace

Starter TrustGlue::WhoOpens(GBrowser* opener, WebKitURIRequest* request, const std::string& url) const {
  return policy_.WhoOpens(FactsOf(opener), AllViews(), FactsOfRequest(request), url);
}

bool TrustGlue::Told(GBrowser* b, const std::string& name, const ListValue& args) {
  LoadState& load = b->load_;
  if (name == internal::kFrame || name == internal::kFrameGone) {
    load.acted.erase(internal::GetId64(args, 0));  // a new document has no act of the student's yet
    return false;
  }
  if (name == internal::kOpensNamed) {
    if (load.named_opens.size() >= 16) load.named_opens.pop_front();
    load.named_opens.push_back(args.GetString(0));
  } else if (name == internal::kOpensWindow) {
    if (load.window_opens.size() >= 16) load.window_opens.pop_front();
    load.window_opens.emplace_back(WithoutFragment(args.GetString(0)));
  } else if (name == internal::kActed) {
    for (size_t i = 0; i + 1 < args.GetSize(); i += 2) load.acted.insert(internal::GetId64(args, i));
  } else if (name == internal::kLastActOurs) {
    load.last_act_ours = args.GetBool(0);
  } else {
    return false;
  }
  return true;
}

void TrustGlue::MainLoadEnded(GBrowser* b, bool committed) {
  LoadState& load = b->load_;
  load.pending_loads.Clear();
  load.shown_at_top.clear();
  if (!committed) return;
  load.named_loads.clear();
  load.named_opens.clear();
  load.window_opens.clear();
  load.opener_named.clear();
}

bool TrustGlue::RefusesAnswer(GBrowser* b, WebKitResponsePolicyDecision* decision) {
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
  const bool top = webkit_response_policy_decision_is_main_frame_main_resource(decision);
  // Our page whose load others started: refused at the top. Decided before a failure is
  // shown: an error page never stands at an address a foreign document chose.
  WebKitURIRequest* asked = webkit_response_policy_decision_get_request(decision);
  const std::string url = asked && webkit_uri_request_get_uri(asked) ? webkit_uri_request_get_uri(asked) : "";
  if (url == kRefusedLoad || g_strcmp0(webkit_uri_response_get_uri(response), kRefusedLoad) == 0)
    return true;  // the page side refused it; the page stays
  if (!b) return false;
  auto same = [&](const std::string& load) { return !load.empty() && WithoutFragment(load) == WithoutFragment(url); };
  const bool let_through = same(b->load_.browser_load) || same(b->load_.shown_at_top);
  b->load_.pending_loads.Answered(url);
  // A frame took it: nothing waits for the top.
  if (!top && same(b->load_.shown_at_top)) b->load_.shown_at_top.clear();
  return top && policy_.RefusesTopAnswer(FactsOf(b), AllViews(), FactsOfRequest(asked), url, let_through);
}

bool TrustGlue::RefusesNavigation(GBrowser* b, WebKitPolicyDecisionType type, WebKitNavigationAction* action) {
  WebKitURIRequest* req = webkit_navigation_action_get_request(action);
  const std::string url = webkit_uri_request_get_uri(req);
  // A tunnel address is never a document.
  if (!TunnelTarget(url, ours_).empty()) return true;
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION || !b) return false;
  Navigation navigation;
  navigation.url = url;
  const bool asked = b->TakeOwnLoad(url);
  navigation.browsers_own = asked || b->load_.main_navigation;
  if (navigation.browsers_own) {
    b->load_.browser_loading = true;
    b->load_.browser_load = url;
    b->load_.browser_load_asked = asked;
  }
  navigation.browser_loading = b->load_.browser_loading;
  navigation.redirect = webkit_navigation_action_is_redirect(action);
  navigation.user_gesture = webkit_navigation_action_is_user_gesture(action);
  const WebKitNavigationType how = webkit_navigation_action_get_navigation_type(action);
  navigation.back_forward = how == WEBKIT_NAVIGATION_TYPE_BACK_FORWARD;
  navigation.history = navigation.back_forward || how == WEBKIT_NAVIGATION_TYPE_RELOAD;
  const NavigationVerdict verdict = policy_.DecideNavigation(FactsOf(b), AllViews(), FactsOfRequest(req), navigation);
  // Kept for the answer: a load only the top may show, or others' that the top may show. Whether
  // a sub-frame's document of ours is others' the page's side decides from its frames.
  b->load_.pending_loads.Decided(url, verdict.count);
  if (verdict.top_shows) b->load_.shown_at_top = url;
  if (verdict.refuse) return true;
  if (verdict.hand_back) b->load_.handed_back = url;
  if (verdict.opener_named) {
    b->load_.opener_named = url;
    if (auto opener = browsers_.find(b->opener_); opener != browsers_.end()) {
      auto& opens = opener->second->load_.named_opens;
      if (auto it = std::find(opens.begin(), opens.end(), url); it != opens.end()) opens.erase(it);
    }
  }
  if (!verdict.named_by.empty()) {
    if (b->load_.named_loads.size() >= 16) b->load_.named_loads.erase(b->load_.named_loads.begin());
    b->load_.named_loads.emplace(WithoutFragment(url), std::make_pair(verdict.named_by, url));
  }
  if (verdict.let_through) GBrowser::AnnounceBrowserLoad(b->view_, url);
  return false;
}

bool TrustGlue::RefusesWindow(GBrowser* b, WebKitNavigationAction* action) {
  WebKitURIRequest* req = webkit_navigation_action_get_request(action);
  const std::string url = webkit_uri_request_get_uri(req);
  return b && policy_.IsOurs(url) && !TrustPolicy::MayLoadOurPage(WhoOpens(b, req, url), url);
}

bool TrustGlue::MayCreate(GBrowser* opener, WebKitNavigationAction* action, bool* opened_by_ours) {
  WebKitURIRequest* req = webkit_navigation_action_get_request(action);
  const std::string url = req ? webkit_uri_request_get_uri(req) : "";
  // A window of our page only for a document of ours; the popup remembers who opened it.
  const bool checked = policy_.Checks();
  const Starter starter = checked && req ? WhoOpens(opener, req, url) : Starter::kOurs;
  if (checked && policy_.IsOurs(url) && !TrustPolicy::MayLoadOurPage(starter, url)) return false;
  // The asks are taken: the popup's own page cannot pass for its opener's later.
  auto& opens = opener->load_.named_opens;
  if (auto it = std::find(opens.begin(), opens.end(), url); it != opens.end()) opens.erase(it);
  auto& windows = opener->load_.window_opens;
  if (auto it = std::find(windows.begin(), windows.end(), WithoutFragment(url)); it != windows.end()) windows.erase(it);
  *opened_by_ours = starter == Starter::kOurs;
  return true;
}

// Whether a document of ours asks for an address of a page scheme (TrustPolicy::AsksOurPage).
bool TrustGlue::AsksOurs(GBrowser* b, const std::string& url, const RequestFacts& request) const {
  if (!b) return policy_.AsksOurPage(nullptr, request, false, false);
  const ViewFacts view = FactsOf(b);
  // The client's own load of this address, decided.
  const bool own = !b->load_.browser_load.empty() && WithoutFragment(b->load_.browser_load) == WithoutFragment(url);
  return policy_.AsksOurPage(&view, request, own, b->load_.pending_loads.AwaitsTop(url));
}

bool TrustGlue::Admits(GBrowser* b, const std::string& url, SoupMessageHeaders* headers) {
  const RequestFacts facts = FactsOfHeaders(headers);
  // Documents of other origins load nothing of the page schemes; the way back loads its page.
  const bool handed_back = b && !b->load_.handed_back.empty() && b->load_.handed_back == url && facts.makes_document;
  if (handed_back) b->load_.handed_back.clear();
  // A load whose decision left its starter to its request: refused unless the Referer WebKit
  // set names the origin asked for, the page shown kept (no failure reported).
  bool unnamed = false;
  if (b && facts.makes_document)
    if (auto named = b->load_.named_loads.find(WithoutFragment(url)); named != b->load_.named_loads.end()) {
      unnamed = !facts.referer || OriginOfUrl(*facts.referer) != named->second.first;
      if (unnamed) b->load_.failed_by_layer = named->second.second;
      b->load_.named_loads.erase(named);
    }
  // The load its opener asked for by the popup's name: its Referer names the popup's own page.
  const bool opener_named = b && !b->load_.opener_named.empty() && b->load_.opener_named == url && facts.makes_document;
  if (opener_named) b->load_.opener_named.clear();
  return !unnamed && (handed_back || opener_named || AsksOurs(b, url, facts));
}

// Compiled once into a folder of their own, gone again once they are loaded.
void TrustGlue::AddLoadRules(WebKitUserContentManager* content,
                             const std::vector<std::string>& standard_schemes) const {
  const std::string rules = policy_.LoadRules(standard_schemes);
  if (rules.empty()) return;
  gchar* dir = g_dir_make_tmp("embed-rules-XXXXXX", nullptr);
  if (!dir) return;
  WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(dir);
  GBytes* bytes = g_bytes_new(rules.data(), rules.size());
  WebKitUserContentFilter* filter = nullptr;
  bool done = false;
  auto* wait = new std::pair<WebKitUserContentFilter**, bool*>(&filter, &done);
  webkit_user_content_filter_store_save(
      store, "embed-rules", bytes, nullptr,
      +[](GObject* o, GAsyncResult* r, gpointer p) {
        auto* w = static_cast<std::pair<WebKitUserContentFilter**, bool*>*>(p);
        *w->first = webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(o), r, nullptr);
        *w->second = true;
        delete w;
      },
      wait);
  while (!done) g_main_context_iteration(nullptr, TRUE);
  if (filter) {
    webkit_user_content_manager_add_filter(content, filter);
    webkit_user_content_filter_unref(filter);
  }
  g_bytes_unref(bytes);
  g_object_unref(store);
  if (GDir* d = g_dir_open(dir, 0, nullptr)) {
    while (const char* name = g_dir_read_name(d)) {
      gchar* file = g_build_filename(dir, name, nullptr);
      g_remove(file);
      g_free(file);
    }
    g_dir_close(d);
  }
  g_rmdir(dir);
  g_free(dir);
}

}  // namespace embed::gtk
