// The views' trust rules for the pages of our origins: who started a navigation, whether it
// may load one of our pages, and what the answer of a load under way may become. Plain facts
// in (what each view and its frames show, who opened whom, the request's headers, the kind of
// navigation); the engine glue (trust_glue.h) gathers them and acts on the verdicts.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <libsoup/soup.h>

namespace embed::gtk {

// One view as the rules see it.
struct ViewFacts {
  int id = -1;
  std::string document;     // the main frame's document (not a load under way)
  std::string address;      // the view's address: a load under way's, a redirect's target
  std::string client_text;  // the address of the client's own text while the main frame shows it
  std::vector<std::string> frames;  // the documents of its sub-frames
  // The documents among them, not of ours, that the student acted in (a click, a key, a touch,
  // a drop; in them or in a frame below them) since they loaded: WebKit lets a frame of another
  // origin send the top window elsewhere only then (or when its host is ours).
  std::vector<std::string> acted;
  // The student's latest act is in a document of ours with nothing of another origin above it: a
  // gesture's navigation now is that document's, not a foreign frame's.
  bool last_act_ours = false;
  int opener = -1;                  // the view that opened it, -1 for none
  bool opened_by_ours = false;      // a popup that a document of ours opened
  // The addresses its main document of ours asked to show in a window it names, not loaded yet.
  std::vector<std::string> named_opens;
  // The addresses (without fragment) a document of it of ours, with nothing of another origin
  // above it, asked to show in another window, no window opened for them yet.
  std::vector<std::string> window_opens;
};

// A request's Referer and Origin as WebKit set them (a page can leave them out, never name
// another document in them), and whether it makes a document (a page, a frame's, an object's).
struct RequestFacts {
  std::optional<std::string> referer, origin;
  bool makes_document = false;
};

// The facts of a request's headers (null: none): the one place they are read.
RequestFacts FactsOfHeaders(SoupMessageHeaders* headers);

// What the page's side knows of a frame above a sub-frame's new document.
struct AncestorFacts {
  std::string document;           // its document's address
  bool placed_by_others = false;  // its document is one others placed there
  bool unknown = false;           // a frame the page cannot place
};

// Who started a navigation to one of our pages, as far as WebKit tells: the browser itself or
// a document of ours, the one way back from a popup that our page opened, a document of
// another origin, or ours if it moves the main frame (no foreign frame there could move it) and
// a foreign frame's own if it moves a sub-frame (the decision does not say which frame moves), or
// in a popup, the page of ours that opened it if the load's own request names its origin (WebKit
// gives the decision of a navigation to our scheme no Referer, the request it sends one).
enum class Starter { kOurs, kHandBack, kForeign, kOursAtTop, kOpenerIfNamed };

// What a navigation decision of a view is.
struct Navigation {
  std::string url;
  bool browsers_own = false;     // the client's own load or history move
  bool browser_loading = false;  // a load of the client's, decided, has not committed yet
  bool redirect = false;
  bool history = false;       // a back/forward move or a reload
  bool back_forward = false;  // a back/forward move: to an entry a load we let show made
  bool user_gesture = false;  // WebKit takes it for the student's act
};

// What a load of our page is: ours, others' that the top may still show (a history move, a
// redirect of the client's load, the way back), others' that the top refuses, or ours at the
// top that a sub-frame refuses.
enum class LoadCount { kNone, kOurs, kPlaced, kOthers, kOursAtTop };

struct NavigationVerdict {
  bool refuse = false;
  bool hand_back = false;    // the way back: a popup's of ours, or a back/forward move
  bool let_through = false;  // a load of ours the page side would take for others': it is told
  LoadCount count = LoadCount::kNone;
  std::string named_by;  // the origin the load's request must name (its Referer), or it is refused
  bool opener_named = false;  // the load is one the opener asked for by the popup's name: it is taken
  bool top_shows = false;     // the main frame's answer of it is let through (RefusesTopAnswer)
};

class TrustPolicy {
 public:
  // ours: the origins of our pages ("http://webapps", "vbxapp://webapps"); none checks nothing.
  explicit TrustPolicy(std::vector<std::string> ours) : ours_(std::move(ours)) {}

  bool Checks() const { return !ours_.empty(); }
  bool IsOurs(const std::string& url) const;
  // A document that took its origin from whoever made it (about:blank, a frame not loaded yet)
  // names nobody.
  bool IsForeignDocument(const std::string& url) const;
  bool ShowsOurPage(const ViewFacts& view) const;
  // The origins of the documents of other origins in the view's frames.
  std::set<std::string> ForeignFrameOrigins(const ViewFacts& view) const;
  // Whether a document is one of our scheme's, whose requests carry no Referer.
  bool NamesNobody(const std::string& document) const;
  // Whether a frame of the view that is not ours may send its top window to our pages.
  bool FrameMayMoveTop(const ViewFacts& view) const;

  // A navigation's starter; views are all the process's views, view among them. ours_gesture: the
  // navigation is a gesture of the student's latest act, in a document of ours.
  Starter WhoStarted(const ViewFacts& view, const std::vector<ViewFacts>& views, const RequestFacts& request,
                     bool ours_gesture = false) const;
  // Who opens a window for url from opener's page: a document of ours with nothing of another
  // origin above it that asked to open url in another window (the page's side tells each such
  // window.open, link and form before WebKit opens the window), else another origin's document:
  // the frames decide, not the request's Referer.
  Starter WhoOpens(const ViewFacts& opener, const std::vector<ViewFacts>& views, const RequestFacts& request,
                   const std::string& url) const;
  // A navigation that a document of another origin shown in no frame of the view starts (the
  // page of a window that the view's page opened, sending its opener elsewhere) while the view
  // shows a page of ours.
  bool IsSentAwayFromOutside(const ViewFacts& view, const RequestFacts& request) const;
  // The decision of a navigation in view (not a new window's).
  NavigationVerdict DecideNavigation(const ViewFacts& view, const std::vector<ViewFacts>& views,
                                     const RequestFacts& request, const Navigation& navigation) const;
  // Whether the main frame's answer of url, whose request was sent as request, is refused: our
  // http page that a document of another origin sent the top window to, from the views as they
  // are at its answer. let_through: the view's own decision of that load let others' load of it
  // show at the top (the client's load or its redirect, a history move, the way back, the
  // opener's named load).
  bool RefusesTopAnswer(const ViewFacts& view, const std::vector<ViewFacts>& views, const RequestFacts& request,
                        const std::string& url, bool let_through) const;

  // WebKit's own rules (content rules, in JSON) for the loads of every frame, by the address of
  // the frame's document (and of its top document): a document of another origin loads nothing of
  // the page schemes (standard_schemes) but documents, and the tunnel serves documents of ours
  // under a top document of ours only. "" for none.
  std::string LoadRules(const std::vector<std::string>& standard_schemes) const;

  // The browser's half for a request of a page scheme's address (url) in view (null: in no view
  // of ours): whether a document of ours asks for it. One of our origins named by the request's
  // Origin or Referer; or, naming neither (a picture, a page the client loads; our scheme's
  // documents send none), a main document of ours or the client's own text, or the client's own
  // load of url (own_load: its document may be asked for before the view takes its address).
  // A frame's document naming nobody beside a foreign frame may be that frame's, but for a load
  // that only the main frame may show (awaits_top: a sub-frame's answer of it is refused). The
  // other loads' documents WebKit's own rules tell apart (LoadRules). Without our origins every
  // page may.
  bool AsksOurPage(const ViewFacts* view, const RequestFacts& request, bool own_load, bool awaits_top) const;

  // The web process's half, when a sub-frame's document's window object is made: whether the
  // document is one others placed there. A document of another origin can send only itself, its
  // own frames and (the student having acted in it) the top window elsewhere: a document of ours
  // came by others' doing where its frame held a document of another origin before (before: its
  // load, reload or history move, a meta refresh, a link, a form) or one so placed (under_others),
  // or where a frame above it shows one, or one so placed, or one the page cannot place
  // (ancestors, the parent first). A document not of ours is never placed.
  bool PlacedByOthers(const std::string& document, const std::string& before, bool under_others,
                      const std::vector<AncestorFacts>& ancestors) const;

  // Whether a document of ours that others placed is shown (without the page API, set apart from
  // every document above it): one of http. Our scheme's pages load nothing for other origins.
  bool ShowsPlaced(const std::string& document) const { return !NamesNobody(document); }

  // Whether an address can carry no markup of its own: its query and fragment hold nothing but
  // letters, digits and "-._~=&" (nothing a page could decode into markup either).
  static bool HasPlainParameters(const std::string& url);
  // Whether the navigation to url that starter started may load one of our pages in any frame or
  // window. The way back takes only addresses whose parameters are plain.
  static bool MayLoadOurPage(Starter starter, const std::string& url);

 private:
  std::vector<std::string> ours_;
};

// "scheme://host[:port]" of an address, "" when it has none.
std::string OriginOfUrl(const std::string& url);

// The loads of our pages naming nobody beside a foreign frame (LoadCount::kOursAtTop), decided
// and not answered yet, by address without fragment: the document requests of such an address are
// served meanwhile, in whichever frame (a sub-frame's document the page's side decides from its
// frames, TrustPolicy::PlacedByOthers). The answer of the main frame is decided from its own
// request (TrustPolicy::RefusesTopAnswer).
class PendingLoads {
 public:
  void Decided(const std::string& url, LoadCount count);
  void Answered(const std::string& url);
  // Whether such a load of the address is under way (its document request may name nobody).
  bool AwaitsTop(const std::string& url) const;
  // The main frame's load ended (committed or failed).
  void Clear() { at_top_.clear(); }

 private:
  std::map<std::string, int, std::less<>> at_top_;
};

}  // namespace embed::gtk
