/*
 * Saves a list of tasks through table_writer, one transaction per task, and on request deletes the
 * results of each task that were already delivered. The column table maps reply members to
 * database columns, and StoreTasks feeds the list to Write one element at a time. A task that
 * fails ends the loop, but the tasks before it stay committed.
 */
#include "vbxclient/voxbee/web/task_store.h"

#include <string>

#include "vbxclient/voxbee/db/schema/user_tasks_tables.h"
#include "vbxclient/voxbee/web/httpclient_json.h"
#include "vbxclient/voxbee/web/table_writer.h"

namespace task_store {

namespace {

using table_writer::Column;
using table_writer::Read;

// The taskId entry sets the lookup flag, so that column alone finds the row. The other columns are
// rewritten on each update, so a member absent from a newer list replaces the stored value with
// "", 0 or false. Names can differ between the two sides: taskDone fills isSubmit.
constexpr Column kTaskColumns[] = {
    {"taskId", "taskId", Read::kInt32, 0, false, true},
    {"ftime", "ftime", Read::kText},
    {"etime", "etime", Read::kText},
    {"remark", "remark", Read::kText},
    {"sendDat", "sendData", Read::kText},
    {"unitList", "unitList", Read::kJson},
    {"taskScore", "taskScore", Read::kText},
    {"resultRemark", "resultRemark", Read::kText},
    {"resultTime", "resultTime", Read::kText},
    {"allowShowScore", "allowShowScore", Read::kBool},
    {"isSubmit", "taskDone", Read::kBool},
    {"taskType", "taskType", Read::kInt32},
    {"correctRead", "correctRead", Read::kInt32},
    {"showCorrect", "showCorrect", Read::kInt32},
    {"title", "title", Read::kText},
};
const table_writer::Spec kTaskSpec{"vbx_tasklist", vbx_tasklist_fields, kTaskColumns};

// The task's results that the service holds already.
void RemoveDelivered(sql::Database* db, int taskId) {
  sql::Table results(db->getHandle(), "vbx_resultlist", vbx_resultlist_fields);
  const std::string where =
      " objId = " + std::to_string(taskId) + " AND isReady = 1 AND isLocalOnly = 0 AND isUploaded = 1";
  // Rows that miss one of the three flags stay, such as a result not uploaded yet.
  if (results.open(where) && results.recordCount() > 0) results.deleteRecords(where);
}

}  // namespace

bool StoreTasks(sql::Database* db, const rapidjson::Value& list, bool removeDelivered) {
  if (!list.IsArray()) return true;
  for (const rapidjson::Value& task : list.GetArray()) {
    if (db == nullptr || !db->isOpen()) continue;
    rapidjson::Value one(rapidjson::kArrayType);
    rapidjson::Document scratch;
    // PushBack moves its argument and the list is const, so the task is deep-copied first, into
    // memory owned by `scratch`.
    one.PushBack(rapidjson::Value(task, scratch.GetAllocator()), scratch.GetAllocator());
    const table_writer::Outcome outcome = table_writer::Write(db, kTaskSpec, &one, false);
    if (outcome != table_writer::Outcome::kCommitted && outcome != table_writer::Outcome::kNotBegun) return false;
    if (!removeDelivered) continue;
    try {
      // Runs after the task's transaction has ended, so an exception here returns false but leaves
      // the task stored.
      RemoveDelivered(db, reply::Int(&task, "taskId"));
    } catch (const sql::Exception&) {
      return false;
    }
  }
  return true;
}

}  // namespace task_store
