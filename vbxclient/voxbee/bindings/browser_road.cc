#include "vbxclient/voxbee/bindings/browser_road.h"

#include "platform/dialogs/dialogs.h"
#include "vbxclient/voxbee/pages/page_server.h"

BrowserRoad::BrowserRoad(embed::QueryRouterBrowserSide::Handler* first)
    : first_(first), resources_(embed::ResourceManager::Create()) {
  ConfigureResourceManager(resources_);
}

BrowserRoad::~BrowserRoad() { CloseQueries(); }

void BrowserRoad::OnAfterCreated(embed::RefPtr<embed::Browser>) {
  ++browser_count_;
  if (queries_) return;
  queries_ = embed::QueryRouterBrowserSide::Create(VbxQueryRouterConfig());
  if (first_) queries_->AddHandler(first_, false);
  CreateQueryHandlers(handlers_);
  for (auto* h : handlers_) queries_->AddHandler(h, false);
}

void BrowserRoad::OnBeforeClose(embed::RefPtr<embed::Browser> browser) {
  dialogs::Cancel(browser->GetIdentifier());
  if (queries_) queries_->OnBeforeClose(browser);
  if (--browser_count_ == 0) CloseQueries();
}

void BrowserRoad::CloseQueries() {
  if (!queries_) return;
  if (first_) queries_->RemoveHandler(first_);
  for (auto* h : handlers_) {
    queries_->RemoveHandler(h);
    delete h;
  }
  handlers_.clear();
  queries_ = nullptr;
}

void BrowserRoad::OnBeforeBrowse(embed::RefPtr<embed::Browser> browser, embed::RefPtr<embed::Frame> frame) {
  if (queries_) queries_->OnBeforeBrowse(browser, frame);
}

void BrowserRoad::OnRenderProcessTerminated(embed::RefPtr<embed::Browser> browser) {
  if (queries_) queries_->OnRenderProcessTerminated(browser);
}

bool BrowserRoad::OnProcessMessageReceived(embed::RefPtr<embed::Browser> browser, embed::ProcessId source,
                                           embed::RefPtr<embed::ProcessMessage> message) {
  return OfferProcessMessage(queries_.get(), registry_, browser, source, message);
}

embed::ReturnValue BrowserRoad::OnBeforeResourceLoad(embed::RefPtr<embed::Browser> browser,
                                                     embed::RefPtr<embed::Frame> frame,
                                                     embed::RefPtr<embed::Request> request,
                                                     embed::RefPtr<embed::RequestCallback> callback) {
  return resources_->OnBeforeResourceLoad(browser, frame, request, callback);
}

embed::RefPtr<embed::ResourceHandler> BrowserRoad::GetResourceHandler(embed::RefPtr<embed::Browser> browser,
                                                                      embed::RefPtr<embed::Frame> frame,
                                                                      embed::RefPtr<embed::Request> request) {
  return resources_->GetResourceHandler(browser, frame, request);
}
