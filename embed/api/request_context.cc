#include "embed/api/request_context.h"

namespace embed {

RefPtr<RequestContext> RequestContext::GetGlobalContext() {
  static RequestContext* global = [] {
    auto* c = new RequestContext;
    c->AddRef();  // lives as long as the process
    return c;
  }();
  return global;
}

RefPtr<RequestContext> RequestContext::CreateContext(const RequestContextSettings& settings,
                                                     RefPtr<RequestContextHandler> handler) {
  RefPtr<RequestContext> c(new RequestContext);
  c->settings_ = settings;
  c->handler_ = std::move(handler);
  return c;
}

RefPtr<RequestContext> RequestContext::CreateContext(const RefPtr<RequestContext>& other,
                                                     RefPtr<RequestContextHandler> handler) {
  RefPtr<RequestContext> c(new RequestContext);
  c->shared_ = const_cast<RequestContext*>(other ? other->storage() : GetGlobalContext().get());
  c->handler_ = std::move(handler);
  return c;
}

}  // namespace embed
