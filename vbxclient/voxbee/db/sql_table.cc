#include "vbxclient/voxbee/db/sql_table.h"

#include <sqlite3.h>

#include <charconv>
#include <cmath>
#include <vector>

#include "vbxclient/voxbee/db/sql_statement.h"

namespace sql {
namespace {

// The file's schema version, which every change of a table or view (on any connection) raises.
bool SchemaVersion(const Handle& db, int64_t& version) {
  Statement st(db, "PRAGMA schema_version");
  if (!st.next()) return false;
  version = st.integer(0);
  return true;
}

std::string SelectWhere(const std::string& table, std::string_view where) {
  return "select * from " + table + " where " + std::string(where);
}

// True when the double reads back from the 15 significant digits in which SQLite writes it as
// text: its shortest exact form has no more digits than that.
bool FitsFifteenDigits(double d) {
  if (!std::isfinite(d)) return false;
  char buf[32];
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  int digits = 0;
  for (const char* p = buf; p < res.ptr && *p != 'e'; ++p) digits += *p >= '0' && *p <= '9';
  return res.ec == std::errc() && digits <= 15;
}

}  // namespace

int Row::Column(std::string_view name) const {
  if (!selected_.empty()) {
    for (size_t i = 0; i < selected_.size(); ++i)
      if (selected_[i]->getName() == name) return static_cast<int>(i);
    return -1;
  }
  const Field* f = fields_.getByName(name);
  return f != nullptr && f->getIndex() < statement_.columnCount() ? f->getIndex() : -1;
}

const Field* Row::FieldOf(int column) const {
  return selected_.empty() ? fields_.getByIndex(column) : selected_[column];
}

Value Row::ValueOf(int column) const {
  Value v;
  if (column >= 0 && column < statement_.columnCount()) v.setValue(statement_.text(column), FieldOf(column)->getType());
  return v;
}

Value Row::getValue(std::string_view name) const { return ValueOf(Column(name)); }

int64_t Row::asInteger(std::string_view name) const { return asInteger(Column(name)); }

double Row::asDouble(std::string_view name) const { return asDouble(Column(name)); }

int64_t Row::asInteger(int column) const {
  if (column < 0 || column >= statement_.columnCount()) return 0;
  // An integer's text is its decimal form, which reads back as the same integer.
  if (statement_.storageClass(column) == SQLITE_INTEGER) return statement_.integer(column);
  return ValueOf(column).asInteger();
}

double Row::asDouble(int column) const {
  if (column < 0 || column >= statement_.columnCount()) return 0.0;
  switch (statement_.storageClass(column)) {
    case SQLITE_INTEGER:
      // Its decimal text reads as the double nearest the integer, as the conversion gives.
      return static_cast<double>(statement_.integer(column));
    case SQLITE_FLOAT: {
      double d = statement_.real(column);
      if (FitsFifteenDigits(d)) return d;
      break;
    }
    default:
      break;
  }
  return ValueOf(column).asDouble();
}

Table::Table(Handle db, std::string name, const Field* definition)
    : db_(db), name_(std::move(name)), rows_(std::move(db), definition) {}

Table::Table(Handle db, std::string name, const FieldSet& fields)
    : db_(db), name_(std::move(name)), rows_(std::move(db), fields) {}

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
  if (!db_) return false;
  auto lock = db_->lock();
  int64_t version = 0;
  bool versioned = SchemaVersion(db_, version);
  if (versioned) {
    if (const bool* known = db_->knownTable(name_, version)) return *known;
  }
  RecordSet rs(db_, rows_.fields());
  const Param name[] = {std::string_view(name_)};
  if (!rs.query("select count(*) from sqlite_master where type = 'table' and name = ?", name)) return false;
  Value* v = rs.firstValue();
  bool exists = v != nullptr && v->asInteger() > 0;
  if (versioned) db_->rememberTable(name_, version, exists);
  return exists;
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

bool Table::openBound(std::string_view where, std::span<const Param> params) {
  return rows_.query(SelectWhere(name_, where), params);
}

bool Table::openFirstBound(std::string_view where, std::span<const Param> params) {
  return rows_.query(SelectWhere(name_, where), params, 1);
}

bool Table::addRecordBound(const Record* record) { return RunBound(record, false); }

bool Table::updateRecordBound(const Record* record) { return RunBound(record, true); }

bool Table::RunBound(const Record* record, bool update) {
  if (record == nullptr) return false;
  std::vector<Param> params;
  const std::string* sql = update ? record->toBoundUpdate(name_, params) : record->toBoundInsert(name_, params);
  if (sql == nullptr) return update ? updateRecord(record) : addRecord(record);
  RecordSet rs(db_, rows_.fields());
  return rs.query(*sql, params);
}

bool Table::scanBound(std::string_view where, std::span<const Param> params,
                      const std::function<void(const Row&)>& row) {
  return Scan(SelectWhere(name_, where), params, {}, row);
}

bool Table::scanColumnsBound(std::span<const std::string_view> columns, std::string_view where,
                             std::span<const Param> params, const std::function<void(const Row&)>& row) {
  std::vector<const Field*> selected;
  std::string sql = "select ";
  for (std::string_view name : columns) {
    const Field* f = rows_.fields().getByName(name);
    if (f == nullptr) return false;
    if (!selected.empty()) sql += ", ";
    sql += f->getName();
    selected.push_back(f);
  }
  if (selected.empty()) return false;
  sql += " from " + name_ + " where ";
  sql += where;
  return Scan(sql, params, selected, row);
}

bool Table::Scan(const std::string& sql, std::span<const Param> params, std::span<const Field* const> selected,
                 const std::function<void(const Row&)>& row) {
  Statement st(db_, sql);
  if (!st.bind(params)) return false;
  const Row current(st, rows_.fields(), selected);
  while (st.next()) {
    try {
      row(current);
    } catch (...) {
      st.abort(SQLITE_ABORT, "query aborted");
      return false;
    }
  }
  return st.getResultCode() == SQLITE_OK;
}

bool Table::hasColumn(const std::string& text) {
  try {
    return Count("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = '" + escapeQuotes(name_) +
                 "' AND sql like '%" + escapeQuotes(text) + "%'");
  } catch (const Exception&) {
    return false;
  }
}

bool Table::addColumn(const Field& field) {
  try {
    return Run("ALTER TABLE '" + escapeQuotes(name_) + "' ADD " + field.getDefinition());
  } catch (const Exception&) {
    return false;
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
