// Whether a newer client exists, with its address, remark and forced flag.
#pragma once

#include <string>

#include "vbxclient/voxbee/web/httpclient_json.h"

class httpclient_getVersion : public httpclient_json {
 public:
  explicit httpclient_getVersion(const std::string& baseUrl) : httpclient_json(baseUrl, 2, 4, false) {}
  ~httpclient_getVersion() override = default;

  // A new unique timestamp and a new uuid at every call; signed once a token is held.
  std::string getUrl() override;
  // "code" 200.
  bool isSuccess() { return codeIs(200); }
  // The version number; fills each out value only from a member of the right type.
  std::string getVersionInfo(std::string& remark, std::string& updateUrl, int& isForcibly);
};
