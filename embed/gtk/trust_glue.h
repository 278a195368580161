// The trust rules (trust_policy.h) applied to the views of the browser process: the facts
// gathered from the browsers and WebKit's objects, the verdicts kept in each view's LoadState.
// The engine's signals call it once each.
#pragma once

#include <webkit2/webkit2.h>

#include <map>
#include <string>
#include <vector>

#include "embed/api/values.h"
#include "embed/gtk/trust_policy.h"

namespace embed::gtk {

class GBrowser;

class TrustGlue {
 public:
  // browsers: the process's views by page id, as they come and go.
  explicit TrustGlue(const std::map<int, GBrowser*>& browsers) : browsers_(browsers) {}

  // ours: the origins of our pages; none checks nothing.
  void SetOurs(const std::vector<std::string>& ours) {
    ours_ = ours;
    policy_ = TrustPolicy(ours);
  }
  const TrustPolicy& policy() const { return policy_; }

  // A message of b's page side (internal.h): what it tells of the student's acts, the frames'
  // documents and our documents' opens is kept. Whether the message is the rules' alone.
  bool Told(GBrowser* b, const std::string& name, const ListValue& args);

  // The main frame's load ended: committed, or failed.
  void MainLoadEnded(GBrowser* b, bool committed);

  // decide-policy's response half, in b (null: no view of ours): whether the answer is refused,
  // the page kept.
  bool RefusesAnswer(GBrowser* b, WebKitResponsePolicyDecision* decision);
  // decide-policy's navigation half (a navigation in b, or a new window of its page): whether it
  // is refused before the client is asked.
  bool RefusesNavigation(GBrowser* b, WebKitPolicyDecisionType type, WebKitNavigationAction* action);
  // A new window that b's page asks for, once the client may take it elsewhere.
  bool RefusesWindow(GBrowser* b, WebKitNavigationAction* action);
  // "create" of opener's page: whether the window may open; opened_by_ours: a document of ours
  // opens it.
  bool MayCreate(GBrowser* opener, WebKitNavigationAction* action, bool* opened_by_ours);
  // A request of a page scheme's address in b (null: in no view of ours): whether it is served.
  bool Admits(GBrowser* b, const std::string& url, SoupMessageHeaders* headers);

  // WebKit's own rules for the loads of every frame (TrustPolicy::LoadRules), into content.
  void AddLoadRules(WebKitUserContentManager* content, const std::vector<std::string>& standard_schemes) const;

 private:
  ViewFacts FactsOf(GBrowser* b) const;
  std::vector<ViewFacts> AllViews() const;
  Starter WhoOpens(GBrowser* opener, WebKitURIRequest* request, const std::string& url) const;
  bool AsksOurs(GBrowser* b, const std::string& url, const RequestFacts& request) const;

  const std::map<int, GBrowser*>& browsers_;
  std::vector<std::string> ours_;
  TrustPolicy policy_{{}};
};

}  // namespace embed::gtk
