// One use of a statement kept prepared by its connection: taken from the connection's cache by
// its text, bound, stepped, then reset and given back.
#pragma once

#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "vbxclient/voxbee/db/sql_database.h"
#include "vbxclient/voxbee/db/sql_value.h"

namespace sql {

class Statement {
 public:
  // Holds the connection's lock until destroyed. A null handle gives SQLITE_MISUSE, a text that
  // does not prepare SQLite's code and message.
  Statement(const Handle& db, std::string_view sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Binds the parameters 1..n in order; false when the statement failed or a bind fails.
  bool bind(std::span<const Param> params);
  bool bind(int index, const Param& param);
  // True while a row is ready; false after the last row or a failure (getResultCode tells which).
  bool next();
  int columnCount() const;
  // A column of the current row as sqlite3_exec gives it: its text, null for an SQL NULL.
  const char* text(int column) const;
  // Its storage class (SQLITE_INTEGER ...) and its number as SQLite converts it.
  int storageClass(int column) const;
  int64_t integer(int column) const;
  double real(int column) const;
  // 0 while nothing failed; else SQLite's code, and its message when it gave one.
  int getResultCode() const { return result_code_; }
  const std::string& getError() const { return error_; }
  // Ends the statement as failed with this code (a reader that gave up).
  void abort(int code, std::string error);

 private:
  void Fail(int rc);

  Handle db_;
  std::unique_lock<std::recursive_mutex> lock_;
  Connection::StatementSlot* slot_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  int result_code_ = 0;
  std::string error_;
};

}  // namespace sql
