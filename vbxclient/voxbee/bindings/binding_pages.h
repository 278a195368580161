// The paged sync the catalog modules share.
#pragma once

#include <functional>
#include <optional>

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

}  // namespace bindings
