// Result list records: the task counters, the practice figures of one day and the upload state of
// a task's results, read from the current user's database.
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <string>
#include <string_view>

#include "vbxclient/voxbee/db/schema/schema.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/util/string_util.h"

namespace {

// Counts the tasks not yet submitted into those that end now or later and those that have ended.
// False when the database is closed, the table is missing or the statement fails; the counts then
// hold what was reached.
bool CountOpenTasks(sql::Database* db, int& current, int& ended) {
  current = 0;
  ended = 0;
  try {
    if (!db->isOpen()) return false;
    sql::Table table(db->getHandle(), "vbx_tasklist", sql::StaticFields(vbx_tasklist_fields));
    if (!table.exists()) return false;
    if (!table.open("isSubmit == 0")) return false;
    std::int64_t now = 0;
    ParseTimestamp14(VbxRunner::GetLocalTimeString(), now);
    for (int i = 0; i < table.recordCount(); ++i) {
      const sql::Value* etime = table.getRecord(i)->getValue("etime");
      std::int64_t end = 0;
      if (etime == nullptr || !ParseTimestamp14(etime->asString(), end)) continue;
      if (end - now >= 0) {
        ++current;
      } else {
        ++ended;
      }
    }
    return true;
  } catch (sql::Exception) {
    return false;
  }
}

}  // namespace

int VbxRunner::GetTaskListNum() {
  if (GetUserId() <= 0) return -1;
  int current = 0, ended = 0;
  CountOpenTasks(GetUserDatabase(), current, ended);
  return current;
}

int VbxRunner::GetTaskHistoryListNum() {
  if (GetUserId() <= 0) return -1;
  int current = 0, ended = 0;
  CountOpenTasks(GetUserDatabase(), current, ended);
  return ended;
}

bool VbxRunner::GetTaskListNum(int& current, int& ended) {
  current = 0;
  ended = 0;
  if (GetUserId() <= 0) return false;
  if (CountOpenTasks(GetUserDatabase(), current, ended)) return true;
  current = 0;
  ended = 0;
  return false;
}

bool VbxRunner::GetDayPracticeScore(int& count, double& average, const std::string& day_prefix) {
  count = 0;
  average = 0;
  try {
    sql::Database* db = GetUserDatabase();
    if (!db->isOpen()) return false;
    sql::Table table(db->getHandle(), "vbx_resultlist", sql::StaticFields(vbx_resultlist_fields));
    // One statement: without the table the scan fails, as an existence check would have.
    // Every matching row counts; types 91 to 93 are taken off again and add nothing to the sum.
    const std::string pattern = day_prefix + "%";
    const sql::Param day[] = {std::string_view(pattern)};
    int n = 0;
    double sum = 0;
    bool read = table.scanBound("objId == 0 AND fraction > 0 AND taskTime LIKE ?", day, [&](const sql::Row& row) {
      ++n;
      std::int64_t t = row.asInteger("type");
      if (t == 91 || t == 92 || t == 93) {
        --n;
        return;
      }
      sum += row.asDouble("fraction");
    });
    if (!read) return false;
    count = n;
    if (n > 0) average = sum / n;
    return true;
  } catch (sql::Exception) {
    count = 0;
    average = 0;
    return false;
  }
}

std::string VbxRunner::GetTaskUploadStatus(int task_id) {
  try {
    sql::Database* db = GetUserDatabase();
    if (!db->isOpen()) return "[]";
    sql::Table table(db->getHandle(), "vbx_resultlist", sql::StaticFields(vbx_resultlist_fields));
    if (!table.exists()) return "[]";
    const sql::Param task[] = {int64_t{task_id}};
    if (!table.openBound(" objId == ?", task) || table.recordCount() == 0) return "[]";
    rapidjson::StringBuffer out;
    rapidjson::Writer<rapidjson::StringBuffer> json(out);
    json.StartArray();
    for (int i = 0; i < table.recordCount(); ++i) {
      sql::Record* row = table.getRecord(i);
      const sql::Value* id = row->getValue("_ID");
      const sql::Value* uploaded = row->getValue("isUploaded");
      const sql::Value* uploaded_wav = row->getValue("isUploadedWav");
      json.StartObject();
      json.Key("id");
      json.Int64(id ? id->asInteger() : 0);
      json.Key("isUploaded");
      json.Int64(uploaded == nullptr || uploaded->isNull() ? 1 : uploaded->asInteger());
      json.Key("isUploadedWav");
      json.Int64(uploaded_wav == nullptr || uploaded_wav->isNull() ? 0 : uploaded_wav->asInteger());
      json.EndObject();
    }
    json.EndArray();
    return out.GetString();
  } catch (sql::Exception) {
    return "[]";
  }
}
