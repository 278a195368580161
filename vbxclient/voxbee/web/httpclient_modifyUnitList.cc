/*
 * Asks the service which units changed since a stamp and hands back their ids with the stamp for
 * the next question. FetchModifiedUnits builds the request, sends it and fills its two outputs
 * only after both the transfer and the reply have passed.
 */
#include "vbxclient/voxbee/web/httpclient_modifyUnitList.h"

#include "vbxclient/voxbee/runner/presence.h"
#include "vbxclient/voxbee/runner/web_session.h"
#include "vbxclient/voxbee/util/machine_id.h"
#include "vbxclient/voxbee/web/request_sign.h"

std::string httpclient_modifyUnitList::getTimestamp() {
  return getResult() ? reply::String(dataWithCode(200), "timestamp") : "";
}

std::vector<int> httpclient_modifyUnitList::getUpdateList() {
  std::vector<int> units;
  if (!getResult()) return units;
  const rapidjson::Value* list = reply::Member(dataWithCode(200), "updateList");
  if (list == nullptr || !list->IsArray()) return units;
  // An entry without an integer unitId is dropped; the others keep their reply order, duplicates
  // included.
  for (const rapidjson::Value& item : list->GetArray())
    if (reply::HasInt(&item, "unitId")) units.push_back(reply::Int(&item, "unitId"));
  return units;
}

bool FetchModifiedUnits(const std::string& since, std::vector<int>& unit_ids, std::string& new_stamp) {
  if (!runner::Present()) return false;
  httpclient_modifyUnitList request(runner::ApiUrl());
  request.setTimestamp(since);
  if (!request.excuteRequest() || !request.getResult()) return false;
  unit_ids = request.getUpdateList();
  new_stamp = request.getTimestamp();
  return true;
}
