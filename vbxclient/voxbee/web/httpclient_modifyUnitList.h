// Which downloaded units the service changed since the last known timestamp.
#pragma once

#include <string>
#include <vector>

#include "vbxclient/voxbee/web/httpclient_json.h"

// The start-up question on the runner's ApiUrl: the units changed since `since` and the new
// stamp to keep; false (outputs untouched) when the transfer or the reply failed.
bool FetchModifiedUnits(const std::string& since, std::vector<int>& unit_ids, std::string& new_stamp);

class httpclient_modifyUnitList : public httpclient_json {
 public:
  explicit httpclient_modifyUnitList(const std::string& baseUrl) : httpclient_json(baseUrl, 2, 4, false) {}
  ~httpclient_modifyUnitList() override = default;

  void setTimestamp(const std::string& text) { timestamp = text; }
  std::string getUrl() override;
  // "code" 200 and "data"."result" true.
  bool getResult() { return dataResultWithCode(200); }
  std::string getTimestamp();
  std::vector<int> getUpdateList();

 private:
  std::string timestamp;
};
