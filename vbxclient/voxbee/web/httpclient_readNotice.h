// Tells the service that the user read one notice.
#pragma once

#include <cstdint>
#include <string>

#include "vbxclient/voxbee/web/httpclient_json.h"

class httpclient_readNotice : public httpclient_json {
 public:
  explicit httpclient_readNotice(const std::string& baseUrl) : httpclient_json(baseUrl, 6, 20, false) {}
  ~httpclient_readNotice() override = default;

  // The session key is kept, not sent.
  void setParams(int64_t sessionKey_, int msgId_) {
    sessionKey = sessionKey_;
    msgId = msgId_;
  }
  std::string getUrl() override;
  // "code" 200.
  bool isSuccess() { return codeIs(200); }

 private:
  int64_t sessionKey = 0;
  int msgId = 0;
};
