// The browser side of the page query channel: the one query handler, which answers queries
// of the program's own pages from a fixed catalogue of request names.
#pragma once

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "embed/api/query_router.h"

using QueryCallback = embed::QueryRouterBrowserSide::Callback;
using MessageHandlerSet = std::set<embed::QueryRouterBrowserSide::Handler*>;

// The router's names: "vbxQuery" and "vbxQueryCancel" (messages "vbxQueryMsg", "vbxQueryCancelMsg").
embed::QueryRouterConfig VbxQueryRouterConfig();

class VbxQueryHandler : public embed::QueryRouterBrowserSide::Handler {
 public:
  // Takes a query from a page of ours whose request name is in the catalogue; the branch
  // answers it once through the callback. False leaves it to the router, which answers
  // failure -1 "The query has been canceled".
  bool OnQuery(embed::RefPtr<embed::Browser> browser, embed::RefPtr<embed::Frame> frame, int64_t query_id,
               const std::string& request, bool persistent, const std::string& parameters,
               embed::RefPtr<QueryCallback> callback) override;
};

// Creates the one VbxQueryHandler into the client handler's set, which owns it.
void CreateQueryHandlers(MessageHandlerSet& handlers);

// True when the address is one of the program's pages ("http://webapps/" or "vbxapp://webapps/").
bool IsOwnPageUrl(std::string_view url);

namespace query {

// One query as a branch sees it.
struct Request {
  embed::RefPtr<embed::Browser> browser;
  embed::RefPtr<embed::Frame> frame;
  int64_t query_id;
  const std::string& name;
  bool persistent;
  const std::string& parameters;
  embed::RefPtr<QueryCallback> callback;
};

// A branch answers exactly once through the callback (or not at all where its rules say so).
using Branch = void (*)(const Request& request);

// A catalogue row. A null branch marks a query whose work is not available yet: it is left
// to the router, as an unknown name. A branch that waits on the network or on long file work
// runs off UI, on FILE, with its own copy of the request, and answers from there.
struct CatalogueEntry {
  std::string_view name;
  Branch branch;
  bool off_ui = false;
};

// The catalogue in comparison order (105 rows, one name twice).
std::span<const CatalogueEntry> Catalogue();

// The standard parameter failure text (UTF-8).
inline constexpr char kParameterError[] = "参数错误，请重试";

// Every failure carries the code -1.
void Fail(const Request& request, std::string_view message_utf8);
// Answers an 8-bit (ANSI) text as UTF-8.
void SucceedAnsi(const Request& request, std::string_view ansi);

}  // namespace query
