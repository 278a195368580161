// The catalogue of the client's database files: for each file, its tables and views in the order in which
// they are created, with their column definitions, the columns that files of earlier versions lack, and the
// SELECT text of each view. The opening and upgrade of the files walk these lists.
#pragma once

#include <span>

#include "vbxclient/voxbee/db/schema/settings_tables.h"
#include "vbxclient/voxbee/db/schema/sys_tables.h"
#include "vbxclient/voxbee/db/schema/user_activity_tables.h"
#include "vbxclient/voxbee/db/schema/user_books_tables.h"
#include "vbxclient/voxbee/db/schema/user_tasks_tables.h"
#include "vbxclient/voxbee/db/sql_field.h"

namespace schema {

// A column that tables of older files may lack. It is appended with this type and no flags (SQLite cannot
// add a NOT NULL column without a default); late columns are the last columns of their table's definition.
struct LateColumn {
  const char* name;
  int type;  // sql::type_*
};

struct TableSpec {
  const char* name;          // exactly as created
  const sql::Field* fields;  // the column definition, ending with its end marker
  std::span<const LateColumn> lateColumns;  // in the order in which they are appended
};

struct ViewSpec {
  const char* name;
  const sql::Field* fields;  // the definition for reading the view
  const char* selectSql;     // the text after "CREATE VIEW <name> AS ", used exactly
  // Texts that the stored view must contain, tested in this order; a view lacking one is created again.
  std::span<const char* const> markers;
};

// An index of a user's growing table, made at open where the file lacks it. Each holds one column, so
// an equality on it gives its rows in table order, as a scan of the table does.
struct IndexSpec {
  const char* name;
  const char* table;
  const char* column;
};

// One object of a database file: exactly one of the two is set.
struct SchemaObject {
  const TableSpec* table;
  const ViewSpec* view;
};

// "sys.db": its tables in creation order.
std::span<const TableSpec> SysTables();
// A user's database: its tables alone, in creation order.
std::span<const TableSpec> UserTables();
// A user's database: its views, in creation order.
std::span<const ViewSpec> UserViews();
// A user's database: tables and views together, in the order in which they are created.
std::span<const SchemaObject> UserObjects();
// A user's database: the indexes of the lookups made per row of its growing tables.
std::span<const IndexSpec> UserIndexes();
// "setting.db": its one table.
std::span<const TableSpec> SettingTables();
// The companion's "examination.db" as the client reads it; the client never creates these tables.
std::span<const TableSpec> ExaminationTables();
// The indexes of "examination.db", made by the companion when it prepares the file.
std::span<const IndexSpec> ExaminationIndexes();

}  // namespace schema
