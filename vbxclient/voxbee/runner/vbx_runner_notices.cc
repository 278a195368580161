// Notices, local point awards and activity stages of the current user's database.
#include <rapidjson/document.h>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/codepage/codepage.h"
#include "vbxclient/voxbee/db/schema/schema.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/util/json_util.h"

namespace {

constexpr char kEventPath[] = "/vbxGate/event/?eventCode=";

// The rows of vbx_activitylist open to the city: cityId "all", the city itself, or a comma
// list holding it as one element. The city enters as a quoted SQL text.
std::string OpenToCity(const std::string& city) {
  const std::string quoted = "'" + sql::escapeQuotes(city) + "'";
  // Commas are put around both the list and the city so that only whole elements match: for city
  // 12 the list "3,12,45" becomes ",3,12,45," and contains ",12,", while "3,112" does not. The
  // outer parentheses matter because HasActivityEx joins this text to other conditions with AND,
  // which binds tighter than OR.
  return "(cityId == 'all' OR cityId == " + quoted + " OR instr(',' || cityId || ',', ',' || " + quoted +
         " || ',') > 0)";
}

// The head must already hold a condition, since the text continues with AND. Both numbers come
// from integers, so nothing here needs quoting.
std::string PointsWhere(const char* head, int action_type, int64_t relation_id) {
  return std::string(head) + " AND actionType == " + std::to_string(action_type) + " AND  relationId == " +
         std::to_string(relation_id);
}

// The local awards not yet uploaded: 0.5 for level 1, 1 for level 2; 0 without the table.
double PendingPoints(sql::Database* db, int action_type, int64_t relation_id) {
  sql::Table table(db->getHandle(), "vbx_integrationvaluerecord", vbx_integrationvaluerecord_fields);
  if (!table.exists() || !table.open(PointsWhere(" isUploaded == 0 AND isDel == 0", action_type, relation_id)))
    return 0;
  double value = 0;
  for (int i = 0; i < table.recordCount(); ++i) {
    const sql::Value* level = table.getRecord(i)->getValue("level");
    // A null level counts as 0 and, like any level other than 1 and 2, adds nothing. Two rows of
    // level 1 and one of level 2 give 2.0.
    const int64_t n = level == nullptr || level->isNull() ? 0 : level->asInteger();
    if (n == 1) value += 0.5;
    else if (n == 2) value += 1.0;
  }
  return value;
}

}  // namespace

// Both hosts change under one lock, so IsActivityEventPage cannot pair a new host with an old one.
void VbxRunner::SetActivityEventHosts(const std::string& https_host, const std::string& http_host) {
  std::lock_guard<std::mutex> lock(api_url_mutex_);
  event_https_host_ = https_host;
  event_http_host_ = http_host;
}

bool VbxRunner::IsActivityEventPage(const std::string& url) {
  std::string https_prefix, http_prefix;
  {
    std::lock_guard<std::mutex> lock(api_url_mutex_);
    https_prefix = "https://" + event_https_host_ + kEventPath;
    http_prefix = "http://" + event_http_host_ + kEventPath;
  }
  // The search runs on the local copies after the lock is released. Scheme and host are compared
  // case-sensitively.
  return url.find(https_prefix) != std::string::npos || url.find(http_prefix) != std::string::npos;
}

// A closed database, a failed query and an exception all give 0, so the caller cannot tell them
// from having no unread notices.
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
    // No notice with this id: nothing is written and the caller gets false.
    if (row == nullptr) return false;
    row->setBool("isRead", true);
    return table.updateRecordBound(row);
  } catch (sql::Exception) {
    return false;
  }
}

// Counts just the awards still waiting for upload; the stored total that GetIntegrationValue
// prefers is not looked at.
double VbxRunner::GetPendingIntegrationValue(int action_type, int64_t relation_id) {
  try {
    sql::Database* db = GetUserDatabase();
    return db->isOpen() ? PendingPoints(db, action_type, relation_id) : 0;
  } catch (sql::Exception) {
    return 0;
  }
}

double VbxRunner::GetIntegrationValue(int action_type, int relation_id) {
  try {
    sql::Database* db = GetUserDatabase();
    if (!db->isOpen()) return 0;
    sql::Table stored(db->getHandle(), "vbx_integrationvalue", vbx_integrationvalue_fields);
    if (stored.exists() && stored.open(PointsWhere(" isDel == 0", action_type, relation_id)) &&
        stored.recordCount() > 0) {
      const sql::Value* first = stored.getTopRecord()->getValue("actionValue");
      // A row with a null total gives 0 here and does not fall back to the pending awards.
      return first != nullptr && !first->isNull() ? first->asDouble() : 0;
    }
    return PendingPoints(db, action_type, relation_id);
  } catch (sql::Exception) {
    return 0;
  }
}

// Adds one award row per call, without looking for an earlier one of the same action and relation.
// The table is not created here; without it the result is false.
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
    // These two zeros are what PendingPoints filters on, so the award counts as pending from now
    // on. Its worth there comes from level; fraction is stored but not used in that sum.
    row.setInteger("isUploaded", 0);
    row.setInteger("isDel", 0);
    return table.addRecordBound(&row);
  } catch (sql::Exception) {
    return false;
  }
}

// True means that the stage has a row, whether or not it is open to the user's city; that answer
// is in same_city. On false, same_city is false, but url and event_page may still hold what the
// caller passed in, so they should be read only after true.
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
    event_page = IsActivityEventPage(url);
    // The same stage is queried again with the city condition, leaving the list matching to SQL.
    // If several rows share the activity and stage, one open to the city is enough. A failed query
    // leaves same_city false while the method still returns true, because the row was found above.
    sql::Table open_to_city(db->getHandle(), "vbx_activitylist", vbx_activitylist_fields);
    same_city = open_to_city.open(" activityId == " + std::to_string(activity_id) + " AND stageId == " +
                                  std::to_string(stage_id) + " AND " + OpenToCity(city)) &&
                open_to_city.recordCount() > 0;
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

// nullopt means that the list could not be read, an empty vector that no stage is open to the
// city. An sql::Exception is not caught here and reaches the caller. The ids come one per row, so
// a stage id shared by several rows is repeated.
std::optional<std::vector<int>> VbxRunner::GetOpenActivityStageIds() {
  sql::Database* db = GetUserDatabase();
  if (!db->isOpen()) return std::nullopt;
  sql::Table table(db->getHandle(), "vbx_activitylist", vbx_activitylist_fields);
  if (!table.open(OpenToCity(GetCurUserCityId()))) return std::nullopt;
  std::vector<int> stages;
  for (int i = 0; i < table.recordCount(); ++i) {
    const sql::Value* stage = table.getRecord(i)->getValue("stageId");
    stages.push_back(stage == nullptr || stage->isNull() ? 0 : static_cast<int>(stage->asInteger()));
  }
  return stages;
}

void VbxRunner::SetNewTestCounter(std::function<int(VbxRunner&)> counter) {
  std::lock_guard<std::mutex> lock(api_url_mutex_);
  new_test_counter_ = std::move(counter);
}

int VbxRunner::GetQytkListNum() {
  std::function<int(VbxRunner&)> counter;
  {
    std::lock_guard<std::mutex> lock(api_url_mutex_);
    // The counter is copied so that it runs without the lock. It receives the runner and may call
    // methods that take api_url_mutex_ themselves, such as IsActivityEventPage; a std::mutex
    // locked twice by one thread would be undefined behaviour.
    counter = new_test_counter_;
  }
  return counter ? counter(*this) : 0;
}

// Checks that the task is complete, marks its results ready, then marks the task submitted and
// last awards the points. The message is set only when results are missing; the other failures
// return false and leave it as it was.
bool VbxRunner::SubmitTask(int task_id, std::string& message) {
  try {
    sql::Database* db = GetUserDatabase();
    if (!db->isOpen()) return false;
    sql::Table tasks(db->getHandle(), "vbx_tasklist", sql::StaticFields(vbx_tasklist_fields));
    if (!tasks.exists()) return false;
    const sql::Param id[] = {int64_t{task_id}};
    if (!tasks.openBound("taskId == ?", id) || tasks.recordCount() == 0) return false;
    sql::Record* task = tasks.getTopRecord();
    size_t units = 0;
    if (const sql::Value* list = task->getValue("unitList"); list != nullptr && !list->isNull()) {
      rapidjson::Document doc;
      const std::string text = list->asString();
      // A unitList that is null, does not parse or is not an array leaves units at 0, which turns
      // off the completeness check below.
      if (ParseJson(text, doc) && doc.IsArray()) units = doc.Size();
    }
    sql::Table results(db->getHandle(), "vbx_resultlist", sql::StaticFields(vbx_resultlist_fields));
    if (results.exists()) {
      if (!results.openBound("objId == ?", id)) return false;
      // With three units and two result rows the task is refused before any row is changed. The
      // check counts rows and does not match them to units.
      if (units > 0 && static_cast<size_t>(results.recordCount()) < units) {
        message = codepage::WideToAnsi(L"请完成任务再提交！");
        return false;
      }
      for (int i = 0; i < results.recordCount(); ++i) {
        sql::Record* row = results.getRecord(i);
        row->setInteger("isReady", 1);
        if (!results.updateRecordBound(row)) return false;
      }
    }
    // Read before isSubmit is set below; afterwards the old state would be lost and each
    // submission would look like a repeat.
    const sql::Value* submitted = task->getValue("isSubmit");
    const bool again = submitted != nullptr && !submitted->isNull() && submitted->asInteger() != 0;
    task->setBool("isSubmit", true);
    // The task row is written before the points are added, so a failed update earns nothing.
    if (!tasks.updateRecordBound(task)) return false;
    // A task handed in again earns nothing more.
    double points = 0;
    if (!again) integral_.AddIntegralByType(3, points);
    return true;
  } catch (sql::Exception) {
    return false;
  }
}

bool VbxRunner::SubmitActivityTask(int activity_id, int stage_id, int res_group_id) {
  try {
    sql::Database* db = GetUserDatabase();
    if (!db->isOpen()) return false;
    sql::Table table(db->getHandle(), "vbx_resultlist", sql::StaticFields(vbx_resultlist_fields));
    // Without a result table there is nothing to mark, which counts as success; so does a query
    // that finds no rows.
    if (!table.exists()) return true;
    // Results of an activity stage are looked up with the negated stage as objId: stage 7 is found
    // as -7. This keeps them apart from tasks, which SubmitTask looks up in the same column by
    // their plain id. The widening to 64 bits comes before the minus, so no int value overflows.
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
