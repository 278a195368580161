/*
 * Turns a column's type code and flags into the SQL text that FieldSet::definitionList joins into
 * a table's column list.
 */
#include "vbxclient/voxbee/db/sql_field.h"

#include "vbxclient/voxbee/db/sql_value.h"

namespace sql {

Field::Field(int use) : use_(use) {
  if (use == FIELD_KEY) {
    name_ = "_ID";
    type_ = type_int;
    flags_ = flag_primary_key;
  }
}

Field::Field(const char* name, int type, int flags)
    : name_(name ? name : ""), use_(FIELD_DEFAULT), type_(type), flags_(flags) {}

std::string Field::getTypeStr() const {
  switch (type_) {
    case type_int:
    case type_bool:
    case type_time:
      return "INTEGER";
    case type_text:
      return "TEXT";
    case type_float:
      return "REAL";
    default:
      return "";
  }
}

std::string Field::getDefinition() const {
  std::string def = name_ + " " + getTypeStr();
  if (isPrimaryKey()) def += " PRIMARY KEY";
  if (isNotNull()) def += " NOT NULL";
  // With no type name and no flags the text ends in a blank, as in "x ", which is cut here.
  trim(def);
  return def;
}

}  // namespace sql
