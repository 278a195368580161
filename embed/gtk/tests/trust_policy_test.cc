// The views' trust rules from plain facts: each row a view, the others beside it, the
// request's headers and the navigation, and what the rules make of it.
#include <gtest/gtest.h>

#include "embed/gtk/trust_policy.h"

namespace embed::gtk {
namespace {

constexpr char kOurs[] = "http://webapps/web/page.html";
constexpr char kOursVbx[] = "vbxapp://webapps/web/page.html";
constexpr char kForeign[] = "http://127.0.0.1:8080/page.html";
constexpr char kForeignOrigin[] = "http://127.0.0.1:8080";

ViewFacts Showing(const std::string& document, std::vector<std::string> frames = {}) {
  ViewFacts v;
  v.id = 1;
  v.document = v.address = document;
  v.frames = std::move(frames);
  v.frames.insert(v.frames.begin(), document);  // the main frame's record
  return v;
}

// A popup of view 1 showing a foreign page.
ViewFacts Popup(bool opened_by_ours) {
  ViewFacts v = Showing(kForeign);
  v.id = 2;
  v.opener = 1;
  v.opened_by_ours = opened_by_ours;
  return v;
}

RequestFacts From(const char* referer) {
  RequestFacts r;
  if (referer) r.referer = referer;
  return r;
}

TEST(TrustPolicy, NavigationsToOurPagesAndAway) {
  const TrustPolicy policy({"http://webapps", "vbxapp://webapps"});
  auto nav = [](const std::string& url) {
    Navigation n;
    n.url = url;
    return n;
  };
  Navigation own = nav(kOurs), back = nav(kOurs), redirect = nav(kOurs), markup = nav("http://webapps/web/a.html?x=%3Cb%3E");
  own.browsers_own = true;
  Navigation own_vbx = nav(kOursVbx);
  own_vbx.browsers_own = true;
  back.history = back.back_forward = true;
  Navigation vbx_back = nav(kOursVbx), reload = nav(kOurs);
  vbx_back.history = vbx_back.back_forward = true;
  reload.history = true;
  redirect.redirect = redirect.browser_loading = true;
  ViewFacts with_framed_site = Showing(kOurs, {kForeign});
  // The student acted in the foreign frame: WebKit lets it move the top window.
  ViewFacts acted_in_framed_site = with_framed_site;
  acted_in_framed_site.acted = {kForeign};
  ViewFacts vbx_with_framed_site = Showing(kOursVbx, {kForeign});
  ViewFacts vbx_acted_in_framed_site = vbx_with_framed_site;
  vbx_acted_in_framed_site.acted = {kForeign};
  // Then the student acted in our page: a gesture's navigation is our page's.
  ViewFacts acted_then_ours = acted_in_framed_site, vbx_acted_then_ours = vbx_acted_in_framed_site;
  acted_then_ours.last_act_ours = vbx_acted_then_ours.last_act_ours = true;
  Navigation gesture = nav(kOurs), gesture_vbx = nav(kOursVbx);
  gesture.user_gesture = gesture_vbx.user_gesture = true;
  // A frame of another origin on our host moves the top window without the student.
  ViewFacts with_framed_host = Showing(kOurs, {"http://webapps:8080/x.html"}),
            with_framed_subhost = Showing(kOurs, {"https://a.WebApps/x.html"});
  ViewFacts opened_by_foreign = Showing(kOurs);
  opened_by_foreign.opener = 2;
  ViewFacts foreign_opener = Showing(kForeign);
  foreign_opener.id = 2;
  ViewFacts our_popup = Popup(true), our_opener = Showing(kOurs), foreign_framed_by_name = Popup(false);
  our_popup.frames.push_back(kOurs);  // a page of ours placed in it
  ViewFacts opener_with_text = Showing(kForeign);
  opener_with_text.client_text = kForeign;
  struct Row {
    const char* what;
    ViewFacts view;
    std::vector<ViewFacts> others;
    RequestFacts request;
    Navigation navigation;
    bool refuse, hand_back;
    LoadCount count;
  } rows[] = {
      {"the client's load of our page", Showing(kForeign), {}, From(nullptr), own, false, false, LoadCount::kOurs},
      {"the client's load of our scheme's page beside a foreign frame", with_framed_site, {}, From(nullptr), own_vbx,
       false, false, LoadCount::kOursAtTop},
      {"our page to our page", Showing(kOurs), {}, From(kOurs), nav(kOurs), false, false, LoadCount::kOurs},
      {"our page without Referer, nothing foreign near", Showing(kOursVbx), {}, From(nullptr), nav(kOurs), false, false,
       LoadCount::kOurs},
      {"a foreign page to our http page: the answer decides", Showing(kForeign), {}, From(kForeign), nav(kOurs), false,
       false, LoadCount::kOthers},
      {"a foreign page to our scheme", Showing(kForeign), {}, From(kForeign), nav(kOursVbx), true, false,
       LoadCount::kOthers},
      {"a foreign frame, no Referer", with_framed_site, {}, From(nullptr), nav(kOurs), false, false, LoadCount::kOthers},
      {"our http page beside a foreign frame to our scheme: ours at the top, refused in a frame", with_framed_site, {},
       From(nullptr), nav(kOursVbx), false, false, LoadCount::kOursAtTop},
      {"our scheme's page beside a foreign frame to our scheme", vbx_with_framed_site, {}, From(nullptr),
       nav(kOursVbx), false, false, LoadCount::kOursAtTop},
      {"our scheme's page beside a foreign frame to our http page: ours at the top, refused in a frame",
       vbx_with_framed_site, {}, From(nullptr), nav(kOurs), false, false, LoadCount::kOursAtTop},
      {"a foreign frame of our scheme's page to our http page with its Referer", vbx_with_framed_site, {},
       From(kForeign), nav(kOurs), false, false, LoadCount::kOthers},
      {"a foreign frame the student acted in, to our scheme", acted_in_framed_site, {}, From(nullptr), nav(kOursVbx),
       true, false, LoadCount::kOthers},
      {"a foreign frame the student acted in, to our http page: the answer decides", acted_in_framed_site, {},
       From(nullptr), nav(kOurs), false, false, LoadCount::kOthers},
      {"a foreign frame the student acted in, from our scheme's page", vbx_acted_in_framed_site, {}, From(nullptr),
       nav(kOurs), false, false, LoadCount::kOthers},
      {"our page's gesture after the student acted in the foreign frame, to our scheme", acted_then_ours, {},
       From(nullptr), gesture_vbx, false, false, LoadCount::kOursAtTop},
      {"our scheme's page's gesture after the student acted in the foreign frame, to our http page",
       vbx_acted_then_ours, {}, From(nullptr), gesture, false, false, LoadCount::kOursAtTop},
      {"our scheme's page's gesture after it, to our scheme", vbx_acted_then_ours, {}, From(nullptr), gesture_vbx,
       false, false, LoadCount::kOursAtTop},
      {"a gesture where the student acted in the foreign frame last", acted_in_framed_site, {}, From(nullptr),
       gesture_vbx, true, false, LoadCount::kOthers},
      {"no gesture after the student acted in our page: the foreign frame's", acted_then_ours, {}, From(nullptr),
       nav(kOursVbx), true, false, LoadCount::kOthers},
      {"a frame of our host on another port, to our scheme", with_framed_host, {}, From(nullptr), nav(kOursVbx), true,
       false, LoadCount::kOthers},
      {"a frame below our host, to our scheme", with_framed_subhost, {}, From(nullptr), nav(kOursVbx), true, false,
       LoadCount::kOthers},
      // A back/forward move shows an entry that a load we let show made, whoever moves.
      {"a history move to our scheme beside a foreign frame", with_framed_site, {}, From(nullptr), vbx_back, false,
       true, LoadCount::kPlaced},
      {"a foreign page's move back to our scheme's page", Showing(kForeign), {}, From(nullptr), vbx_back, false, true,
       LoadCount::kPlaced},
      {"a popup a foreign frame opens, beside our page's own", with_framed_site, {Popup(false)}, From(nullptr),
       nav(kOursVbx), true, false, LoadCount::kOthers},
      {"the way back beside a foreign frame the student never acted in", with_framed_site, {Popup(true)},
       From(nullptr), nav(kOursVbx), true, false, LoadCount::kOthers},
      {"a foreign frame with its Referer", with_framed_site, {}, From(kForeign), nav(kOurs), false, false,
       LoadCount::kOthers},
      {"a foreign page's move back to our page", Showing(kForeign), {}, From(nullptr), back, false, true,
       LoadCount::kPlaced},
      {"a reload a foreign page started", Showing(kForeign), {}, From(nullptr), reload, false, false,
       LoadCount::kPlaced},
      {"a redirect of the client's load", Showing(kForeign), {}, From(kForeign), redirect, false, false,
       LoadCount::kPlaced},
      {"our popup sends its opener back", Showing(kOurs), {Popup(true)}, From(kForeign), nav(kOurs), false, true,
       LoadCount::kPlaced},
      {"our popup sends its opener back to our scheme", Showing(kOurs), {Popup(true)}, From(nullptr), nav(kOursVbx),
       false, true, LoadCount::kPlaced},
      {"the way back with markup in its address", Showing(kOurs), {Popup(true)}, From(kForeign), markup, true, false,
       LoadCount::kPlaced},
      {"the way back beside a frame of the popup's origin", with_framed_site, {Popup(true)}, From(kForeign),
       nav(kOurs), false, false, LoadCount::kOthers},
      {"a popup a foreign document opened, to our scheme", Showing(kOurs), {Popup(false)}, From(nullptr),
       nav(kOursVbx), true, false, LoadCount::kOthers},
      {"our page whose opener shows a foreign page", opened_by_foreign, {foreign_opener}, From(nullptr), nav(kOurs),
       false, false, LoadCount::kOthers},
      {"our page sends its popup to our page by name", our_popup, {our_opener}, From(kOurs), nav(kOurs), false, false,
       LoadCount::kOurs},
      {"a foreign popup's page to our page", our_popup, {our_opener}, From(kForeign), nav(kOurs), false, false,
       LoadCount::kOthers},
      {"our popup without Referer to our scheme: the load's request names the opener", our_popup, {our_opener},
       From(nullptr), nav(kOursVbx), false, false, LoadCount::kOursAtTop},
      {"our popup without Referer to our http page: the answer decides", our_popup, {our_opener}, From(nullptr),
       nav(kOurs), false, false, LoadCount::kOthers},
      {"a popup whose opener shows the client's text at a foreign address, to our scheme", our_popup,
       {opener_with_text}, From(nullptr), nav(kOursVbx), true, false, LoadCount::kOthers},
      {"a popup whose opener shows a foreign page, to our scheme", foreign_framed_by_name, {foreign_opener},
       From(nullptr), nav(kOursVbx), true, false, LoadCount::kOthers},
      {"a page of ours in a popup whose opener is foreign", foreign_framed_by_name, {foreign_opener}, From(kOurs),
       nav(kOurs), false, false, LoadCount::kOthers},
      {"a window of another origin sends our page away", Showing(kOurs), {}, From(kForeign), nav(kForeign), true,
       false, LoadCount::kNone},
      {"our page's frame of that origin sends it away", with_framed_site, {}, From(kForeign), nav(kForeign), false,
       false, LoadCount::kNone},
      {"our page leaves for a foreign page", Showing(kOurs), {}, From(kOurs), nav(kForeign), false, false,
       LoadCount::kNone},
  };
  for (const Row& row : rows) {
    std::vector<ViewFacts> views = row.others;
    views.push_back(row.view);
    const NavigationVerdict v = policy.DecideNavigation(row.view, views, row.request, row.navigation);
    EXPECT_EQ(v.refuse, row.refuse) << row.what;
    EXPECT_EQ(v.hand_back, row.hand_back) << row.what;
    // The page side takes every load of ours in a view showing no page of ours for others', and
    // a main-frame load of our http page beside a foreign frame.
    const bool http = row.navigation.url.compare(0, 5, "http:") == 0;
    EXPECT_EQ(v.let_through, !v.refuse && (v.hand_back || (v.count == LoadCount::kOurs && !row.navigation.browsers_own &&
                                                           !policy.ShowsOurPage(row.view)) ||
                                           (v.count == LoadCount::kOursAtTop && http)))
        << row.what;
    EXPECT_EQ(int(v.count), int(row.count)) << row.what;
  }
  // Only a popup sent to our scheme without Referer leaves its starter to the load's request, which
  // must name its opener's origin.
  for (const Row& row : rows) {
    std::vector<ViewFacts> views = row.others;
    views.push_back(row.view);
    const bool named = row.view.id == our_popup.id && row.others.size() == 1 && row.others[0].document == kOurs &&
                       !row.request.referer && row.navigation.url == kOursVbx;
    EXPECT_EQ(policy.DecideNavigation(row.view, views, row.request, row.navigation).named_by,
              named ? "http://webapps" : "")
        << row.what;
  }
  // Our popup showing a foreign page, sent to our pages without Referer: the load its opener's
  // document of ours asked for by the popup's name is ours at the top (and taken), on both roads;
  // any other is left to the request's Referer (our scheme) or the answer (http).
  ViewFacts vbx_opener = Showing(kOursVbx), vbx_opener_asked = vbx_opener, vbx_opener_asked_other = vbx_opener;
  vbx_opener_asked.named_opens = {"http://webapps/web/a.html", kOursVbx, kOurs};
  vbx_opener_asked_other.named_opens = {std::string(kOursVbx) + "?other"};
  struct Named {
    const char* what;
    ViewFacts opener;
    const char* referer;
    std::string url;
    bool refuse;
    LoadCount count;
    bool opener_named;
    std::string named_by;
  } named_rows[] = {
      {"asked for, our scheme", vbx_opener_asked, nullptr, kOursVbx, false, LoadCount::kOursAtTop, true, ""},
      {"asked for, our http page", vbx_opener_asked, nullptr, kOurs, false, LoadCount::kOursAtTop, true, ""},
      {"another address asked for, our scheme", vbx_opener_asked_other, nullptr, kOursVbx, false,
       LoadCount::kOursAtTop, false, "vbxapp://webapps"},
      {"another address asked for, our http page", vbx_opener_asked_other, nullptr, kOurs, false, LoadCount::kOthers,
       false, ""},
      {"nothing asked for, our scheme", vbx_opener, nullptr, kOursVbx, false, LoadCount::kOursAtTop, false,
       "vbxapp://webapps"},
      {"asked for, the popup's page named in the Referer", vbx_opener_asked, kForeignOrigin, kOurs, false,
       LoadCount::kOursAtTop, true, ""},
      {"another address asked for, the popup's page named in the Referer", vbx_opener_asked_other, kForeign, kOurs,
       false, LoadCount::kOthers, false, ""},
  };
  for (const Named& row : named_rows) {
    const std::vector<ViewFacts> views = {row.opener, our_popup};
    Navigation n = nav(row.url);
    const NavigationVerdict v = policy.DecideNavigation(our_popup, views, From(row.referer), n);
    EXPECT_EQ(v.refuse, row.refuse) << row.what;
    EXPECT_EQ(int(v.count), int(row.count)) << row.what;
    EXPECT_EQ(v.opener_named, row.opener_named) << row.what;
    EXPECT_EQ(v.named_by, row.named_by) << row.what;
    EXPECT_EQ(v.let_through, row.opener_named && row.url == kOurs) << row.what;
  }
  // The sender-away rule names the asker by Origin before Referer.
  RequestFacts both = From(kOurs);
  both.origin = kForeignOrigin;
  EXPECT_TRUE(policy.IsSentAwayFromOutside(Showing(kOurs), both));
  // Without origins of ours nothing is checked.
  const TrustPolicy none({});
  EXPECT_FALSE(none.DecideNavigation(Showing(kOurs), {Showing(kOurs)}, From(kForeign), nav(kForeign)).refuse);
}

// A window of our page: opened by a document of ours with nothing of another origin above it that
// asked for it (its page's side tells: window.open with a name or without, a link or a form aimed
// at another window), beside a foreign frame too; the request's Referer counts for nothing (a page
// of ours that a foreign frame placed below itself sends one of ours).
TEST(TrustPolicy, WindowsOfOurPages) {
  const TrustPolicy policy({"http://webapps", "vbxapp://webapps"});
  ViewFacts http_asked = Showing(kOurs, {kForeign}), vbx_asked = Showing(kOursVbx, {kForeign});
  http_asked.window_opens = vbx_asked.window_opens = {kOursVbx, kOurs};
  ViewFacts foreign_asked = Showing(kForeign);
  foreign_asked.window_opens = {kOurs};
  ViewFacts named_only = Showing(kOursVbx, {kForeign});
  named_only.named_opens = {kOurs};
  struct Row {
    const char* what;
    ViewFacts opener;
    const char* referer;
    std::string url;
    bool ours;
  } rows[] = {
      {"our http page asked for our scheme's page", http_asked, nullptr, kOursVbx, true},
      {"our scheme's page asked for our http page", vbx_asked, nullptr, kOurs, true},
      {"our scheme's page asked for our scheme's page", vbx_asked, nullptr, kOursVbx, true},
      {"asked for, another fragment", vbx_asked, nullptr, std::string(kOurs) + "#part", true},
      {"asked for, a foreign page's Referer", vbx_asked, kForeign, kOurs, true},
      {"another address than asked, beside a foreign frame", vbx_asked, nullptr, std::string(kOursVbx) + "?x", false},
      {"nothing asked, beside a foreign frame", Showing(kOursVbx, {kForeign}), nullptr, kOursVbx, false},
      {"nothing asked, our page's Referer", Showing(kOurs, {kForeign}), kOurs, kOursVbx, false},
      {"nothing asked, no foreign frame", Showing(kOurs), kOurs, kOurs, false},
      {"a name's ask the window's tell did not come with", named_only, nullptr, kOurs, false},
      {"a foreign page's ask counts for nothing", foreign_asked, nullptr, kOurs, false},
  };
  for (const Row& row : rows)
    EXPECT_EQ(policy.WhoOpens(row.opener, {row.opener}, From(row.referer), row.url) == Starter::kOurs, row.ours)
        << row.what;
}

// A load naming nobody beside a foreign frame is served in whichever frame answers it (the page's
// side places a sub-frame's document); nothing of it stays once answered or once the main frame's
// load ended.
TEST(TrustPolicy, AnswersOfLoadsUnderWay) {
  struct Row {
    const char* what;
    std::vector<LoadCount> decided;
    bool awaits;
  } rows[] = {
      {"ours", {LoadCount::kOurs}, false},
      {"others'", {LoadCount::kOthers}, false},
      {"a history move", {LoadCount::kPlaced}, false},
      {"nothing decided", {}, false},
      {"ours naming nobody beside a foreign frame", {LoadCount::kOursAtTop}, true},
      {"ours beside it", {LoadCount::kOurs, LoadCount::kOursAtTop}, true},
  };
  for (const Row& row : rows) {
    PendingLoads loads;
    for (LoadCount c : row.decided) loads.Decided(std::string(kOurs) + "#decided", c);
    EXPECT_EQ(loads.AwaitsTop(kOurs), row.awaits) << row.what;
    EXPECT_FALSE(loads.AwaitsTop(kOursVbx)) << row.what;
  }
  PendingLoads loads;
  loads.Decided(kOurs, LoadCount::kOursAtTop);
  loads.Decided(kOurs, LoadCount::kOursAtTop);
  loads.Answered(std::string(kOurs) + "#frame");
  EXPECT_TRUE(loads.AwaitsTop(kOurs)) << "one answer per load";
  loads.Answered(kOurs);
  EXPECT_FALSE(loads.AwaitsTop(kOurs));
  loads.Decided(kOurs, LoadCount::kOursAtTop);
  loads.Clear();
  EXPECT_FALSE(loads.AwaitsTop(kOurs));
}

// The main frame's answer of our page, from its request as sent and the views at that moment.
TEST(TrustPolicy, TheTopsAnswer) {
  const TrustPolicy policy({"http://webapps", "vbxapp://webapps"});
  ViewFacts beside = Showing(kOurs, {kForeign});
  ViewFacts acted = beside;
  acted.acted = {kForeign};
  ViewFacts vbx_acted = Showing(kOursVbx, {kForeign});
  vbx_acted.acted = {kForeign};
  ViewFacts popup_opener = Showing(kOurs);
  struct Row {
    const char* what;
    ViewFacts view;
    std::vector<ViewFacts> others;
    const char* referer;
    std::string url;
    bool let_through, refuse;
  } rows[] = {
      {"our page's own move", acted, {}, kOurs, kOurs, false, false},
      {"a foreign frame's move", acted, {}, kForeign, kOurs, false, true},
      {"a foreign frame's move naming nobody", acted, {}, nullptr, kOurs, false, true},
      {"naming nobody, no foreign frame may move the top", beside, {}, nullptr, kOurs, false, true},
      {"our scheme's page naming nobody, no act", Showing(kOursVbx, {kForeign}), {}, nullptr, kOurs, false, false},
      {"our scheme's page after an act in the foreign frame", vbx_acted, {}, nullptr, kOurs, false, true},
      {"the view's own decision let it show", acted, {}, kForeign, kOurs, true, false},
      {"a foreign popup's move of its opener naming nobody", popup_opener, {Popup(false)}, nullptr, kOurs, false, true},
      {"a foreign page's own load", Showing(kForeign), {}, kForeign, kOurs, false, true},
      {"our scheme's page is refused at its decision", acted, {}, kForeign, kOursVbx, false, false},
      {"another site", acted, {}, kForeign, kForeign, false, false},
  };
  for (Row& row : rows) {
    std::vector<ViewFacts> views = {row.view};
    views.insert(views.end(), row.others.begin(), row.others.end());
    EXPECT_EQ(policy.RefusesTopAnswer(row.view, views, From(row.referer), row.url, row.let_through), row.refuse)
        << row.what;
  }
}

// The browser's half for a request of a page scheme's address: who asks for it.
TEST(TrustPolicy, RequestsOfOurSchemesPages) {
  const TrustPolicy policy({"http://webapps", "vbxapp://webapps"});
  auto request = [](const char* referer, bool document) {
    RequestFacts r = From(referer);
    r.makes_document = document;
    return r;
  };
  const ViewFacts ours = Showing(kOursVbx), beside = Showing(kOursVbx, {kForeign}), foreign = Showing(kForeign);
  ViewFacts text = Showing("about:blank");
  text.address = text.client_text = "vbxapp://webapps/text";
  struct Row {
    const char* what;
    const ViewFacts* view;
    RequestFacts request;
    bool own_load, awaits_top, asks;
  } rows[] = {
      {"a page of ours names itself", &foreign, request(kOurs, true), false, false, true},
      {"a foreign page names itself", &ours, request(kForeign, false), false, false, false},
      {"our scheme's picture", &ours, request(nullptr, false), false, false, true},
      {"our scheme's frame", &ours, request(nullptr, true), false, false, true},
      {"the client's own text asks", &text, request(nullptr, false), false, false, true},
      {"a foreign page's unnamed picture", &foreign, request(nullptr, false), false, false, false},
      // A foreign page shown: the client's own load of our scheme's page is one only the top may show.
      {"the client's own load before the view has its address", &foreign, request(nullptr, true), true, true, true},
      {"the client's own load, a picture", &foreign, request(nullptr, false), true, false, true},
      {"a frame's document beside a foreign frame", &beside, request(nullptr, true), false, false, false},
      {"beside a foreign frame, a load only the top may show", &beside, request(nullptr, true), false, true, true},
      {"beside a foreign frame, a picture", &beside, request(nullptr, false), false, false, true},
      {"in no view of ours, unnamed", nullptr, request(nullptr, false), false, false, false},
      {"in no view of ours, named by ours", nullptr, request(kOursVbx, false), false, false, true},
  };
  for (const Row& row : rows)
    EXPECT_EQ(policy.AsksOurPage(row.view, row.request, row.own_load, row.awaits_top), row.asks) << row.what;
  EXPECT_TRUE(TrustPolicy({}).AsksOurPage(&foreign, request(kForeign, true), false, false));
}

// The web process's half: a sub-frame's new document of ours, from the frame tree as it is.
TEST(TrustPolicy, SubFrameDocumentsPlacedByOthers) {
  const TrustPolicy policy({"http://webapps", "vbxapp://webapps"});
  const AncestorFacts our_top{kOurs}, foreign_frame{kForeign}, placed{kOurs, true}, blank{"about:blank"};
  AncestorFacts unknown;
  unknown.unknown = true;
  struct Row {
    const char* what;
    std::string document, before;
    bool under_others;
    std::vector<AncestorFacts> ancestors;
    bool placed;
  } rows[] = {
      {"our page's frame of our page", kOurs, "about:blank", false, {our_top}, false},
      {"its reload", kOurs, kOurs, false, {our_top}, false},
      {"below our page's own blank frame", kOursVbx, "", false, {blank, our_top}, false},
      {"a foreign frame sent itself", kOurs, kForeign, false, {our_top}, true},
      {"a later load of a frame once so placed", kOurs, kOurs, true, {our_top}, true},
      {"a foreign frame's frame", kOurs, "about:blank", false, {foreign_frame, our_top}, true},
      {"below a page of ours others placed", kOurs, "about:blank", false, {placed, our_top}, true},
      {"below a frame the page cannot place", kOurs, "about:blank", false, {unknown}, true},
      {"a foreign document is never placed", kForeign, kForeign, true, {foreign_frame}, false},
  };
  for (const Row& row : rows)
    EXPECT_EQ(policy.PlacedByOthers(row.document, row.before, row.under_others, row.ancestors), row.placed) << row.what;
}

// Both halves together: a page of ours that a foreign document sends a frame to is refused by the
// browser or placed by the page's side (no page API, set apart from every document above it; one
// of our scheme shows nothing); our page's own frame of it is neither.
TEST(TrustPolicy, EachHalfKeepsWhatTheOtherLetsThrough) {
  const TrustPolicy policy({"http://webapps", "vbxapp://webapps"});
  struct Row {
    const char* what;
    ViewFacts view;
    const char* referer;  // the navigation's (its request's for our scheme)
    std::string url, before;
    std::vector<AncestorFacts> ancestors;
    bool foreign;  // a foreign document started it
  } rows[] = {
      {"a foreign frame sends itself to our http page", Showing(kOurs, {kForeign}), kForeign, kOurs, kForeign,
       {{kOurs}}, true},
      {"naming nobody", Showing(kOurs, {kForeign}), nullptr, kOurs, kForeign, {{kOurs}}, true},
      {"to our scheme's page", Showing(kOurs, {kForeign}), kForeign, kOursVbx, kForeign, {{kOurs}}, true},
      {"our scheme's page, naming nobody", Showing(kOursVbx, {kForeign}), nullptr, kOursVbx, kForeign,
       {{kOursVbx}}, true},
      {"a foreign frame's own frame", Showing(kOurs, {kForeign}), kForeign, kOurs, "about:blank",
       {{kForeign}, {kOurs}}, true},
      {"our page frames our page beside a foreign frame", Showing(kOurs, {kForeign}), kOurs, kOurs, "about:blank",
       {{kOurs}}, false},
      {"our page frames our page", Showing(kOurs), kOurs, kOurs, "about:blank", {{kOurs}}, false},
      // Our scheme's documents name nobody: beside a foreign frame the browser cannot tell our page's
      // frame from the foreign frame's own load, the page's side can.
      {"our scheme's page frames our scheme's page beside a foreign frame", Showing(kOursVbx, {kForeign}), nullptr,
       kOursVbx, "about:blank", {{kOursVbx}}, false},
      {"our scheme's page frames our http page beside a foreign frame", Showing(kOursVbx, {kForeign}), nullptr,
       kOurs, "about:blank", {{kOursVbx}}, false},
      {"our http page frames our scheme's page beside a foreign frame", Showing(kOurs, {kForeign}), nullptr,
       kOursVbx, "about:blank", {{kOurs}}, false},
      {"a foreign frame's own frame of our scheme's page, naming nobody", Showing(kOursVbx, {kForeign}), nullptr,
       kOursVbx, "about:blank", {{kForeign}, {kOursVbx}}, true},
  };
  for (const Row& row : rows) {
    Navigation nav;
    nav.url = row.url;
    const NavigationVerdict verdict = policy.DecideNavigation(row.view, {row.view}, From(row.referer), nav);
    RequestFacts request = From(row.referer);
    request.makes_document = true;
    // Our scheme's document request reaches the browser's scheme handler; an http one the page.
    PendingLoads loads;
    loads.Decided(row.url, verdict.count);
    const bool served =
        !verdict.refuse && (row.url.compare(0, 5, "http:") == 0 ||
                            policy.AsksOurPage(&row.view, request, false, loads.AwaitsTop(row.url)));
    const bool placed = policy.PlacedByOthers(row.url, row.before, false, row.ancestors);
    if (row.foreign) {
      EXPECT_TRUE(!served || placed) << row.what;
      // What others placed of our scheme shows nothing at all.
      if (row.url.compare(0, 5, "http:") != 0) {
        EXPECT_TRUE(!served || !policy.ShowsPlaced(row.url)) << row.what;
      }
    } else {
      EXPECT_TRUE(served && !placed) << row.what;
    }
  }
}

}  // namespace
}  // namespace embed::gtk
