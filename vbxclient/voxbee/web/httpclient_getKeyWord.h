// The score-conversion rules of the service, by word or text and by unit type.
#pragma once

#include <string>

#include "vbxclient/voxbee/web/service_request.h"

class httpclient_getKeyWord : public service_request {
 public:
  explicit httpclient_getKeyWord(const std::string& baseUrl) : service_request(baseUrl, "httpclient_getKeyWord") { setUserId(0); }

  void setUserId(int id) { setField("userId", id); }
  // "code" 200 and "data"."result" true.
  bool getResult() { return isSuccess(); }
  // Replaces the runner's rules with the reply's; false (rules unchanged) without a rule list.
  bool saveRules();
};
