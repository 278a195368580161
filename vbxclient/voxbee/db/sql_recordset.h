// One statement at a time on a connection, with the rows that it returned.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vbxclient/voxbee/db/sql_database.h"
#include "vbxclient/voxbee/db/sql_record.h"

namespace sql {

class RecordSet {
 public:
  explicit RecordSet(Handle db);
  RecordSet(Handle db, const FieldSet& fields);
  RecordSet(Handle db, const Field* definition);
  // Copies own their field set; their rows refer to it.
  RecordSet(const RecordSet& other);
  RecordSet(RecordSet&& other) noexcept;
  RecordSet& operator=(const RecordSet& other);
  RecordSet& operator=(RecordSet&& other) noexcept;

  // Runs the statement whole under the connection's lock; rows are matched to fields by position.
  bool query(const std::string& sql);
  // One statement with its parameters bound, through the connection's cache of prepared
  // statements; the same rows, codes and messages as the statement run whole. Stepping ends after
  // max_rows rows when the caller needs no more.
  bool query(std::string_view sql, std::span<const Param> params, size_t max_rows = SIZE_MAX);
  // Drops the rows and the error text.
  void close();
  bool isResult() const { return result_code_ == 0; }
  int count() const { return static_cast<int>(records_.size()); }
  Record* getRecord(int index);
  // Value 0 of row 0 after a successful statement that gave a row (count statements).
  Value* firstValue();
  const std::string& getError() const { return error_; }
  int getResultCode() const { return result_code_; }
  const FieldSet& fields() const { return fields_; }
  const Handle& handle() const { return db_; }

 private:
  static int OnRow(void* self, int columns, char** texts, char** names);
  template <typename Texts>
  void AppendRow(int columns, const Texts& text);
  void Repoint();

  Handle db_;
  std::string error_;
  int result_code_ = 1;
  FieldSet fields_;
  std::vector<Record> records_;
};

}  // namespace sql
