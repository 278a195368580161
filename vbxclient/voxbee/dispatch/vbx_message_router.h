// The registry of message bindings of one client handler: the 48 module delegates, asked
// in turn for each process message the page query channel did not take.
#pragma once

#include <span>
#include <string_view>

#include "vbxclient/voxbee/dispatch/process_message_delegate.h"

struct BindingModule {
  std::string_view name;
  void (*create)(ProcessMessageDelegateSet& delegates);
};

// The modules in registration order.
std::span<const BindingModule> AllBindingModules();

// Calls every module's factory in registration order.
void CreateAllProcessMessageDelegates(ProcessMessageDelegateSet& delegates);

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
