/*
 * Turns the messages of each binding module into a delegate at construction, then offers a process
 * message first to the query side and, if that declines, to the delegates until one returns true.
 */
#include "vbxclient/voxbee/bindings/vbx_message_router.h"

VbxMessageRouter::VbxMessageRouter() {
  for (const BindingModule& module : AllBindingModules())
    delegates_.insert(embed::MakeRef<dispatch::BindingDelegate>(module.messages));
}

VbxMessageRouter::~VbxMessageRouter() { delegates_.clear(); }

bool VbxMessageRouter::OnProcessMessageReceived(embed::RefPtr<embed::Browser> browser, embed::ProcessId source_process,
                                                embed::RefPtr<embed::ProcessMessage> message) {
  bool handled = false;
  // The test of handled stands before each call, so the delegate that takes a message is the last
  // one asked. An empty set gives false.
  for (auto it = delegates_.begin(); it != delegates_.end() && !handled; ++it)
    handled = (*it)->OnProcessMessageReceived(browser, source_process, message);
  return handled;
}

bool OfferProcessMessage(embed::QueryRouterBrowserSide* queries, VbxMessageRouter& registry,
                         embed::RefPtr<embed::Browser> browser, embed::ProcessId source_process,
                         embed::RefPtr<embed::ProcessMessage> message) {
  if (queries && queries->OnProcessMessageReceived(browser, source_process, message)) return true;
  return registry.OnProcessMessageReceived(browser, source_process, message);
}
