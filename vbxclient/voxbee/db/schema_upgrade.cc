#include "vbxclient/voxbee/db/schema_upgrade.h"

#include <optional>
#include <string>

#include "vbxclient/voxbee/db/sql_statement.h"

namespace dbfile {
namespace {

// The stored CREATE text of the schema object of that type and name; nullopt when there is none.
std::optional<std::string> StoredSql(const sql::Handle& db, std::string_view type, std::string_view name) {
  sql::Statement st(db, "SELECT sql FROM sqlite_master WHERE type = ? AND name = ?");
  const sql::Param params[] = {type, name};
  if (!st.bind(params) || !st.next()) return std::nullopt;
  const char* text = st.text(0);
  return std::string(text != nullptr ? text : "");
}

bool TableIsCurrent(const sql::Handle& db, const schema::TableSpec& spec) {
  sql::Table table(db, spec.name, spec.fields);
  if (!table.exists()) return false;
  for (const schema::LateColumn& column : spec.lateColumns) {
    if (!table.hasColumn(column.name)) return false;
  }
  return true;
}

// SQLite keeps the statement as written, without its final blanks.
bool ViewIsCurrent(const sql::Handle& db, const schema::ViewSpec& spec) {
  std::string text = std::string("CREATE VIEW ") + spec.name + " AS " + spec.selectSql;
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return StoredSql(db, "view", spec.name) == text;
}

}  // namespace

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

bool TablesAreCurrent(const sql::Handle& db, std::span<const schema::TableSpec> tables) {
  for (const schema::TableSpec& spec : tables) {
    if (!TableIsCurrent(db, spec)) return false;
  }
  return true;
}

bool ObjectsAreCurrent(const sql::Handle& db, std::span<const schema::SchemaObject> objects) {
  for (const schema::SchemaObject& object : objects) {
    if (object.table != nullptr && !TableIsCurrent(db, *object.table)) return false;
    if (object.view != nullptr && !ViewIsCurrent(db, *object.view)) return false;
  }
  return true;
}

bool IndexesAreCurrent(const sql::Handle& db, std::span<const schema::IndexSpec> indexes) {
  for (const schema::IndexSpec& index : indexes) {
    if (!StoredSql(db, "index", index.name)) return false;
  }
  return true;
}

}  // namespace dbfile
