// Notices, local point awards and activity stages of the current user's database.
#include <mutex>
#include <string>

#include "vbxclient/voxbee/db/schema/schema.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"

namespace {

constexpr char kEventPath[] = "/vbxGate/event/?eventCode=";

}  // namespace

void VbxRunner::SetActivityEventHosts(const std::string& https_host, const std::string& http_host) {
  std::lock_guard<std::mutex> lock(api_url_mutex_);
  event_https_host_ = https_host;
  event_http_host_ = http_host;
}

int VbxRunner::GetUnreadNoticeCount() {
  try {
    sql::Database* db = GetUserDatabase();
    if (!db->isOpen()) return 0;
    sql::Table table(db->getHandle(), "vbx_noticelist", vbx_noticelist_fields);
    if (!table.open(" isRead == 0 AND isDel == 0 ")) return 0;
    return table.recordCount();
  } catch (sql::Exception) {
    return 0;
  }
}

bool VbxRunner::SetReadNotice(int msg_id) {
  try {
    sql::Database* db = GetUserDatabase();
    if (!db->isOpen()) return false;
    sql::Table table(db->getHandle(), "vbx_noticelist", vbx_noticelist_fields);
    const sql::Param id[] = {int64_t{msg_id}};
    if (!table.openFirstBound(" msgId == ?", id)) return false;
    sql::Record* row = table.getTopRecord();
    if (row == nullptr) return false;
    row->setBool("isRead", true);
    return table.updateRecordBound(row);
  } catch (sql::Exception) {
    return false;
  }
}

bool VbxRunner::SaveIntegrationValue(int action_type, int relation_id, int level, double fraction) {
  try {
    sql::Database* db = GetUserDatabase();
    if (!db->isOpen()) return false;
    sql::Table table(db->getHandle(), "vbx_integrationvaluerecord", vbx_integrationvaluerecord_fields);
    if (!table.exists()) return false;
    sql::Record row(table.fields());
    row.setInteger("actionType", action_type);
    row.setInteger("relationId", relation_id);
    row.setInteger("level", level);
    row.setDouble("fraction", fraction);
    row.setInteger("isUploaded", 0);
    row.setInteger("isDel", 0);
    return table.addRecordBound(&row);
  } catch (sql::Exception) {
    return false;
  }
}

bool VbxRunner::HasActivityEx(int activity_id, int stage_id, bool& same_city, bool& event_page, std::string& url) {
  same_city = false;
  const std::string city = GetCurUserCityId();
  try {
    sql::Database* db = GetUserDatabase();
    if (!db->isOpen()) return false;
    sql::Table table(db->getHandle(), "vbx_activitylist", vbx_activitylist_fields);
    const sql::Param key[] = {int64_t{activity_id}, int64_t{stage_id}};
    if (!table.openFirstBound(" activityId == ? AND stageId == ?", key)) return false;
    sql::Record* row = table.getTopRecord();
    if (row == nullptr) return false;
    const sql::Value* address = row->getValue("url");
    url = address == nullptr ? "" : address->asString();
    std::string https_prefix, http_prefix;
    {
      std::lock_guard<std::mutex> lock(api_url_mutex_);
      https_prefix = "https://" + event_https_host_ + kEventPath;
      http_prefix = "http://" + event_http_host_ + kEventPath;
    }
    event_page = url.find(https_prefix) != std::string::npos || url.find(http_prefix) != std::string::npos;
    const sql::Value* row_city = row->getValue("cityId");
    same_city = row_city != nullptr && row_city->asString() == city;
    return true;
  } catch (sql::Exception) {
    return false;
  }
}

bool VbxRunner::HasActivity(int activity_id, int stage_id, bool& same_city) {
  bool event_page = false;
  std::string url;
  return HasActivityEx(activity_id, stage_id, same_city, event_page, url);
}

bool VbxRunner::SubmitActivityTask(int activity_id, int stage_id, int res_group_id) {
  try {
    sql::Database* db = GetUserDatabase();
    if (!db->isOpen()) return false;
    sql::Table table(db->getHandle(), "vbx_resultlist", sql::StaticFields(vbx_resultlist_fields));
    if (!table.exists()) return true;
    const sql::Param key[] = {int64_t{activity_id}, -int64_t{stage_id}, int64_t{res_group_id}};
    if (!table.openBound("unitId == ? AND objId == ? AND type == ?", key)) return false;
    for (int i = 0; i < table.recordCount(); ++i) {
      sql::Record* row = table.getRecord(i);
      row->setInteger("isReady", 1);
      if (!table.updateRecordBound(row)) return false;
    }
    return true;
  } catch (sql::Exception) {
    return false;
  }
}
