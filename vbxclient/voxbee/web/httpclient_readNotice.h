// Tells the service that the user read one notice.
#pragma once

#include <cstdint>
#include <string>

#include "vbxclient/voxbee/web/service_request.h"

class httpclient_readNotice : public service_request {
 public:
  explicit httpclient_readNotice(const std::string& baseUrl) : service_request(baseUrl, "httpclient_readNotice") {
    setParams(0, 0);
  }

  // The session key is kept, not sent.
  void setParams(int64_t sessionKey_, int msgId) {
    sessionKey = std::to_string(sessionKey_);
    setField("msgId", msgId);
  }
};
