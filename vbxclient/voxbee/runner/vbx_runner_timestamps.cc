// The stamps of the last complete synchronisation of five catalogs, kept in the current user's rows
// of vbx_user and vbx_user_ext in "sys.db".
#include <string>

#include "vbxclient/voxbee/db/schema/sys_tables.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/runner/vbx_runner_db_rows.h"

namespace {

struct StampColumn {
  const char* table;
  const sql::Field* fields;
  const char* column;
};

const StampColumn kBookExercise{"vbx_user_ext", vbx_user_ext_fields, "bookExerciseTimeStamp"};
const StampColumn kPartAbcCatalog{"vbx_user", vbx_user_fields, "partAbcCatalogTimeStamp"};
const StampColumn kTestCatalog{"vbx_user", vbx_user_fields, "testCatalogTimeStamp"};
const StampColumn kTestHistory{"vbx_user", vbx_user_fields, "testHistoryTimeStamp"};
const StampColumn kFilmTrackCatalog{"vbx_user_ext", vbx_user_ext_fields, "filmTrackCatalogTimeStamp"};

// The stamp of the current user's first row; "" when there is none or it is NULL.
std::string GetStamp(VbxRunner& runner, const StampColumn& c) {
  try {
    sql::Database* db = runner.GetSysDatabase();
    if (!db->isOpen()) return "";
    sql::Table table(db->getHandle(), c.table, c.fields);
    sql::Record* row = runner_rows::OpenFirst(table, runner_rows::UserWhere(runner.GetUserId()));
    return row == nullptr ? "" : runner_rows::Text(row, c.column);
  } catch (const sql::Exception&) {
    return "";
  }
}

// Stores the stamp in the current user's first row; a user without a row gets none.
void SetStamp(VbxRunner& runner, const StampColumn& c, const std::string& stamp) {
  try {
    sql::Database* db = runner.GetSysDatabase();
    if (!db->isOpen()) return;
    sql::Table table(db->getHandle(), c.table, c.fields);
    sql::Record* row = runner_rows::OpenFirst(table, runner_rows::UserWhere(runner.GetUserId()));
    if (row == nullptr) return;
    row->setString(c.column, stamp);
    table.updateRecord(row);
  } catch (const sql::Exception&) {
  }
}

}  // namespace

std::string VbxRunner::GetBookExerciseTimeStamp() { return GetStamp(*this, kBookExercise); }
void VbxRunner::SetBookExerciseTimeStamp(const std::string& stamp) { SetStamp(*this, kBookExercise, stamp); }
std::string VbxRunner::GetPartAbcCatalogTimeStamp() { return GetStamp(*this, kPartAbcCatalog); }
void VbxRunner::SetPartAbcCatalogTimeStamp(const std::string& stamp) { SetStamp(*this, kPartAbcCatalog, stamp); }
std::string VbxRunner::GetTestCatalogTimeStamp() { return GetStamp(*this, kTestCatalog); }
void VbxRunner::SetTestCatalogTimeStamp(const std::string& stamp) { SetStamp(*this, kTestCatalog, stamp); }
std::string VbxRunner::GetTestHistoryTimeStamp() { return GetStamp(*this, kTestHistory); }
void VbxRunner::SetTestHistoryTimeStamp(const std::string& stamp) { SetStamp(*this, kTestHistory, stamp); }
std::string VbxRunner::GetFilmTrackCatalogTimeStamp() { return GetStamp(*this, kFilmTrackCatalog); }
void VbxRunner::SetFilmTrackCatalogTimeStamp(const std::string& stamp) {
  SetStamp(*this, kFilmTrackCatalog, stamp);
}
