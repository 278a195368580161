// The state of a view's loads as the WebKitGTK backend keeps it: the client's own loads under
// way, the main frame's document, and what the trust rules (trust_policy.h) learnt of the loads
// decided and not answered yet and of the student's acts.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "embed/gtk/trust_policy.h"

namespace embed::gtk {

struct LoadState {
  bool main_navigation = false;  // the browser started a main-frame navigation not yet decided
  std::vector<std::string> own_loads;  // the addresses of those not decided yet (without fragment)
  bool browser_loading = false;  // and its load, decided, has not committed yet
  // The address of the browser's own load decided last, until it commits or fails: WebKit may
  // ask for its document before it tells the load started.
  std::string browser_load;
  // Whether the client asked for that load by its address, and it has started: WebKit ends it
  // with a commit or a failure, but for one it loses when it replaces the view's web process
  // under way; that one is asked for again, once.
  bool browser_load_asked = false;
  bool browser_load_started = false;
  bool browser_load_retried = false;
  // The address of the client's own text (LoadString) while the main frame shows it, and
  // whether the load starting is that text's.
  std::string client_text;
  bool loading_client_text = false;
  // The address of the main frame's document (the view's address is that of a load under way, a
  // redirect's target).
  std::string document;
  std::string failed_by_layer;  // the address whose load the layer already reported failed
  std::string handed_back;  // the address of the way back let through, not loaded yet
  // The address of the load decided last that the top may show though others started it (a
  // history move, a redirect of the client's load, the way back), until the main frame's load ends.
  std::string shown_at_top;
  PendingLoads pending_loads;  // the loads of our pages decided and not answered yet
  // The frames whose documents, of other origins, the student acted in (the page's side tells):
  // each may move the top window until its document is replaced.
  std::set<int64_t> acted;
  bool last_act_ours = false;  // the student's latest act is in a document of ours
  // The loads of our scheme's pages whose own requests must name a document of this origin (by
  // address without fragment: the origin, the address), or they are refused.
  std::multimap<std::string, std::pair<std::string, std::string>, std::less<>> named_loads;
  // The addresses our main document asked to show in a window it names, not loaded yet.
  std::deque<std::string> named_opens;
  // The addresses (without fragment) a document of ours with nothing of another origin above it
  // asked to show in another window, no window opened for them yet.
  std::deque<std::string> window_opens;
  std::string opener_named;  // the address its opener asked this popup for, let through, not loaded yet
};

}  // namespace embed::gtk
