// What the catalog modules share: the page's arguments, the reply that starts as the row's
// defaults, one transfer by the request's method, and the paged sync.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/codepage/codepage.h"
#include "vbxclient/voxbee/db/sql_record.h"
#include "vbxclient/voxbee/dispatch/process_message_delegate.h"
#include "vbxclient/voxbee/runner/ids.h"
#include "vbxclient/voxbee/web/service_request.h"

class VbxRunner;

namespace bindings {

// The page's arguments by index: texts as sent (UTF-8) or in the ANSI code page.
struct Args {
  const embed::ListValue& list;
  std::string Utf8(size_t i) const { return list.GetString(i); }
  std::string Ansi(size_t i) const { return codepage::Utf8ToAnsi(list.GetString(i)); }
  int Int(size_t i) const { return list.GetInt(i); }
};

// The work of a catalog message: fills the reply's values by index over the defaults.
using CatalogWork = void (*)(VbxRunner& runner, const Args& args, embed::ListValue& reply);

// The work on the process's runner; an exception ends it and keeps what it filled. Without a
// runner nothing is filled.
void RunCatalogWork(CatalogWork work, const embed::ListValue& args, embed::ListValue& reply);

// The handler of a catalog row: the reply starts as `Defaults` (a typed list as
// dispatch::DefaultReply writes it) and goes out whatever the work did (RunCatalogWork).
template <const char* Defaults, CatalogWork Work>
void Reply(embed::RefPtr<embed::Browser> browser, embed::RefPtr<embed::ProcessMessage> message) {
  auto reply = dispatch::DefaultReply(*message, Defaults);
  RunCatalogWork(Work, *message->GetArgumentList(), *reply->GetArgumentList());
  dispatch::SendReply(browser, reply);
}

// What a list that does not fit the row's form gets: the defaults at once, or nothing.
enum class WrongList { kAnswer, kDrop };

// A catalog row: the name, its form, its work and its defaults.
template <const char* Defaults, CatalogWork Work>
constexpr dispatch::MessageBinding Row(std::string_view name, std::string_view form = {},
                                       WrongList wrong = WrongList::kAnswer) {
  return {.name = name,
          .handler = &Reply<Defaults, Work>,
          .form = form,
          .defaults = wrong == WrongList::kAnswer ? std::string_view(Defaults) : std::string_view()};
}

inline constexpr char kBool[] = "b";

// A column of a read row; NULL or a missing column reads as 0 or "".
inline int IntOf(const sql::Record* row, const char* column) {
  const sql::Value* v = row->getValue(column);
  return v == nullptr || v->isNull() ? 0 : static_cast<int>(v->asInteger());
}
inline double RealOf(const sql::Record* row, const char* column) {
  const sql::Value* v = row->getValue(column);
  return v == nullptr || v->isNull() ? 0 : v->asDouble();
}
inline std::string TextOf(const sql::Record* row, const char* column) {
  const sql::Value* v = row->getValue(column);
  return v == nullptr || v->isNull() ? "" : v->asString();
}

// One attempt by the row's method; true when the transfer completed and the reply succeeds.
inline bool Send(service_request& request) {
  return (request.row().post ? request.excutePost() : request.excuteRequest()) && request.isSuccess();
}

// The session key as the requests take it; fetching it renews an expired login.
std::string SessionKey(VbxRunner& runner);
// The runner's service base address.
std::string ServerUrl(VbxRunner& runner);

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

// One page of a paged request: sent, its count read on the first page, stored by `save`.
template <class Request, class Save>
std::optional<int> FetchPage(Request& request, bool first, Save&& save) {
  if (!Send(request)) return std::nullopt;
  const int total = first ? request.getTotalPage() : 0;
  if (!save(request)) return std::nullopt;
  return total;
}

// Pages from 1 through new requests on ServerUrl, each given the session key, a time id made
// unique and the page number; `save` stores one page (the request and whether it is the first).
template <class Request, class Save>
bool SyncSignedPages(VbxRunner& runner, Save&& save) {
  const std::string base = ServerUrl(runner);
  const std::string key = SessionKey(runner);
  return SyncPages(1, [&](int page, bool first) {
    Request request(base);
    std::string stamp = runner::LocalTimeString();
    runner::MakeUniqueTimeId(stamp);
    request.setParams(key, stamp, page);
    return FetchPage(request, first, [&](Request& r) { return save(r, page, first); });
  });
}

// A catalog message on a stamped list: pages from 0 with the session key and the stored stamp,
// the first page empties the table, the last page's stamp is kept only after a complete sync.
// No argument is read; answers [every page was fetched and stored].
template <class Request, std::string (VbxRunner::*Url)() const, std::string (VbxRunner::*GetStamp)(),
          void (VbxRunner::*SetStamp)(const std::string&)>
void StampedSync(VbxRunner& runner, const Args&, embed::ListValue& reply) {
  const std::string url = (runner.*Url)();
  const std::string key = SessionKey(runner);
  const std::string stamp = (runner.*GetStamp)();
  std::string last;
  const bool ok = SyncPages(0, [&](int page, bool first) {
    Request request(url);
    request.setParams(key, stamp, std::to_string(page));
    return FetchPage(request, first, [&](Request& r) {
      if (!r.saveData(first)) return false;
      last = r.getTimestamp();
      return true;
    });
  });
  if (ok) (runner.*SetStamp)(last);
  reply.SetBool(0, ok);
}

template <class Request, std::string (VbxRunner::*Url)() const, std::string (VbxRunner::*GetStamp)(),
          void (VbxRunner::*SetStamp)(const std::string&)>
constexpr dispatch::MessageBinding StampedSyncRow(std::string_view name) {
  return Row<kBool, StampedSync<Request, Url, GetStamp, SetStamp>>(name);
}

}  // namespace bindings
