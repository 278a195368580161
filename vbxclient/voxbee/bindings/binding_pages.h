// The paged sync the catalog modules share.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "vbxclient/voxbee/dispatch/process_message_delegate.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"

namespace bindings {

// Pages through a list from page `first`: `page` fetches and stores one page (told whether it
// is the first) and answers the page count the first reply gives, or nothing on a failure,
// which ends the sync. True when every page was fetched and stored; a count of 0 or none
// still fetches the first page and answers false.
inline bool SyncPages(int first, const std::function<std::optional<int>(int page, bool is_first)>& page) {
  int total = 0;
  for (int n = first;; ++n) {
    const std::optional<int> got = page(n, n == first);
    if (!got) return false;
    if (n == first) total = *got;
    if (n + 1 - first >= total) return n + 1 - first == total;
  }
}

// A catalog message on a stamped list: pages from 0 with the session key and the stored stamp,
// the first page empties the table, the last page's stamp is kept only after a complete sync.
// No argument is read; answers [every page was fetched and stored].
template <class Request, std::string (VbxRunner::*Url)() const, std::string (VbxRunner::*GetStamp)(),
          void (VbxRunner::*SetStamp)(const std::string&)>
void OnStampedSync(embed::RefPtr<embed::Browser> browser, embed::RefPtr<embed::ProcessMessage> message) {
  bool ok = false;
  try {
    if (VbxRunner* runner = VbxRunner::Get()) {
      const std::string url = (runner->*Url)();
      const std::string key = std::to_string(runner->GetSessionKey());
      const std::string stamp = (runner->*GetStamp)();
      std::string last;
      ok = SyncPages(0, [&](int page, bool first) -> std::optional<int> {
        Request request(url);
        request.setParams(key, stamp, std::to_string(page));
        if (!request.excuteRequest() || !request.isSuccess()) return std::nullopt;
        const int total = first ? request.getTotalPage() : 0;
        if (!request.saveData(first)) return std::nullopt;
        last = request.getTimestamp();
        return total;
      });
      if (ok) (runner->*SetStamp)(last);
    }
  } catch (...) {
    ok = false;
  }
  auto reply = dispatch::CreateReply(*message);
  reply->GetArgumentList()->SetBool(0, ok);
  dispatch::SendReply(browser, reply);
}

}  // namespace bindings
