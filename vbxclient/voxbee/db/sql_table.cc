#include "vbxclient/voxbee/db/sql_table.h"

namespace sql {

Table::Table(Handle db, std::string name, const Field* definition)
    : db_(db), name_(std::move(name)), rows_(std::move(db), definition) {}

bool Table::Run(const std::string& sql) {
  RecordSet rs(db_, rows_.fields());
  return rs.query(sql);
}

bool Table::Count(const std::string& sql) {
  RecordSet rs(db_, rows_.fields());
  if (!rs.query(sql)) return false;
  Value* v = rs.firstValue();
  return v != nullptr && v->asInteger() > 0;
}

bool Table::exists() {
  return Count("select count(*) from sqlite_master where type = 'table' and name = '" +
               escapeQuotes(name_) + "'");
}

bool Table::create() {
  if (exists()) return true;
  return rows_.query("CREATE TABLE " + name_ + " (" + rows_.fields().definitionList() + ")");
}

bool Table::open() { return open("", ""); }

bool Table::open(const std::string& where) { return open(where, ""); }

bool Table::open(const std::string& where, const std::string& order) {
  std::string sql = "select * from " + name_;
  if (!where.empty()) sql += " where " + where;
  if (!order.empty()) sql += " order by " + order;
  return rows_.query(sql);
}

bool Table::query(const std::string& sql) { return rows_.query(sql); }

bool Table::truncate() { return rows_.query("delete from " + name_); }

bool Table::deleteRecords(const std::string& where) {
  std::string sql = "delete from " + name_;
  if (!where.empty()) sql += " where " + where;
  return Run(sql);
}

bool Table::addRecord(const Record* record) {
  if (record == nullptr) return false;
  return Run(record->toSqlInsert(name_));
}

bool Table::updateRecord(const Record* record) {
  if (record == nullptr) return false;
  return Run(record->toSqlUpdate(name_));
}

bool Table::hasColumn(const std::string& text) {
  try {
    return Count("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = '" + escapeQuotes(name_) +
                 "' AND sql like '%" + escapeQuotes(text) + "%'");
  } catch (const Exception&) {
    return false;
  }
}

void Table::addColumn(const Field& field) {
  try {
    Run("ALTER TABLE '" + escapeQuotes(name_) + "' ADD " + field.getDefinition());
  } catch (const Exception&) {
  }
}

bool Table::createView(const std::string& select) { return Run("CREATE VIEW " + name_ + " AS " + select); }

bool Table::viewExists() {
  return Count("SELECT COUNT(*) FROM sqlite_master WHERE type = 'view' AND name = '" + escapeQuotes(name_) + "'");
}

bool Table::dropView() { return Run("DROP VIEW " + name_); }

bool Table::viewHasText(const std::string& text) {
  try {
    return Count("SELECT COUNT(*) FROM sqlite_master WHERE type = 'view' AND name = '" + escapeQuotes(name_) +
                 "' AND sql like '%" + escapeQuotes(text) + "%'");
  } catch (const Exception&) {
    return false;
  }
}

bool Table::recreateView(const std::string& select) {
  if (!dropView()) return false;
  return createView(select);
}

}  // namespace sql
