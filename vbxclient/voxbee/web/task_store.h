// The student's tasks as the service lists them, kept in vbx_tasklist of the user database: one
// row per task id, updated in place by every list that names the task again.
#pragma once

#include <rapidjson/document.h>

#include "vbxclient/voxbee/db/sql.h"

namespace task_store {

// Stores the task objects of a list ("dataList" of a task-list page) in order, each in a
// transaction of its own; texts as received (UTF-8), "unitList" as compact JSON. With
// removeDelivered, the result rows of each task that are ready, not local and uploaded are
// deleted too (also when the task's transaction could not begin). A closed database stores
// nothing and answers true; false when a failed commit or a database error ended the list.
bool StoreTasks(sql::Database* db, const rapidjson::Value& list, bool removeDelivered);

}  // namespace task_store
