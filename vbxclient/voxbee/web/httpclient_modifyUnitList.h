// Which downloaded units the service changed since the last known timestamp.
#pragma once

#include <string>
#include <vector>

#include "vbxclient/voxbee/web/service_request.h"

// The start-up question on the runner's ApiUrl: the units changed since `since` and the new
// stamp to keep; false (outputs untouched) when the transfer or the reply failed.
bool FetchModifiedUnits(const std::string& since, std::vector<int>& unit_ids, std::string& new_stamp);

class httpclient_modifyUnitList : public service_request {
 public:
  explicit httpclient_modifyUnitList(const std::string& baseUrl) : service_request(baseUrl, "httpclient_modifyUnitList") {}

  void setTimestamp(const std::string& text) { setField("timestamp", text); }
  // "code" 200 and "data"."result" true.
  bool getResult() { return isSuccess(); }
  std::string getTimestamp();
  std::vector<int> getUpdateList();
};
