// Whether the service is reachable and genuine: it must answer the MD5 of a random code sent
// with the request, optionally followed by its clock in milliseconds.
#pragma once

#include <string>

#include "vbxclient/voxbee/web/httpclient_json.h"

class httpclient_ping : public httpclient_json {
 public:
  explicit httpclient_ping(const std::string& baseUrl) : httpclient_json(baseUrl, 6, 16, false) {}
  ~httpclient_ping() override = default;

  // A new hash code at every call.
  std::string getUrl() override;
  // True when "data" answers the last hash code; a clock part sets the runner's service time.
  bool verifyReply();

 private:
  std::string hashcode;
};

// A ping on the runner's ApiUrl: true when the transfer succeeded and the reply verified.
bool PingService();
