// The service's current time.
#pragma once

#include <string>

#include "vbxclient/voxbee/web/service_request.h"

class httpclient_getServerInfo : public service_request {
 public:
  explicit httpclient_getServerInfo(const std::string& baseUrl) : service_request(baseUrl, "httpclient_getServerInfo") {}

  // "data"."serverTime" in decimal ("0" when it is not an integer); "" when the reply failed.
  std::string getServerTime();
};
