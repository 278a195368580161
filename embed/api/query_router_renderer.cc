/*
 * Renderer half of the query channel: it installs the two page functions in each new context,
 * turns their calls into messages and runs the page's callbacks when answers arrive. requests_ is
 * the shared state, keyed by context id and request id. Query adds an entry and sends the query; a
 * final answer, Cancel or the release of the context removes it. An answer whose entry has gone is
 * swallowed, so no callback runs after a cancel.
 */
#include "embed/api/query_router.h"

namespace embed {

// The two page functions of one context.
class QueryRouterRendererSide::FunctionHandler : public ScriptHandler {
 public:
  explicit FunctionHandler(RefPtr<QueryRouterRendererSide> router) : router_(std::move(router)) {}
  // Tells the two functions apart by name, as one handler serves both. Query and Cancel return
  // true even for bad arguments and leave the error text in exception.
  bool Execute(const std::string& name, RefPtr<ScriptValue>, const ScriptValueList& arguments,
               RefPtr<ScriptValue>& retval, std::string& exception) override {
    if (name == router_->config_.js_query_function) return router_->Query(arguments, retval, exception);
    if (name == router_->config_.js_cancel_function) return router_->Cancel(arguments, retval, exception);
    return false;
  }

 private:
  RefPtr<QueryRouterRendererSide> router_;
};

RefPtr<QueryRouterRendererSide> QueryRouterRendererSide::Create(const QueryRouterConfig& config) {
  return RefPtr(new QueryRouterRendererSide(config));
}

// The browser is not looked at; a null context counts the requests of all contexts.
int QueryRouterRendererSide::GetPendingCount(RefPtr<Browser>, RefPtr<ScriptContext> context) const {
  int n = 0;
  for (auto& [key, r] : requests_)
    if (!context || key.first == context->GetIdentifier()) ++n;
  return n;
}

// Each context gets its own handler, which holds a reference to the router. Without a global
// object nothing is installed.
void QueryRouterRendererSide::OnContextCreated(RefPtr<Browser>, RefPtr<Frame>, RefPtr<ScriptContext> context) {
  auto global = context->GetGlobal();
  if (!global) return;
  auto handler = MakeRef<FunctionHandler>(RefPtr(this));
  context->Enter();
  global->SetValue(config_.js_query_function, ScriptValue::CreateFunction(config_.js_query_function, handler));
  global->SetValue(config_.js_cancel_function, ScriptValue::CreateFunction(config_.js_cancel_function, handler));
  context->Exit();
}

void QueryRouterRendererSide::OnContextReleased(RefPtr<Browser> browser, RefPtr<Frame>, RefPtr<ScriptContext> context) {
  int cid = context->GetIdentifier();
  // Keys sort by context id first and request ids start at 1, so a context's requests lie together
  // from {cid, 0} on. With keys (2,1), (3,2), (3,4) and (4,3), releasing context 3 starts at (3,2)
  // and stops at (4,3).
  for (auto it = requests_.lower_bound({cid, 0}); it != requests_.end() && it->first.first == cid;) {
    auto msg = ProcessMessage::Create(config_.cancel_message());
    msg->GetArgumentList()->SetInt(0, cid);
    msg->GetArgumentList()->SetInt(1, it->first.second);
    // Without a browser the requests are still forgotten, just not reported.
    if (browser) browser->SendProcessMessage(ProcessId::kBrowser, msg);
    it = requests_.erase(it);
  }
}

// All checks come before an id is taken or anything is stored, so a rejected call leaves no trace
// beyond its exception text. A valid call returns the request id, which the page passes to the
// cancel function.
bool QueryRouterRendererSide::Query(const ScriptValueList& args, RefPtr<ScriptValue>& retval, std::string& exception) {
  if (args.size() != 1 || !args[0]->IsObject() || args[0]->IsArray() || args[0]->IsFunction()) {
    exception = "Invalid arguments; expecting a single object";
    return true;
  }
  auto obj = args[0];
  auto request = obj->HasValue("request") ? obj->GetValue("request") : nullptr;
  if (!request || !request->IsString()) {
    exception = "Invalid arguments; object member 'request' is required and must have type string";
    return true;
  }
  // Plain function pointers: GCC's bounds checker misreads a call through a virtual member
  // pointer taken from a table as an index into the table.
  struct Check {
    const char* key;
    bool (*test)(ScriptValue&);
    const char* message;
  };
  // The order fixes the indexes into members used below: 0 onSuccess, 1 onFailure, 2 persistent, 3
  // parameters. A new or moved row must be matched there and in the loop's count.
  static const Check kChecks[] = {
      {"onSuccess", [](ScriptValue& v) { return v.IsFunction(); },
       "Invalid arguments; object member 'onSuccess' must have type function"},
      {"onFailure", [](ScriptValue& v) { return v.IsFunction(); },
       "Invalid arguments; object member 'onFailure' must have type function"},
      {"persistent", [](ScriptValue& v) { return v.IsBool(); },
       "Invalid arguments; object member 'persistent' must have type boolean"},
      {"parameters", [](ScriptValue& v) { return v.IsString(); },
       "Invalid arguments; object member 'parameters' must have type string"},
  };
  RefPtr<ScriptValue> members[4];
  for (int i = 0; i < 4; ++i) {
    // An absent member is allowed and stays null; one that is present must have the right type,
    // and the first bad one in table order is reported.
    if (!obj->HasValue(kChecks[i].key)) continue;
    members[i] = obj->GetValue(kChecks[i].key);
    if (!members[i] || !kChecks[i].test(*members[i])) {
      exception = kChecks[i].message;
      return true;
    }
  }
  auto context = ScriptContext::GetCurrentContext();
  auto browser = context ? context->GetBrowser() : nullptr;
  auto frame = context ? context->GetFrame() : nullptr;
  if (!browser || !frame) {
    exception = "Invalid arguments; expecting a single object";
    return true;
  }
  // One counter serves all contexts, so the ids a single page sees may have gaps.
  int request_id = next_request_id_++;
  // A query is not persistent unless the page says so.
  bool persistent = members[2] && members[2]->GetBoolValue();
  // Stored before the message goes out, so the answer has an entry to find.
  requests_[{context->GetIdentifier(), request_id}] = Request{context, members[0], members[1], persistent};

  auto msg = ProcessMessage::Create(config_.query_message());
  auto list = msg->GetArgumentList();
  uint64_t frame_id = uint64_t(frame->GetIdentifier());
  // The 64-bit frame id travels as two ints: 4294967301 goes as low 5 and high 1, and the browser
  // side joins them again.
  list->SetInt(0, int(uint32_t(frame_id)));
  list->SetInt(1, int(uint32_t(frame_id >> 32)));
  list->SetBool(2, frame->IsMain());
  list->SetInt(3, context->GetIdentifier());
  list->SetInt(4, request_id);
  list->SetString(5, request->GetStringValue());
  list->SetBool(6, persistent);
  // Missing parameters are sent as an empty string because the browser side drops a query without
  // exactly eight arguments.
  list->SetString(7, members[3] ? members[3]->GetStringValue() : std::string());
  browser->SendProcessMessage(ProcessId::kBrowser, msg);
  retval = ScriptValue::CreateInt(request_id);
  return true;
}

// Looks only among the calling context's requests, so a page cannot cancel those of another
// context. The result is false for an id that is unknown, already cancelled or finally answered;
// neither of the page's callbacks is run.
bool QueryRouterRendererSide::Cancel(const ScriptValueList& args, RefPtr<ScriptValue>& retval, std::string& exception) {
  if (args.size() != 1 || !args[0]->IsInt()) {
    exception = "Invalid arguments; expecting a single integer";
    return true;
  }
  auto context = ScriptContext::GetCurrentContext();
  bool found = false;
  if (context) {
    auto it = requests_.find({context->GetIdentifier(), args[0]->GetIntValue()});
    if (it != requests_.end()) {
      found = true;
      auto msg = ProcessMessage::Create(config_.cancel_message());
      // The ids are read from the entry before it is erased.
      msg->GetArgumentList()->SetInt(0, it->first.first);
      msg->GetArgumentList()->SetInt(1, it->first.second);
      requests_.erase(it);
      if (auto browser = context->GetBrowser()) browser->SendProcessMessage(ProcessId::kBrowser, msg);
    }
  }
  retval = ScriptValue::CreateBool(found);
  return true;
}

// Answers carry the query message's name. One that is malformed or has no entry still returns
// true, since it belongs to this channel.
bool QueryRouterRendererSide::OnProcessMessageReceived(RefPtr<Browser>, ProcessId, RefPtr<ProcessMessage> message) {
  if (message->GetName() != config_.query_message()) return false;
  auto args = message->GetArgumentList();
  if (args->GetSize() < 4 || args->GetType(0) != ValueType::kInt || args->GetType(1) != ValueType::kInt ||
      args->GetType(2) != ValueType::kBool)
    return true;
  auto it = requests_.find({args->GetInt(0), args->GetInt(1)});
  if (it == requests_.end()) return true;
  // Copied and, if final, erased before the callback runs: the page may call either function from
  // inside it and change the map. A persistent request stays after a success and goes with the
  // first failure.
  Request r = it->second;
  bool success = args->GetBool(2);
  if (!success || !r.persistent) requests_.erase(it);
  // A final answer to a context no longer valid has still removed its entry; only the callback is
  // skipped.
  if (!r.context->IsValid()) return true;
  // The argument values are created and the callback run between Enter and Exit. A missing
  // callback means the answer is silently used up.
  r.context->Enter();
  if (success && r.on_success) {
    r.on_success->ExecuteFunctionWithContext(r.context, nullptr, {ScriptValue::CreateString(args->GetString(3))});
  } else if (!success && r.on_failure) {
    r.on_failure->ExecuteFunctionWithContext(
        r.context, nullptr, {ScriptValue::CreateInt(args->GetInt(3)), ScriptValue::CreateString(args->GetString(4))});
  }
  r.context->Exit();
  return true;
}

}  // namespace embed
