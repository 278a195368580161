// Readers of the user database's rows for the homework pages: a NULL cell reads as "" or 0.
#pragma once

#include <string>
#include <string_view>

#include "vbxclient/voxbee/db/schema/user_activity_tables.h"
#include "vbxclient/voxbee/db/schema/user_books_tables.h"
#include "vbxclient/voxbee/db/schema/user_tasks_tables.h"
#include "vbxclient/voxbee/db/sql.h"
#include "vbxclient/voxbee/runner/vbx_runner_db_rows.h"

namespace homework {

using runner_rows::Int32;
using runner_rows::Int64;
using runner_rows::IsNull;
using runner_rows::Text;

inline double Double(const sql::Record* row, std::string_view column) {
  const sql::Value* v = row->getValue(column);
  return v == nullptr ? 0.0 : v->asDouble();
}
inline bool Bool(const sql::Record* row, std::string_view column) {
  const sql::Value* v = row->getValue(column);
  return v != nullptr && v->asBool();
}

// A table of the user database bound by name.
inline sql::Table UserTable(sql::Database* db, const char* name, const sql::Field* fields) {
  return sql::Table(db->getHandle(), name, fields);
}

}  // namespace homework

namespace homework {

// A package address of a unit of type 41 or 42, with the runner's remote-unit-resource flag set
// by it: an address on the school's unit server under "/res/zip" loses the server and "/res" and
// is local, any other "http://" address is remote, anything else is local.
std::string DecideRemoteZip(std::string zip_file);

// The user's stored result of a unit in a task (actionType 0): the first row's uuid, score and
// sendData (empty when null); all empty when there is none or the database fails.
struct StoredResult {
  std::string uuid;
  double score = 0;
  std::string send_data;
};
StoredResult ReadStoredResult(int task_id, int unit_id, int unit_type);

}  // namespace homework
