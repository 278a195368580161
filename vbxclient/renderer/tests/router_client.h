// The browser side of the headless twin in the whole-road tests: the program's registry of bindings.
#pragma once

#include "embed/api/client.h"
#include "vbxclient/voxbee/bindings/vbx_message_router.h"

class RouterClient : public embed::Client {
 public:
  bool OnProcessMessageReceived(embed::RefPtr<embed::Browser> b, embed::ProcessId source,
                                embed::RefPtr<embed::ProcessMessage> m) override {
    return router_.OnProcessMessageReceived(b, source, m);
  }

 private:
  VbxMessageRouter router_;
};
