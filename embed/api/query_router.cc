/*
 * Browser half of the query channel: a page's query message becomes an entry in queries_, handlers
 * are asked in turn, and the answer goes back as a message. An entry lives from before the first
 * handler is asked until a final answer or a cancellation removes it, and whoever removes it also
 * detaches its callback. Answers go through Answer, which looks the query up by id, so one that
 * arrives after the entry has gone is dropped. Navigation, closing, a dead renderer and handler
 * removal all end in CancelQuery.
 */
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
  // The task holds its own router reference, so the router outlives the wait in the queue. If
  // posting fails, the task runs at once when already on UI; on another thread the answer is lost.
  void Post(bool success, std::string response, int code, std::string message) {
    if (detached_) return;
    auto task = [router = router_, id = query_id_, success, response = std::move(response), code,
                 message = std::move(message)] { router->Answer(id, success, response, code, message); };
    if (!PostTask(ThreadId::kUI, task) && CurrentlyOn(ThreadId::kUI)) task();
  }
  // A pending query owns its callback and the callback owns the router, so the router stays alive
  // until its queries are answered or cancelled.
  RefPtr<QueryRouterBrowserSide> router_;
  int64_t query_id_;
  // Atomic because it is set while a query is being ended and read on whichever thread answers.
  std::atomic<bool> detached_{false};
};

QueryRouterBrowserSide::~QueryRouterBrowserSide() = default;

RefPtr<QueryRouterBrowserSide> QueryRouterBrowserSide::Create(const QueryRouterConfig& config) {
  return RefPtr(new QueryRouterBrowserSide(config));
}

// A handler already in the list is refused and keeps its place.
bool QueryRouterBrowserSide::AddHandler(Handler* handler, bool first) {
  for (auto* h : handlers_)
    if (h == handler) return false;
  if (first)
    handlers_.insert(handlers_.begin(), handler);
  else
    handlers_.push_back(handler);
  return true;
}

// The handler's pending queries are cancelled while it is still listed, so it hears
// OnQueryCanceled and the pages get a failure.
bool QueryRouterBrowserSide::RemoveHandler(Handler* handler) {
  for (auto it = handlers_.begin(); it != handlers_.end(); ++it) {
    if (*it != handler) continue;
    CancelPending(nullptr, handler);
    handlers_.erase(it);
    return true;
  }
  return false;
}

// Ids count up from 1 and never take the value 0.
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
    // Both halves pass through uint32_t so a negative low half does not spread its sign: low -1
    // and high 0 give 4294967295, not -1.
    int64_t frame_id = int64_t(uint64_t(uint32_t(args->GetInt(1))) << 32 | uint32_t(args->GetInt(0)));
    bool is_main = args->GetBool(2);
    int context_id = args->GetInt(3), request_id = args->GetInt(4);
    std::string request = args->GetString(5), parameters = args->GetString(7);
    bool persistent = args->GetBool(6);
    // A main-frame query goes to the browser's current main frame whatever id was sent; the entry
    // then stores that frame's own id.
    RefPtr<Frame> frame = is_main ? browser->GetMainFrame() : browser->GetFrame(frame_id);
    // The page still gets a failure here, otherwise its request would stay pending in the
    // renderer.
    if (handlers_.empty() || !frame) {
      SendAnswer(browser, context_id, request_id, false, {}, -1, kQueryCanceledMessage);
      return true;
    }
    int64_t query_id = NextQueryId();
    auto callback = MakeRef<CallbackImpl>(RefPtr(this), query_id);
    // Registered before any handler runs, so an answer given inside OnQuery finds it. The handler
    // stays null until one takes the query.
    queries_[query_id] = Query{browser, frame->GetIdentifier(), context_id, request_id, persistent, callback, nullptr};
    // Iterates over a copy, since a handler may add or remove handlers from within OnQuery.
    auto handlers = handlers_;
    for (Handler* h : handlers) {
      if (h->OnQuery(browser, frame, query_id, request, persistent, parameters, callback)) {
        // Looked up again because the query may already have been answered or cancelled during
        // OnQuery.
        auto it = queries_.find(query_id);
        if (it != queries_.end()) it->second.handler = h;
        return true;
      }
    }
    // Nobody took the query: a callback kept by a handler must go quiet before the page is told.
    callback->Detach();
    queries_.erase(query_id);
    SendAnswer(browser, context_id, request_id, false, {}, -1, kQueryCanceledMessage);
    return true;
  }
  if (name == config_.cancel_message()) {
    if (args->GetSize() != 2 || args->GetType(0) != ValueType::kInt || args->GetType(1) != ValueType::kInt) return true;
    int context_id = args->GetInt(0), request_id = args->GetInt(1);
    // Request ids are matched together with browser and context. The renderer has already
    // forgotten the request, so it is not notified. CancelQuery erases the entry the loop stands
    // on, which makes the break necessary.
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

// A failure always ends the query; a success ends it unless it is persistent. A persistent query
// answered with two successes and then a failure sends three messages and goes with the third.
void QueryRouterBrowserSide::Answer(int64_t query_id, bool success, const std::string& response, int code,
                                    const std::string& message) {
  // Answers are posted, so one given inside OnQuery finds the query taken (or gone).
  auto it = queries_.find(query_id);
  if (it == queries_.end()) return;
  // Copied because the entry may be erased before its fields are used for sending.
  Query q = it->second;
  if (!success || !q.persistent) {
    static_cast<CallbackImpl*>(q.callback.get())->Detach();
    queries_.erase(it);
  }
  SendAnswer(q.browser, q.context_id, q.request_id, success, response, code, message);
}

// A success carries four arguments and a failure five; slot 3 holds the response text in one and
// the error code in the other.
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

// The entry is erased before the handler is called, so a handler that answers or cancels again
// from OnQueryCanceled finds nothing. An unknown id is ignored.
void QueryRouterBrowserSide::CancelQuery(int64_t query_id, bool notify_renderer) {
  auto it = queries_.find(query_id);
  if (it == queries_.end()) return;
  Query q = it->second;
  queries_.erase(it);
  static_cast<CallbackImpl*>(q.callback.get())->Detach();
  if (notify_renderer) SendAnswer(q.browser, q.context_id, q.request_id, false, {}, -1, kQueryCanceledMessage);
  // No handler is told if none has taken the query yet. The frame is looked up afresh by its id
  // because it may have gone since the query came.
  if (q.handler) q.handler->OnQueryCanceled(q.browser, q.browser->GetFrame(q.frame_id), query_id);
}

// Ids are gathered first because CancelQuery erases from the map and calls handlers that may
// change it further. The renderer is notified only when a handler is given: then the page lives on
// and waits, whereas the calls for closing or navigation pass none.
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
  if (!frame) return;
  if (frame->IsMain()) {
    CancelPending(browser, nullptr);
    return;
  }
  // A sub-frame's navigation ends only that frame's queries.
  std::vector<int64_t> ids;
  // Compares the browser as well as the frame id, and gathers ids before cancelling for the same
  // reason as CancelPending.
  for (auto& [id, q] : queries_)
    if (q.browser->IsSame(browser) && q.frame_id == frame->GetIdentifier()) ids.push_back(id);
  for (int64_t id : ids) CancelQuery(id, false);
}

}  // namespace embed
