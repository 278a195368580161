// One entry of a table's column definition. A definition is a constant array of fields:
// the key column, one entry per column in file order, then the end marker.
#pragma once

#include <string>

namespace sql {

// Column type codes.
enum : int {
  type_undefined = 0,
  type_int = 1,
  type_text = 2,
  type_float = 3,
  type_bool = 4,
  type_time = 5,
};

// Column flags.
enum : int {
  flag_none = 0,
  flag_not_null = 1,
  flag_primary_key = 2,
};

// Field uses.
enum : int {
  FIELD_DEFAULT = 0,
  FIELD_KEY = 1,
  DEFINITION_END = 2,
};

class Field {
 public:
  // A field made from a use alone; FIELD_KEY makes the key column "_ID" INTEGER PRIMARY KEY.
  explicit Field(int use);
  // An ordinary column.
  Field(const char* name, int type, int flags = flag_none);

  const std::string& getName() const { return name_; }
  int getType() const { return type_; }
  int getIndex() const { return index_; }
  int getUse() const { return use_; }
  int getFlags() const { return flags_; }
  bool isPrimaryKey() const { return (flags_ & flag_primary_key) != 0; }
  bool isNotNull() const { return (flags_ & flag_not_null) != 0; }
  bool isKeyIdField() const { return use_ == FIELD_KEY; }
  bool isEndingField() const { return use_ == DEFINITION_END; }

  // "INTEGER", "TEXT", "REAL" or "" for the type code.
  std::string getTypeStr() const;
  // The column's definition text, as written into CREATE TABLE.
  std::string getDefinition() const;

 private:
  friend class FieldSet;

  std::string name_;
  int use_ = FIELD_DEFAULT;
  int type_ = type_undefined;
  int index_ = -1;
  int flags_ = flag_none;
};

}  // namespace sql
