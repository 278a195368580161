// The browser side of the sample pages, wired as the program's client handler: requests through
// the resource manager of the page server, process messages to the query channel and then to
// the registry of bindings. One binding of the tests, "JsExt.SampleEcho", answers from FILE
// (the registry's own modules have no bodies yet). Reports of the page land in reports.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "embed/api/client.h"
#include "embed/api/resource_manager.h"
#include "embed/api/threads.h"
#include "vbxclient/voxbee/dispatch/process_message_delegate.h"
#include "vbxclient/voxbee/bindings/vbx_message_router.h"
#include "vbxclient/voxbee/dispatch/vbx_query_handler.h"
#include "vbxclient/voxbee/pages/page_server.h"

namespace sample {

// Answers with the first argument and whether the handler ran on FILE.
inline void On_SampleEcho(embed::RefPtr<embed::Browser> browser, embed::RefPtr<embed::ProcessMessage> message) {
  auto reply = dispatch::CreateReply(*message);
  reply->GetArgumentList()->SetString(0, message->GetArgumentList()->GetString(0));
  reply->GetArgumentList()->SetBool(1, embed::CurrentlyOn(embed::ThreadId::kFILE));
  dispatch::SendReply(browser, reply);
}
inline constexpr dispatch::MessageBinding kSampleMessages[] = {{"SampleEcho", &On_SampleEcho}};

class Client : public embed::Client, public embed::LifeSpanHandler, public embed::RequestHandler {
 public:
  Client()
      : queries_(embed::QueryRouterBrowserSide::Create(VbxQueryRouterConfig())),
        manager_(embed::ResourceManager::Create()),
        sample_(embed::MakeRef<dispatch::BindingDelegate>(kSampleMessages)) {
    CreateQueryHandlers(handlers_);
    for (auto* h : handlers_) queries_->AddHandler(h, false);
    ConfigureResourceManager(manager_);
  }
  ~Client() override {
    for (auto* h : handlers_) {
      queries_->RemoveHandler(h);
      delete h;
    }
  }
  embed::LifeSpanHandler* GetLifeSpanHandler() override { return this; }
  embed::RequestHandler* GetRequestHandler() override { return this; }
  void OnBeforeClose(embed::RefPtr<embed::Browser> b) override { queries_->OnBeforeClose(b); }
  embed::ReturnValue OnBeforeResourceLoad(embed::RefPtr<embed::Browser> b, embed::RefPtr<embed::Frame> f,
                                          embed::RefPtr<embed::Request> r,
                                          embed::RefPtr<embed::RequestCallback> cb) override {
    return manager_->OnBeforeResourceLoad(b, f, r, cb);
  }
  embed::RefPtr<embed::ResourceHandler> GetResourceHandler(embed::RefPtr<embed::Browser> b,
                                                           embed::RefPtr<embed::Frame> f,
                                                           embed::RefPtr<embed::Request> r) override {
    return manager_->GetResourceHandler(b, f, r);
  }
  bool OnProcessMessageReceived(embed::RefPtr<embed::Browser> b, embed::ProcessId source,
                                embed::RefPtr<embed::ProcessMessage> m) override {
    if (OfferProcessMessage(queries_.get(), registry_, b, source, m)) return true;
    if (sample_->OnProcessMessageReceived(b, source, m)) return true;
    if (m->GetName() != "Sample.Report") return false;
    std::lock_guard lock(mu_);
    reports_[m->GetArgumentList()->GetString(0)] = m->GetArgumentList()->GetString(1);
    return true;
  }
  std::map<std::string, std::string> reports() {
    std::lock_guard lock(mu_);
    return reports_;
  }

 private:
  embed::RefPtr<embed::QueryRouterBrowserSide> queries_;
  embed::RefPtr<embed::ResourceManager> manager_;
  embed::RefPtr<dispatch::BindingDelegate> sample_;
  MessageHandlerSet handlers_;
  VbxMessageRouter registry_;
  std::mutex mu_;
  std::map<std::string, std::string> reports_;
};

// What the sample page reports once both answers arrived.
inline const std::map<std::string, std::string>& ExpectedReports() {
  static const std::map<std::string, std::string> expected = {
      {"query id", "number"},
      {"query", "sample data"},
      {"jsext", "JsExt.SampleEcho#7|hello,true"},
  };
  return expected;
}

}  // namespace sample
