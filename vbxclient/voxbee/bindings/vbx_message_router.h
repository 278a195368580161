// The registry of message bindings of one client handler: one delegate per module of the
// table, asked in turn for each process message the page query channel did not take.
#pragma once

#include "embed/api/query_router.h"
#include "vbxclient/voxbee/bindings/binding_modules.h"
#include "vbxclient/voxbee/dispatch/process_message_delegate.h"

class VbxMessageRouter {
 public:
  // Filled with every module's delegate at once; never changes afterwards.
  VbxMessageRouter();
  virtual ~VbxMessageRouter();
  VbxMessageRouter(const VbxMessageRouter&) = delete;
  VbxMessageRouter& operator=(const VbxMessageRouter&) = delete;

  // Offers the message to the delegates until one takes it; true when one did. On UI.
  bool OnProcessMessageReceived(embed::RefPtr<embed::Browser> browser, embed::ProcessId source_process,
                                embed::RefPtr<embed::ProcessMessage> message);

  const ProcessMessageDelegateSet& delegates() const { return delegates_; }

 private:
  ProcessMessageDelegateSet delegates_;
};

// The browser-process order of offering a renderer's message: the query channel (none while
// no browser of the client lives), then the registry of bindings. True when one took it.
bool OfferProcessMessage(embed::QueryRouterBrowserSide* queries, VbxMessageRouter& registry,
                         embed::RefPtr<embed::Browser> browser, embed::ProcessId source_process,
                         embed::RefPtr<embed::ProcessMessage> message);
