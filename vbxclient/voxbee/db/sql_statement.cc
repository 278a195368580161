#include "vbxclient/voxbee/db/sql_statement.h"

#include <sqlite3.h>

namespace sql {

Statement::Statement(const Handle& db, std::string_view sql) : db_(db) {
  if (!db_) {
    result_code_ = SQLITE_MISUSE;
    return;
  }
  lock_ = db_->lock();
  int rc = SQLITE_OK;
  stmt_ = db_->takeStatement(sql, slot_, rc);
  if (stmt_ == nullptr) Fail(rc);
}

Statement::~Statement() {
  if (stmt_ != nullptr) db_->giveBack(slot_, stmt_);
}

void Statement::Fail(int rc) {
  result_code_ = rc;
  const char* msg = db_ ? sqlite3_errmsg(db_->raw()) : nullptr;
  error_ = msg ? msg : "";
  if (db_) {
    db_->noteNoRoom(rc);
    db_->noteError(error_);
  }
}

void Statement::abort(int code, std::string error) {
  result_code_ = code;
  error_ = std::move(error);
}

bool Statement::bind(std::span<const Param> params) {
  for (size_t i = 0; i < params.size(); ++i) {
    // Parameters start out null (also when a statement is given back), so nulls need no call.
    if (std::holds_alternative<std::monostate>(params[i])) continue;
    if (!bind(static_cast<int>(i) + 1, params[i])) return false;
  }
  return result_code_ == SQLITE_OK;
}

bool Statement::bind(int index, const Param& param) {
  if (result_code_ != SQLITE_OK) return false;
  int rc = SQLITE_OK;
  if (const int64_t* n = std::get_if<int64_t>(&param)) {
    rc = sqlite3_bind_int64(stmt_, index, *n);
  } else if (const std::string_view* text = std::get_if<std::string_view>(&param)) {
    // The caller keeps the text alive while the statement runs; it is unbound when given back.
    // An empty view may have no data, which SQLite would bind as NULL.
    rc = sqlite3_bind_text64(stmt_, index, text->data() ? text->data() : "", text->size(), SQLITE_STATIC,
                             SQLITE_UTF8);
  } else {
    rc = sqlite3_bind_null(stmt_, index);
  }
  if (rc != SQLITE_OK) Fail(rc);
  return rc == SQLITE_OK;
}

bool Statement::next() {
  if (result_code_ != SQLITE_OK) return false;
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc != SQLITE_DONE) Fail(rc);
  return false;
}

int Statement::columnCount() const { return stmt_ ? sqlite3_column_count(stmt_) : 0; }

const char* Statement::text(int column) const {
  return reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
}

int Statement::storageClass(int column) const { return sqlite3_column_type(stmt_, column); }

int64_t Statement::integer(int column) const { return sqlite3_column_int64(stmt_, column); }

double Statement::real(int column) const { return sqlite3_column_double(stmt_, column); }

}  // namespace sql
