// The service's current time.
#pragma once

#include <string>

#include "vbxclient/voxbee/web/httpclient_json.h"

class httpclient_getServerInfo : public httpclient_json {
 public:
  explicit httpclient_getServerInfo(const std::string& baseUrl) : httpclient_json(baseUrl, 2, 4, false) {}
  ~httpclient_getServerInfo() override = default;

  std::string getUrl() override;
  // "code" 0.
  bool isSuccess() { return codeIs(0); }
  // "data"."serverTime" in decimal ("0" when it is not an integer); "" when the reply failed.
  std::string getServerTime();
};
