// Result texts written into existing or local rows of vbx_resultlist: a listening-and-speaking
// unit's answers and an essay handed in for correction.
#include <charconv>
#include <string>
#include <string_view>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "platform/codepage/codepage.h"
#include "vbxclient/voxbee/db/schema/user_tasks_tables.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/runner/vbx_runner_db_rows.h"

namespace runner_rows {

std::string SelectResultText(std::string_view file_no, const std::string& select, int unit_id, int type,
                             double fraction) {
  const std::string select_utf8 = codepage::AnsiToUtf8(select);
  char fraction_text[32];
  auto res = std::to_chars(fraction_text, fraction_text + sizeof fraction_text, fraction,
                           std::chars_format::general, 6);
  const std::string obj_id = sql::intToStr(unit_id);
  const std::string type_text = sql::intToStr(type);
  auto text = [](rapidjson::Writer<rapidjson::StringBuffer>& json, std::string_view value) {
    json.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
  };
  rapidjson::StringBuffer out;
  rapidjson::Writer<rapidjson::StringBuffer> json(out);
  json.StartObject();
  json.Key("fileNo");
  text(json, file_no);
  json.Key("correctSelectName");
  text(json, "");
  json.Key("selectName");
  text(json, select_utf8);
  json.Key("multiQuestion");
  text(json, "0");
  json.Key("objId");
  text(json, obj_id);
  json.Key("type");
  text(json, type_text);
  json.Key("fraction");
  text(json, std::string_view(fraction_text, static_cast<size_t>(res.ptr - fraction_text)));
  json.Key("files");
  text(json, "");
  json.Key("objlist");
  json.StartArray();
  json.EndArray();
  json.EndObject();
  return codepage::Utf8ToAnsi(std::string_view(out.GetString(), out.GetSize()));
}

}  // namespace runner_rows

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
                   runner_rows::SelectResultText("0", answer, unit_id, unit_type,
                                                 fraction == nullptr ? 0 : fraction->asDouble()));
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
    return (found != nullptr ? table.updateRecordBound(&row) : table.addRecordBound(&row)) && write.commit();
  } catch (const sql::Exception&) {
    return false;
  }
}
