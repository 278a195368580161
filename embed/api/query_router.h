// The page query channel: a page calls QUERY({request, parameters, onSuccess, onFailure,
// persistent}) and CANCEL(id) (QUERY and CANCEL are the configured function names); the
// renderer side sends the query to the browser side, whose handlers answer once (or, for
// persistent queries, any number of times) with a text or a failure code and message.
//
// Messages (names: the function names followed by "Msg"):
//   query,  renderer to browser: frame id low 32 bits (int), high 32 bits (int), main frame
//           (bool), context id (int), request id (int), request (string), persistent (bool),
//           parameters (string)
//   cancel, renderer to browser: context id (int), request id (int)
//   answer, browser to renderer (query name): context id, request id, true, response; or
//           context id, request id, false, error code (int), error message (string)
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "embed/api/browser.h"
#include "embed/api/script.h"

namespace embed {

struct QueryRouterConfig {
  std::string js_query_function = "vbxQuery";
  std::string js_cancel_function = "vbxQueryCancel";
  std::string query_message() const { return js_query_function + "Msg"; }
  std::string cancel_message() const { return js_cancel_function + "Msg"; }
};

inline constexpr char kQueryCanceledMessage[] = "The query has been canceled";

// Browser side; every operation on UI.
class QueryRouterBrowserSide : public RefCounted {
 public:
  // Answers one query; callable from any thread, the answer is sent from UI.
  class Callback : public RefCounted {
   public:
    virtual void Success(const std::string& response) = 0;
    virtual void Failure(int error_code, const std::string& error_message) = 0;
  };

  class Handler {
   public:
    virtual ~Handler() = default;
    // True takes the query: it has been or will be answered through the callback.
    virtual bool OnQuery(RefPtr<Browser>, RefPtr<Frame>, int64_t /*query_id*/, const std::string& /*request*/,
                         bool /*persistent*/, const std::string& /*parameters*/, RefPtr<Callback>) {
      return false;
    }
    virtual void OnQueryCanceled(RefPtr<Browser>, RefPtr<Frame>, int64_t /*query_id*/) {}
  };

  static RefPtr<QueryRouterBrowserSide> Create(const QueryRouterConfig& config);

  // Handlers are asked in list order; the router does not own them.
  bool AddHandler(Handler* handler, bool first);
  bool RemoveHandler(Handler* handler);
  // Cancels the pending queries of a browser (null: all) and handler (null: all).
  void CancelPending(RefPtr<Browser> browser, Handler* handler);
  int GetPendingCount(RefPtr<Browser> browser, Handler* handler) const;

  // True when the message belongs to the channel.
  bool OnProcessMessageReceived(RefPtr<Browser> browser, ProcessId source, RefPtr<ProcessMessage> message);
  void OnBeforeClose(RefPtr<Browser> browser);
  void OnRenderProcessTerminated(RefPtr<Browser> browser);
  // A main-frame navigation cancels the browser's pending queries, a sub-frame's those of
  // that frame.
  void OnBeforeBrowse(RefPtr<Browser> browser, RefPtr<Frame> frame);

 private:
  class CallbackImpl;
  struct Query {
    RefPtr<Browser> browser;
    int64_t frame_id;
    int context_id, request_id;
    bool persistent;
    RefPtr<Callback> callback;  // a CallbackImpl
    Handler* handler;
  };
  explicit QueryRouterBrowserSide(const QueryRouterConfig& config) : config_(config) {}
  ~QueryRouterBrowserSide() override;
  void Answer(int64_t query_id, bool success, const std::string& response, int code, const std::string& message);
  void SendAnswer(RefPtr<Browser> browser, int context_id, int request_id, bool success, const std::string& response,
                  int code, const std::string& message);
  void CancelQuery(int64_t query_id, bool notify_renderer);
  int64_t NextQueryId();

  QueryRouterConfig config_;
  std::vector<Handler*> handlers_;
  std::map<int64_t, Query> queries_;
  int64_t last_query_id_ = 0;
};

// Renderer side; every operation on RENDERER.
class QueryRouterRendererSide : public RefCounted {
 public:
  static RefPtr<QueryRouterRendererSide> Create(const QueryRouterConfig& config);

  int GetPendingCount(RefPtr<Browser> browser, RefPtr<ScriptContext> context) const;
  // Installs the two page functions in the context's global object.
  void OnContextCreated(RefPtr<Browser> browser, RefPtr<Frame> frame, RefPtr<ScriptContext> context);
  // Forgets the context's pending requests and tells the browser side to cancel them.
  void OnContextReleased(RefPtr<Browser> browser, RefPtr<Frame> frame, RefPtr<ScriptContext> context);
  // True when the message is an answer of the channel.
  bool OnProcessMessageReceived(RefPtr<Browser> browser, ProcessId source, RefPtr<ProcessMessage> message);

 private:
  class FunctionHandler;
  struct Request {
    RefPtr<ScriptContext> context;
    RefPtr<ScriptValue> on_success, on_failure;
    bool persistent;
  };
  explicit QueryRouterRendererSide(const QueryRouterConfig& config) : config_(config) {}
  bool Query(const ScriptValueList& args, RefPtr<ScriptValue>& retval, std::string& exception);
  bool Cancel(const ScriptValueList& args, RefPtr<ScriptValue>& retval, std::string& exception);

  QueryRouterConfig config_;
  std::map<std::pair<int, int>, Request> requests_;  // (context id, request id)
  int next_request_id_ = 1;
};

}  // namespace embed
