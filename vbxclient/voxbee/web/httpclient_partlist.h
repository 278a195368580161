// One page of the service's oral-test units, kept in vbx_partabccatalog.
#pragma once

#include <string>

#include "vbxclient/voxbee/web/service_request.h"

class httpclient_partlist : public service_request {
 public:
  explicit httpclient_partlist(const std::string& baseUrl) : service_request(baseUrl, "httpclient_partlist") {}
  // All three are sent; the page counts from "0".
  void setParams(const std::string& sessionKey_, const std::string& timestamp, const std::string& pageNum) {
    keepSession(sessionKey_, timestamp);
    setField("sessionKey", sessionKey_);
    setField("pageNum", pageNum);
  }
  using service_request::getTotalPage;
  // "data"."timestamp" under the success rule.
  std::string getTimestamp() { return reply::String(successData(row().success), "timestamp"); }
  // The page's units; clearFirst empties the table first. A unit without an integer unitId or
  // unitType or a text unitName is skipped.
  bool saveData(bool clearFirst);
};
