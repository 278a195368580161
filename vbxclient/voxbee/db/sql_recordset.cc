#include "vbxclient/voxbee/db/sql_recordset.h"

#include <sqlite3.h>

#include "vbxclient/voxbee/db/sql_statement.h"

namespace sql {

RecordSet::RecordSet(Handle db) : db_(std::move(db)) {}

RecordSet::RecordSet(Handle db, const FieldSet& fields) : db_(std::move(db)), fields_(fields) {}

RecordSet::RecordSet(Handle db, const Field* definition) : db_(std::move(db)), fields_(definition) {}

RecordSet::RecordSet(const RecordSet& other)
    : db_(other.db_),
      error_(other.error_),
      result_code_(other.result_code_),
      fields_(other.fields_),
      records_(other.records_) {
  Repoint();
}

RecordSet::RecordSet(RecordSet&& other) noexcept
    : db_(std::move(other.db_)),
      error_(std::move(other.error_)),
      result_code_(other.result_code_),
      fields_(std::move(other.fields_)),
      records_(std::move(other.records_)) {
  Repoint();
}

RecordSet& RecordSet::operator=(const RecordSet& other) {
  if (this != &other) {
    RecordSet copy(other);
    *this = std::move(copy);
  }
  return *this;
}

RecordSet& RecordSet::operator=(RecordSet&& other) noexcept {
  if (this != &other) {
    db_ = std::move(other.db_);
    error_ = std::move(other.error_);
    result_code_ = other.result_code_;
    fields_ = std::move(other.fields_);
    records_ = std::move(other.records_);
    Repoint();
  }
  return *this;
}

void RecordSet::Repoint() {
  for (Record& r : records_) r.fields_ = &fields_;
}

void RecordSet::close() {
  records_.clear();
  error_.clear();
  result_code_ = 1;
}

bool RecordSet::query(const std::string& sql) {
  close();
  if (!db_) {
    result_code_ = SQLITE_MISUSE;
    return false;
  }
  char* err = nullptr;
  {
    auto lock = db_->lock();
    result_code_ = sqlite3_exec(db_->raw(), sql.c_str(), &RecordSet::OnRow, this, &err);
    if (result_code_ != SQLITE_OK) db_->noteNoRoom(result_code_);
  }
  if (result_code_ == SQLITE_OK) return true;
  records_.clear();
  if (err != nullptr) {
    error_ = err;
    sqlite3_free(err);
  }
  db_->noteError(error_.empty() ? sqlite3_errstr(result_code_) : error_);
  if (db_->throwing()) throw Exception("RecordSet::query: " + error_);
  return false;
}

template <typename Texts>
void RecordSet::AppendRow(int columns, const Texts& text) {
  Record record(nullptr);
  record.fields_ = &fields_;
  record.resize(columns);
  for (int i = 0; i < columns; ++i) {
    if (const Field* f = fields_.getByIndex(i)) record.values_[i].setValue(text(i), f->getType());
  }
  records_.push_back(std::move(record));
}

bool RecordSet::query(std::string_view sql, std::span<const Param> params, size_t max_rows) {
  close();
  Statement st(db_, sql);
  if (st.bind(params)) {
    while (records_.size() < max_rows && st.next()) {
      try {
        AppendRow(st.columnCount(), [&](int i) { return st.text(i); });
      } catch (...) {
        st.abort(SQLITE_ABORT, "query aborted");
        break;
      }
    }
  }
  result_code_ = st.getResultCode();
  if (result_code_ == SQLITE_OK) return true;
  records_.clear();
  error_ = st.getError();
  if (db_ && db_->throwing()) throw Exception("RecordSet::query: " + error_);
  return false;
}

int RecordSet::OnRow(void* self, int columns, char** texts, char** /*names*/) {
  auto* rs = static_cast<RecordSet*>(self);
  // Nothing may unwind through SQLite: a failure here aborts the statement instead.
  try {
    rs->AppendRow(columns, [texts](int i) { return texts[i]; });
    return 0;
  } catch (...) {
    return 1;
  }
}

Record* RecordSet::getRecord(int index) {
  if (index < 0 || index >= count()) return nullptr;
  return &records_[index];
}

Value* RecordSet::firstValue() {
  if (!isResult() || records_.empty()) return nullptr;
  return records_[0].getValue(0);
}

}  // namespace sql
