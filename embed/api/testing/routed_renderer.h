// The renderer side the browser-layer tests share: the page query router, page callbacks
// for messages by name, and a "Test.Released" message with the address of every released
// context. A test adds its extension in OnWebKitInitialized.
#pragma once

#include "embed/api/app.h"
#include "embed/api/query_router.h"
#include "embed/api/testing/page_messages.h"

namespace embed::testing {

class RoutedRenderer : public RenderProcessHandler {
 public:
  void OnWebKitInitialized() override { router_ = QueryRouterRendererSide::Create(QueryRouterConfig()); }
  void OnContextCreated(RefPtr<Browser> b, RefPtr<Frame> f, RefPtr<ScriptContext> c) override {
    router_->OnContextCreated(b, f, c);
  }
  void OnContextReleased(RefPtr<Browser> b, RefPtr<Frame> f, RefPtr<ScriptContext> c) override {
    router_->OnContextReleased(b, f, c);
    callbacks_.Forget(c);
    auto m = ProcessMessage::Create("Test.Released");
    m->GetArgumentList()->SetString(0, f->GetURL());
    b->SendProcessMessage(ProcessId::kBrowser, m);
  }
  // The router's messages first, then the page callbacks.
  bool OnProcessMessageReceived(RefPtr<Browser> b, ProcessId source, RefPtr<ProcessMessage> m) override {
    if (router_->OnProcessMessageReceived(b, source, m)) return true;
    return callbacks_.Dispatch(*m);
  }

 protected:
  MessageCallbacks callbacks_;
  RefPtr<QueryRouterRendererSide> router_;
};

}  // namespace embed::testing
