#include "embed/gtk/trust_policy.h"

#include <glib.h>

#include <algorithm>
#include <cstring>

#include "embed/gtk/channel.h"
#include "embed/gtk/proxy.h"

namespace embed::gtk {

std::string OriginOfUrl(const std::string& url) {
  GUri* u = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!u) return {};
  std::string origin;
  if (g_uri_get_host(u)) {
    origin = std::string(g_uri_get_scheme(u)) + "://" + g_uri_get_host(u);
    if (g_uri_get_port(u) != -1) origin += ":" + std::to_string(g_uri_get_port(u));
  }
  g_uri_unref(u);
  return origin;
}

// A text as a pattern of WebKit's content rules, in JSON: "^" and the text, its special
// characters escaped.
namespace {

std::string RulePattern(const std::string& text) {
  std::string out = "\"^";
  for (char c : text) {
    if (std::strchr(".*+?()[]{}|^$\\", c)) out += "\\\\";
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::string TrustPolicy::LoadRules(const std::vector<std::string>& standard_schemes) const {
  if (ours_.empty() || standard_schemes.empty()) return {};
  std::string list;
  for (const auto& o : ours_) list += (list.empty() ? "" : ",") + RulePattern(o + "/");
  std::string rules;
  auto block = [&](const std::string& pattern, const char* unless, const char* types) {
    rules += std::string(rules.empty() ? "[" : ",") + R"({"trigger":{"url-filter":)" + pattern + R"(,")" + unless +
             R"(":[)" + list + "]" + types + R"(},"action":{"type":"block"}})";
  };
  // A frame's document load is the frame's first document's (about:blank): OnSchemeRequest
  // decides those.
  const char* kSubresources =
      R"(,"resource-type":["image","style-sheet","script","font","raw","svg-document","media","ping"])";
  for (const auto& scheme : standard_schemes) block(RulePattern(scheme + ":"), "unless-frame-url", kSubresources);
  // The tunnel's names of hosts (proxy.h), as its path.
  std::string hosts = R"("^http://[a-z0-9.-]*)" + RulePattern(kTunnelHostSuffix).substr(2, std::string::npos);
  hosts.insert(hosts.size() - 1, "[:/]");
  for (const char* unless : {"unless-frame-url", "unless-top-url"}) {
    for (const auto& o : ours_) block(RulePattern(o + kTunnelPath), unless, "");
    block(hosts, unless, "");
  }
  rules += "]";
  return rules;
}

// WebKit's navigations carry Upgrade-Insecure-Requests; its loads of https addresses tell their
// kind in Sec-Fetch-Mode and Sec-Fetch-Dest.
RequestFacts FactsOfHeaders(SoupMessageHeaders* headers) {
  RequestFacts r;
  if (!headers) return r;
  if (const char* referer = soup_message_headers_get_one(headers, "Referer")) r.referer = referer;
  if (const char* origin = soup_message_headers_get_one(headers, "Origin")) r.origin = origin;
  const char* mode = soup_message_headers_get_one(headers, "Sec-Fetch-Mode");
  const char* dest = soup_message_headers_get_one(headers, "Sec-Fetch-Dest");
  r.makes_document = soup_message_headers_get_one(headers, "Upgrade-Insecure-Requests") || g_strcmp0(mode, "navigate") == 0;
  for (const char* d : {"document", "iframe", "frame", "object", "embed"})
    if (g_strcmp0(dest, d) == 0) r.makes_document = true;
  return r;
}

bool TrustPolicy::AsksOurPage(const ViewFacts* view, const RequestFacts& request, bool own_load,
                              bool awaits_top) const {
  if (ours_.empty()) return true;
  if (request.origin || request.referer) return IsOurs(request.origin ? *request.origin : *request.referer);
  if (!view) return false;
  const bool shows_ours =
      IsOurs(view->address) || (!view->client_text.empty() && view->client_text == view->address);
  if (!own_load && !shows_ours) return false;
  return !request.makes_document || ForeignFrameOrigins(*view).empty() || awaits_top;
}

bool TrustPolicy::PlacedByOthers(const std::string& document, const std::string& before, bool under_others,
                                 const std::vector<AncestorFacts>& ancestors) const {
  if (!IsOurs(document)) return false;
  if (under_others || IsForeignDocument(before)) return true;
  for (const AncestorFacts& a : ancestors)
    if (a.unknown || a.placed_by_others || IsForeignDocument(a.document)) return true;
  return false;
}

bool TrustPolicy::IsOurs(const std::string& url) const { return IsOfOrigins(url, ours_); }

bool TrustPolicy::IsForeignDocument(const std::string& url) const {
  return !url.empty() && url.compare(0, 6, "about:") != 0 && !IsOurs(url);
}

bool TrustPolicy::ShowsOurPage(const ViewFacts& view) const {
  return IsOurs(view.document) || (!view.client_text.empty() && view.client_text == view.document);
}

std::set<std::string> TrustPolicy::ForeignFrameOrigins(const ViewFacts& view) const {
  std::set<std::string> origins;
  for (const auto& f : view.frames)
    if (IsForeignDocument(f)) origins.insert(OriginOfUrl(f));
  return origins;
}

bool TrustPolicy::NamesNobody(const std::string& document) const {
  return IsOurs(document) && document.compare(0, 5, "http:") != 0 && document.compare(0, 6, "https:") != 0;
}

bool TrustPolicy::FrameMayMoveTop(const ViewFacts& view) const {
  if (!view.acted.empty()) return true;
  for (const auto& f : view.frames)
    if (IsForeignDocument(f) && IsOfSiteOf(f, ours_)) return true;
  return false;
}

// WebKit names the document that starts a navigation in its Referer and a page can only leave
// it out (no-referrer, an https page's load of an http address, a page of a custom scheme):
// without one, the starter is ours only where no document of another origin can reach the view
// (in its frames, its opener, the popups it opened). A foreign frame navigates the top window
// only once the student acted in it (or where its host is ours): before that, a navigation of
// the main frame is our document's, one of a sub-frame may be the foreign frame's own. The way
// back is a document of a popup that our page opened sending the student to our page in the
// view that opened it, with no foreign frame there that could pass for it.
Starter TrustPolicy::WhoStarted(const ViewFacts& view, const std::vector<ViewFacts>& views,
                                const RequestFacts& request, bool ours_gesture) const {
  const std::optional<std::string>& referer = request.referer;
  if (!ShowsOurPage(view)) {
    // Our page sending a popup it opened to our pages again (by its name).
    if (view.opener >= 0)
      for (const auto& other : views)
        if (other.id == view.opener && ShowsOurPage(other)) {
          if (referer && IsOurs(*referer) && OriginOfUrl(*referer) == OriginOfUrl(other.document)) return Starter::kOurs;
          if (!referer && IsOurs(other.document)) return Starter::kOpenerIfNamed;
        }
    return Starter::kForeign;
  }
  if (referer && IsOurs(*referer)) return Starter::kOurs;
  const std::set<std::string> framed = ForeignFrameOrigins(view);
  for (const auto& other : views)
    if (other.id == view.opener && view.opener >= 0 && IsForeignDocument(other.address)) return Starter::kForeign;
  bool foreign_popup = false, back_popup = false;
  std::string popup_origin;
  for (const auto& other : views) {
    if (other.opener != view.id || !IsForeignDocument(other.address)) continue;
    (other.opened_by_ours ? back_popup : foreign_popup) = true;
    if (referer && other.opened_by_ours && OriginOfUrl(*referer) == OriginOfUrl(other.address))
      popup_origin = OriginOfUrl(*referer);
  }
  if (referer) {
    if (popup_origin.empty() || framed.count(popup_origin)) return Starter::kForeign;
    return Starter::kHandBack;
  }
  // A foreign frame the student acted in moves the top only on a gesture of its own.
  const bool frame_may_move = FrameMayMoveTop(view) && !ours_gesture;
  if (foreign_popup || (!framed.empty() && (back_popup || frame_may_move))) return Starter::kForeign;
  if (back_popup) return Starter::kHandBack;
  return framed.empty() ? Starter::kOurs : Starter::kOursAtTop;
}

Starter TrustPolicy::WhoOpens(const ViewFacts& opener, const std::vector<ViewFacts>&, const RequestFacts&,
                              const std::string& url) const {
  const auto& opens = opener.window_opens;
  if (IsOurs(opener.document) && std::find(opens.begin(), opens.end(), WithoutFragment(url)) != opens.end())
    return Starter::kOurs;
  return Starter::kForeign;
}

// The request's Referer or Origin names the asker.
bool TrustPolicy::IsSentAwayFromOutside(const ViewFacts& view, const RequestFacts& request) const {
  const std::optional<std::string>& asker = request.origin ? request.origin : request.referer;
  if (ours_.empty() || !asker || IsOurs(*asker) || !IsOurs(view.address)) return false;
  const std::string origin = OriginOfUrl(*asker);
  for (const auto& f : view.frames)
    if (OriginOfUrl(f) == origin) return false;
  return true;
}

bool TrustPolicy::HasPlainParameters(const std::string& url) {
  size_t at = url.find_first_of("?#");
  if (at == std::string::npos) return true;
  for (size_t i = at + 1; i < url.size(); ++i)
    if (!g_ascii_isalnum(url[i]) && !std::strchr("-._~=&#?", url[i])) return false;
  return true;
}

bool TrustPolicy::MayLoadOurPage(Starter starter, const std::string& url) {
  return starter == Starter::kOurs || (starter == Starter::kHandBack && HasPlainParameters(url));
}

// A frame sent to our scheme's page by a document of another origin: no frame of any view loads
// such a page for it (the page's side refuses the main frame's loads of our http pages, and the
// answer decides the rest). The way back is decided here for both, and let through on the
// page's side too.
NavigationVerdict TrustPolicy::DecideNavigation(const ViewFacts& view, const std::vector<ViewFacts>& views,
                                                const RequestFacts& request, const Navigation& navigation) const {
  NavigationVerdict verdict;
  const std::string& url = navigation.url;
  // A back/forward move shows an entry of the session's history, which only a load we let show
  // made (a refused one leaves the page as it was): at the top it shows again, whoever moved; in a
  // sub-frame the page's side decides from its frames.
  if (IsOurs(url) && navigation.back_forward && !navigation.browsers_own) {
    verdict.hand_back = verdict.let_through = verdict.top_shows = true;
    verdict.count = LoadCount::kPlaced;
    return verdict;
  }
  if (IsOurs(url)) {
    const bool ours_gesture = navigation.user_gesture && view.last_act_ours;
    Starter starter = navigation.browsers_own ? Starter::kOurs : WhoStarted(view, views, request, ours_gesture);
    // A popup sent to the very address its opener's document of ours asked for by a name: ours at
    // the top, whatever the Referer (WebKit names the popup's own page there when the opener is of
    // our scheme); the popup's own page could at most load what the opener asked for.
    if (starter != Starter::kOurs && !ShowsOurPage(view) && view.opener >= 0)
      for (const auto& other : views)
        if (other.id == view.opener && IsOurs(other.document) &&
            std::find(other.named_opens.begin(), other.named_opens.end(), url) != other.named_opens.end()) {
          starter = Starter::kOursAtTop;
          verdict.opener_named = true;
        }
    // Ours at the top only: the main frame shows it, a sub-frame's answer is refused. A load of our
    // http page whose decision has no Referer from a document that would have sent one (ours on
    // http, a popup's) is others', held in a sub-frame with an origin of its own; our scheme's
    // documents name nobody, so there it stays ours at the top, as the opener's named load.
    bool at_top_only = starter == Starter::kOursAtTop || starter == Starter::kOpenerIfNamed;
    const bool http = url.compare(0, 5, "http:") == 0;
    if (at_top_only && http &&
        !(starter == Starter::kOursAtTop && (verdict.opener_named || NamesNobody(view.document)))) {
      starter = Starter::kForeign;
      at_top_only = false;
    }
    if (starter == Starter::kOpenerIfNamed)
      for (const auto& other : views)
        if (other.id == view.opener) verdict.named_by = OriginOfUrl(other.document);
    // A foreign document's load of our page may not show at the top (but a history move, and a
    // redirect of the client's own load, which the answer cannot tell from a sub-frame's).
    const bool own_redirect = navigation.browser_loading && navigation.redirect;
    // The client's own load of our scheme's page is the main frame's: the same address's answer
    // in a sub-frame (a foreign frame's own load of it names nobody either) is refused.
    const bool own_at_top = navigation.browsers_own && !http;
    verdict.count = starter == Starter::kOurs && !own_at_top                               ? LoadCount::kOurs
                    : at_top_only || own_at_top                                            ? LoadCount::kOursAtTop
                    : starter == Starter::kForeign && !own_redirect && !navigation.history ? LoadCount::kOthers
                                                                                           : LoadCount::kPlaced;
    // The page side takes a main-frame load of our http page beside a foreign frame for others'.
    if (at_top_only && http && !navigation.browsers_own) verdict.let_through = true;
    // The top's answer, decided without the gesture, shows what the gesture's decision took for ours.
    verdict.top_shows = verdict.count == LoadCount::kPlaced || verdict.opener_named ||
                        (ours_gesture && at_top_only && FrameMayMoveTop(view));
    if (!navigation.browsers_own && !at_top_only) {
      if (!MayLoadOurPage(starter, url) && (starter == Starter::kHandBack || url.compare(0, 5, "http:") != 0)) {
        verdict.refuse = true;
        return verdict;
      }
      if (starter == Starter::kHandBack) {
        verdict.hand_back = verdict.let_through = true;
        return verdict;
      }
      verdict.let_through = starter == Starter::kOurs && !ShowsOurPage(view);
    }
  }
  verdict.refuse = IsSentAwayFromOutside(view, request);
  return verdict;
}

// The same starters that DecideNavigation counts as others' at the top.
bool TrustPolicy::RefusesTopAnswer(const ViewFacts& view, const std::vector<ViewFacts>& views,
                                   const RequestFacts& request, const std::string& url, bool let_through) const {
  if (let_through || !IsOurs(url) || url.compare(0, 5, "http:") != 0) return false;
  const Starter starter = WhoStarted(view, views, request);
  return starter == Starter::kForeign || starter == Starter::kOpenerIfNamed ||
         (starter == Starter::kOursAtTop && !NamesNobody(view.document));
}

void PendingLoads::Decided(const std::string& url, LoadCount count) {
  if (count == LoadCount::kOursAtTop) ++at_top_[std::string(WithoutFragment(url))];
}

bool PendingLoads::AwaitsTop(const std::string& url) const { return at_top_.count(WithoutFragment(url)) > 0; }

void PendingLoads::Answered(const std::string& url) {
  auto it = at_top_.find(WithoutFragment(url));
  if (it != at_top_.end() && --it->second == 0) at_top_.erase(it);
}

}  // namespace embed::gtk
