// Result texts written into existing or local rows of vbx_resultlist: a listening-and-speaking
// unit's answers and an essay handed in for correction.
#include <locale>
#include <sstream>
#include <string>

#include <rapidjson/document.h>

#include "vbxclient/voxbee/db/schema/user_tasks_tables.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/util/escape_util.h"

namespace {

// {"fileNo":"0",...,"selectName":"<answer>",...,"objlist":[]}: the answer goes in as it is while
// the whole stays JSON, escaped otherwise.
std::string TingShuoResultText(const std::string& answer, int unit_id, int unit_type, double fraction) {
  std::ostringstream number;
  number.imbue(std::locale::classic());
  number << fraction;
  auto text = [&](const std::string& select) {
    return "{\"fileNo\":\"0\",\"correctSelectName\":\"\",\"selectName\":\"" + select +
           "\",\"multiQuestion\":\"0\",\"objId\":\"" + std::to_string(unit_id) + "\",\"type\":\"" +
           std::to_string(unit_type) + "\",\"fraction\":\"" + number.str() + "\",\"files\":\"\",\"objlist\":[]}";
  };
  std::string plain = text(answer);
  rapidjson::Document doc;
  doc.Parse(plain.c_str(), plain.size());
  if (!doc.HasParseError() && doc.IsObject()) return plain;
  return text(JsonStringContent(answer));
}

}  // namespace

bool VbxRunner::SaveTingShuoData(int task_id, int unit_id, int unit_type, const std::string& answer) {
  try {
    sql::Database* db = GetUserDatabase();
    if (!db->isOpen()) return false;
    sql::Table table(db->getHandle(), "vbx_resultlist", vbx_resultlist_fields);
    const sql::Param key[] = {int64_t{task_id}, int64_t{unit_id}, int64_t{unit_type}};
    if (!table.openFirstBound("objId == ? AND unitId == ? AND type == ?", key)) return false;
    sql::Record* row = table.getTopRecord();
    if (row == nullptr) return true;
    const sql::Value* fraction = row->getValue("fraction");
    row->setString("sendData",
                   TingShuoResultText(answer, unit_id, unit_type, fraction == nullptr ? 0 : fraction->asDouble()));
    if (unit_type == 21 || unit_type == 22) {
      row->setBool("isLocalOnly", true);
      row->setInteger("isUploaded", 0);
    }
    return table.updateRecordBound(row);
  } catch (const sql::Exception&) {
    return false;
  }
}

bool VbxRunner::SaveCompositionCorrectionRecord(int task_id, int unit_id, const std::string& essay) {
  const std::string now = GetLocalTimeString();
  const std::string uuid = CreateUuid();
  try {
    sql::Database* db = GetUserDatabase();
    if (!db->isOpen()) return false;
    sql::WriteTransaction write(db->getHandle());
    if (!write.active()) return false;
    sql::Table table(db->getHandle(), "vbx_resultlist", vbx_resultlist_fields);
    const sql::Param key[] = {int64_t{task_id}, int64_t{unit_id}};
    if (!table.openFirstBound("objId == ? AND unitId == ? AND type == 71 AND isLocalOnly == 1", key)) return false;
    sql::Record* found = table.getTopRecord();
    sql::Record fresh(table.fields());
    sql::Record& row = found != nullptr ? *found : fresh;
    if (found == nullptr) {
      row.setString("resultUuid", uuid);
      row.setInteger("objId", task_id);
      row.setInteger("unitId", unit_id);
      row.setInteger("type", 71);
      row.setInteger("actionType", 0);
      row.setDouble("fraction", 0);
      row.setInteger("state", 0);
      row.setInteger("fileNo", 0);
      row.setInteger("isUploaded", 1);
      row.setInteger("isUploadedWav", 0);
    }
    row.setString("taskTime", now);
    row.setBool("isLocalOnly", true);
    row.setBool("isReady", false);
    row.setString("sendData", essay);
    return found != nullptr ? table.updateRecordBound(&row) : table.addRecordBound(&row);
  } catch (const sql::Exception&) {
    return false;
  }
}
