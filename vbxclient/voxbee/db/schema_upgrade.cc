#include "vbxclient/voxbee/db/schema_upgrade.h"

#include <string>

#include "vbxclient/voxbee/db/sql_statement.h"

namespace dbfile {

bool PrepareTable(const sql::Handle& db, const schema::TableSpec& spec) {
  sql::Table table(db, spec.name, spec.fields);
  if (!table.exists()) return table.create();
  for (const schema::LateColumn& column : spec.lateColumns) {
    if (!table.hasColumn(column.name) && !table.addColumn(sql::Field(column.name, column.type))) return false;
  }
  return true;
}

bool PrepareView(const sql::Handle& db, const schema::ViewSpec& spec) {
  sql::Table view(db, spec.name, spec.fields);
  if (!view.viewExists()) return view.createView(spec.selectSql);
  for (const char* marker : spec.markers) {
    if (!view.viewHasText(marker) && !view.recreateView(spec.selectSql)) return false;
  }
  return true;
}

bool PrepareIndexes(const sql::Handle& db, std::span<const schema::IndexSpec> indexes) {
  for (const schema::IndexSpec& index : indexes) {
    sql::Statement st(db, std::string("CREATE INDEX IF NOT EXISTS ") + index.name + " ON " + index.table + " (" +
                              index.column + ")");
    st.next();
    if (st.getResultCode() != 0) return false;
  }
  return true;
}

bool PrepareTables(const sql::Handle& db, std::span<const schema::TableSpec> tables) {
  for (const schema::TableSpec& spec : tables) {
    if (!PrepareTable(db, spec)) return false;
  }
  return true;
}

bool PrepareObjects(const sql::Handle& db, std::span<const schema::SchemaObject> objects) {
  for (const schema::SchemaObject& object : objects) {
    if (object.table != nullptr && !PrepareTable(db, *object.table)) return false;
    if (object.view != nullptr && !PrepareView(db, *object.view)) return false;
  }
  return true;
}

}  // namespace dbfile
