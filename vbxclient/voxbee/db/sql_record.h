// Columns and rows of the SQL wrapper.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vbxclient/voxbee/db/sql_field.h"
#include "vbxclient/voxbee/db/sql_value.h"

namespace sql {

// The columns of a table or result, in file order, with a lookup by exact name. Immutable once
// made, so copies share one body.
class FieldSet {
 public:
  FieldSet() = default;
  // Takes the entries of a definition up to its end marker and numbers them from 0.
  explicit FieldSet(const Field* definition);

  int count() const { return body_ ? static_cast<int>(body_->fields.size()) : 0; }
  const Field* getByIndex(int index) const;
  const Field* getByName(std::string_view name) const;
  // Definitions joined by ", " (for CREATE TABLE) and names joined by ", " (for INSERT).
  std::string definitionList() const;
  std::string nameList() const;
  // The texts of Record::toSqlInsert and toSqlUpdate with a "?" for each value, made once per table.
  const std::string& boundInsertSql(std::string_view table) const;
  const std::string& boundUpdateSql(std::string_view table) const;

 private:
  struct NameHash {
    using is_transparent = void;
    // FNV-1a: column names are short, and looked up on every access by name.
    size_t operator()(std::string_view s) const {
      uint64_t h = 14695981039346656037ull;
      for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
      return static_cast<size_t>(h);
    }
  };
  using ByName = std::unordered_map<std::string, std::string, NameHash, std::equal_to<>>;
  struct Body {
    std::vector<Field> fields;
    std::unordered_map<std::string, int, NameHash, std::equal_to<>> by_name;
    // Bound statement texts by table name, made on first use.
    mutable std::mutex texts_mutex;
    mutable ByName insert_texts;
    mutable ByName update_texts;
  };
  std::string MakeInsert(std::string_view table) const;
  std::string MakeUpdate(std::string_view table) const;
  std::shared_ptr<const Body> body_;
};

// The field set of a constant column definition (one of static storage, never changed), made on
// first use and shared from then on.
const FieldSet& StaticFields(const Field* definition);

// One row: a value per column of a field set that the record does not own.
class Record {
 public:
  explicit Record(const FieldSet* fields);

  int count() const { return static_cast<int>(values_.size()); }
  const FieldSet* fields() const { return fields_; }
  // Null when the position or name is unknown; never throws.
  Value* getValue(int index);
  const Value* getValue(int index) const;
  Value* getValue(std::string_view name);
  const Value* getValue(std::string_view name) const;
  Value* getKeyIdValue();
  // Throws Exception when the field set has no such column.
  const Field& fieldByName(std::string_view name) const;

  // Setters by position do nothing out of range; setters by name throw for an unknown column.
  void setNull(int index);
  void setString(int index, std::string_view value);
  void setInteger(int index, int64_t value);
  void setDouble(int index, double value);
  void setBool(int index, bool value);
  void setNull(std::string_view name);
  void setString(std::string_view name, std::string_view value);
  void setInteger(std::string_view name, int64_t value);
  void setDouble(std::string_view name, double value);
  void setBool(std::string_view name, bool value);

  std::string toSqlInsert(std::string_view table) const;
  std::string toSqlUpdate(std::string_view table) const;
  // The bound forms of both: the field set's text and the values as its parameters, in order. Null
  // where no binding gives the same statement (values that do not match the field set, or a value
  // that Value::toParam refuses): run the text form then. The parameters refer to this record.
  const std::string* toBoundInsert(std::string_view table, std::vector<Param>& params) const;
  const std::string* toBoundUpdate(std::string_view table, std::vector<Param>& params) const;

 private:
  friend class RecordSet;

  // Used by the row callback: exactly n null values.
  void resize(int n) { values_.assign(n, Value()); }

  const FieldSet* fields_;
  std::vector<Value> values_;
};

}  // namespace sql
