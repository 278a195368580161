#include "embed/api/query_router.h"

#include <atomic>

#include "embed/api/threads.h"

namespace embed {

// Posts the answer to UI, where the router sends it while the query is still pending.
class QueryRouterBrowserSide::CallbackImpl : public Callback {
 public:
  CallbackImpl(RefPtr<QueryRouterBrowserSide> router, int64_t query_id)
      : router_(std::move(router)), query_id_(query_id) {}
  void Success(const std::string& response) override { Post(true, response, 0, {}); }
  void Failure(int error_code, const std::string& error_message) override {
    Post(false, {}, error_code, error_message);
  }
  void Detach() { detached_ = true; }

 private:
  void Post(bool success, std::string response, int code, std::string message) {
    if (detached_) return;
    auto task = [router = router_, id = query_id_, success, response = std::move(response), code,
                 message = std::move(message)] { router->Answer(id, success, response, code, message); };
    if (!PostTask(ThreadId::kUI, task) && CurrentlyOn(ThreadId::kUI)) task();
  }
  RefPtr<QueryRouterBrowserSide> router_;
  int64_t query_id_;
  std::atomic<bool> detached_{false};
};

QueryRouterBrowserSide::~QueryRouterBrowserSide() = default;

RefPtr<QueryRouterBrowserSide> QueryRouterBrowserSide::Create(const QueryRouterConfig& config) {
  return RefPtr(new QueryRouterBrowserSide(config));
}

bool QueryRouterBrowserSide::AddHandler(Handler* handler, bool first) {
  for (auto* h : handlers_)
    if (h == handler) return false;
  if (first)
    handlers_.insert(handlers_.begin(), handler);
  else
    handlers_.push_back(handler);
  return true;
}

bool QueryRouterBrowserSide::RemoveHandler(Handler* handler) {
  for (auto it = handlers_.begin(); it != handlers_.end(); ++it) {
    if (*it != handler) continue;
    CancelPending(nullptr, handler);
    handlers_.erase(it);
    return true;
  }
  return false;
}

int64_t QueryRouterBrowserSide::NextQueryId() {
  if (++last_query_id_ == 0) ++last_query_id_;
  return last_query_id_;
}

bool QueryRouterBrowserSide::OnProcessMessageReceived(RefPtr<Browser> browser, ProcessId,
                                                      RefPtr<ProcessMessage> message) {
  const std::string& name = message->GetName();
  auto args = message->GetArgumentList();
  if (name == config_.query_message()) {
    if (args->GetSize() != 8 || args->GetType(0) != ValueType::kInt || args->GetType(1) != ValueType::kInt ||
        args->GetType(2) != ValueType::kBool || args->GetType(3) != ValueType::kInt ||
        args->GetType(4) != ValueType::kInt || args->GetType(5) != ValueType::kString ||
        args->GetType(6) != ValueType::kBool || args->GetType(7) != ValueType::kString)
      return true;  // ours, but malformed: dropped
    int64_t frame_id = int64_t(uint64_t(uint32_t(args->GetInt(1))) << 32 | uint32_t(args->GetInt(0)));
    bool is_main = args->GetBool(2);
    int context_id = args->GetInt(3), request_id = args->GetInt(4);
    std::string request = args->GetString(5), parameters = args->GetString(7);
    bool persistent = args->GetBool(6);
    RefPtr<Frame> frame = is_main ? browser->GetMainFrame() : browser->GetFrame(frame_id);
    if (handlers_.empty() || !frame) {
      SendAnswer(browser, context_id, request_id, false, {}, -1, kQueryCanceledMessage);
      return true;
    }
    int64_t query_id = NextQueryId();
    auto callback = MakeRef<CallbackImpl>(RefPtr(this), query_id);
    queries_[query_id] = Query{browser, frame->GetIdentifier(), context_id, request_id, persistent, callback, nullptr};
    auto handlers = handlers_;
    for (Handler* h : handlers) {
      if (h->OnQuery(browser, frame, query_id, request, persistent, parameters, callback)) {
        auto it = queries_.find(query_id);
        if (it != queries_.end()) it->second.handler = h;
        return true;
      }
    }
    callback->Detach();
    queries_.erase(query_id);
    SendAnswer(browser, context_id, request_id, false, {}, -1, kQueryCanceledMessage);
    return true;
  }
  if (name == config_.cancel_message()) {
    if (args->GetSize() != 2 || args->GetType(0) != ValueType::kInt || args->GetType(1) != ValueType::kInt) return true;
    int context_id = args->GetInt(0), request_id = args->GetInt(1);
    for (auto& [id, q] : queries_) {
      if (q.browser->IsSame(browser) && q.context_id == context_id && q.request_id == request_id) {
        CancelQuery(id, false);
        break;
      }
    }
    return true;
  }
  return false;
}

void QueryRouterBrowserSide::Answer(int64_t query_id, bool success, const std::string& response, int code,
                                    const std::string& message) {
  // Answers are posted, so one given inside OnQuery finds the query taken (or gone).
  auto it = queries_.find(query_id);
  if (it == queries_.end()) return;
  Query q = it->second;
  if (!success || !q.persistent) {
    static_cast<CallbackImpl*>(q.callback.get())->Detach();
    queries_.erase(it);
  }
  SendAnswer(q.browser, q.context_id, q.request_id, success, response, code, message);
}

void QueryRouterBrowserSide::SendAnswer(RefPtr<Browser> browser, int context_id, int request_id, bool success,
                                        const std::string& response, int code, const std::string& message) {
  auto msg = ProcessMessage::Create(config_.query_message());
  auto args = msg->GetArgumentList();
  args->SetInt(0, context_id);
  args->SetInt(1, request_id);
  args->SetBool(2, success);
  if (success) {
    args->SetString(3, response);
  } else {
    args->SetInt(3, code);
    args->SetString(4, message);
  }
  browser->SendProcessMessage(ProcessId::kRenderer, msg);
}

void QueryRouterBrowserSide::CancelQuery(int64_t query_id, bool notify_renderer) {
  auto it = queries_.find(query_id);
  if (it == queries_.end()) return;
  Query q = it->second;
  queries_.erase(it);
  static_cast<CallbackImpl*>(q.callback.get())->Detach();
  if (notify_renderer) SendAnswer(q.browser, q.context_id, q.request_id, false, {}, -1, kQueryCanceledMessage);
  if (q.handler) q.handler->OnQueryCanceled(q.browser, q.browser->GetFrame(q.frame_id), query_id);
}

void QueryRouterBrowserSide::CancelPending(RefPtr<Browser> browser, Handler* handler) {
  std::vector<int64_t> ids;
  for (auto& [id, q] : queries_)
    if ((!browser || q.browser->IsSame(browser)) && (!handler || q.handler == handler)) ids.push_back(id);
  for (int64_t id : ids) CancelQuery(id, handler != nullptr);
}

int QueryRouterBrowserSide::GetPendingCount(RefPtr<Browser> browser, Handler* handler) const {
  int n = 0;
  for (auto& [id, q] : queries_)
    if ((!browser || q.browser->IsSame(browser)) && (!handler || q.handler == handler)) ++n;
  return n;
}

void QueryRouterBrowserSide::OnBeforeClose(RefPtr<Browser> browser) { CancelPending(browser, nullptr); }
void QueryRouterBrowserSide::OnRenderProcessTerminated(RefPtr<Browser> browser) { CancelPending(browser, nullptr); }
void QueryRouterBrowserSide::OnBeforeBrowse(RefPtr<Browser> browser, RefPtr<Frame> frame) {
  if (frame && frame->IsMain()) CancelPending(browser, nullptr);
}

// The two page functions of one context.
class QueryRouterRendererSide::FunctionHandler : public ScriptHandler {
 public:
  explicit FunctionHandler(RefPtr<QueryRouterRendererSide> router) : router_(std::move(router)) {}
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

int QueryRouterRendererSide::GetPendingCount(RefPtr<Browser>, RefPtr<ScriptContext> context) const {
  int n = 0;
  for (auto& [key, r] : requests_)
    if (!context || key.first == context->GetIdentifier()) ++n;
  return n;
}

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
  for (auto it = requests_.lower_bound({cid, 0}); it != requests_.end() && it->first.first == cid;) {
    auto msg = ProcessMessage::Create(config_.cancel_message());
    msg->GetArgumentList()->SetInt(0, cid);
    msg->GetArgumentList()->SetInt(1, it->first.second);
    if (browser) browser->SendProcessMessage(ProcessId::kBrowser, msg);
    it = requests_.erase(it);
  }
}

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
  struct Check {
    const char* key;
    bool (ScriptValue::*test)();
    const char* message;
  };
  static const Check kChecks[] = {
      {"onSuccess", &ScriptValue::IsFunction, "Invalid arguments; object member 'onSuccess' must have type function"},
      {"onFailure", &ScriptValue::IsFunction, "Invalid arguments; object member 'onFailure' must have type function"},
      {"persistent", &ScriptValue::IsBool, "Invalid arguments; object member 'persistent' must have type boolean"},
      {"parameters", &ScriptValue::IsString, "Invalid arguments; object member 'parameters' must have type string"},
  };
  RefPtr<ScriptValue> members[4];
  for (int i = 0; i < 4; ++i) {
    if (!obj->HasValue(kChecks[i].key)) continue;
    members[i] = obj->GetValue(kChecks[i].key);
    if (!members[i] || !((*members[i]).*kChecks[i].test)()) {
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
  int request_id = next_request_id_++;
  bool persistent = members[2] && members[2]->GetBoolValue();
  requests_[{context->GetIdentifier(), request_id}] = Request{context, members[0], members[1], persistent};

  auto msg = ProcessMessage::Create(config_.query_message());
  auto list = msg->GetArgumentList();
  uint64_t frame_id = uint64_t(frame->GetIdentifier());
  list->SetInt(0, int(uint32_t(frame_id)));
  list->SetInt(1, int(uint32_t(frame_id >> 32)));
  list->SetBool(2, frame->IsMain());
  list->SetInt(3, context->GetIdentifier());
  list->SetInt(4, request_id);
  list->SetString(5, request->GetStringValue());
  list->SetBool(6, persistent);
  list->SetString(7, members[3] ? members[3]->GetStringValue() : std::string());
  browser->SendProcessMessage(ProcessId::kBrowser, msg);
  retval = ScriptValue::CreateInt(request_id);
  return true;
}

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
      msg->GetArgumentList()->SetInt(0, it->first.first);
      msg->GetArgumentList()->SetInt(1, it->first.second);
      requests_.erase(it);
      if (auto browser = context->GetBrowser()) browser->SendProcessMessage(ProcessId::kBrowser, msg);
    }
  }
  retval = ScriptValue::CreateBool(found);
  return true;
}

bool QueryRouterRendererSide::OnProcessMessageReceived(RefPtr<Browser>, ProcessId, RefPtr<ProcessMessage> message) {
  if (message->GetName() != config_.query_message()) return false;
  auto args = message->GetArgumentList();
  if (args->GetSize() < 4 || args->GetType(0) != ValueType::kInt || args->GetType(1) != ValueType::kInt ||
      args->GetType(2) != ValueType::kBool)
    return true;
  auto it = requests_.find({args->GetInt(0), args->GetInt(1)});
  if (it == requests_.end()) return true;
  Request r = it->second;
  bool success = args->GetBool(2);
  if (!success || !r.persistent) requests_.erase(it);
  if (!r.context->IsValid()) return true;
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
