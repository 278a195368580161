#include "vbxclient/voxbee/bindings/result_rows.h"

#include <rapidjson/document.h>

#include <cstdio>

#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/util/string_util.h"
#include "vbxclient/voxbee/web/reply_document.h"

namespace bindings {

bool AddResultRow(sql::Table& results, const std::string& uuid, int taskId, int unitId, int type, int actionType,
                  double fraction, int state, bool localOnly, bool ready, int uploaded, const std::string& sendData) {
  sql::Record row(results.fields());
  row.setString("resultUuid", uuid);
  row.setInteger("objId", taskId);
  row.setInteger("unitId", unitId);
  row.setInteger("type", type);
  row.setInteger("actionType", actionType);
  row.setString("taskTime", VbxRunner::GetLocalTimeString());
  row.setDouble("fraction", fraction);
  row.setBool("isLocalOnly", localOnly);
  row.setBool("isReady", ready);
  row.setInteger("state", state);
  row.setInteger("fileNo", 0);
  row.setInteger("isUploaded", uploaded);
  row.setInteger("isUploadedWav", 0);
  row.setString("sendData", sendData);
  return results.addRecordBound(&row);
}

std::string SummaryText(int type, const std::string& fraction, int account, int objId, const std::string& items) {
  const std::string t = std::to_string(type);
  return "{\"objType\":" + t + ",\"fraction\":\"" + fraction + "\",\"objlist\":[{\"objType\":" + t +
         ",\"account\":" + std::to_string(account) + ",\"fraction\":\"" + fraction +
         "\",\"objId\":" + std::to_string(objId) + ",\"objlist\":[" + items + "]}]}";
}

std::string UnitItem(const std::string& fileNo, int objId, int type, const std::string& fraction,
                     const std::string& files) {
  return "{\"fileNo\":\"" + fileNo + "\",\"correctSelectName\":\"\",\"selectName\":\"\",\"multiQuestion\":\"0\","
         "\"objId\":\"" + std::to_string(objId) + "\",\"type\":\"" + std::to_string(type) + "\",\"fraction\":\"" +
         fraction + "\",\"files\":\"" + files + "\",\"objlist\":[]}";
}

std::vector<UnitEntry> UnitEntries(const std::string& unit_list) {
  std::vector<UnitEntry> entries;
  rapidjson::Document doc;
  if (doc.Parse(unit_list.c_str()).HasParseError() || !doc.IsArray()) return entries;
  for (const auto& e : doc.GetArray())
    entries.push_back({reply::Int(&e, "unitId"), reply::Int(&e, "unitType"), reply::Int(&e, "actionType")});
  return entries;
}

std::string DoubleText(double value) { return StreamNumber(value); }

}  // namespace bindings
