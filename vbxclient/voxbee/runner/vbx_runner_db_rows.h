// Small readers shared by the runner's database operations: the current user's rows, first rows of a
// condition and typed cells that read NULL as empty.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vbxclient/voxbee/db/sql.h"

namespace runner_rows {

// The condition that selects the current user's rows of vbx_user and vbx_user_ext.
inline std::string UserWhere(int user_id) { return "userId == " + sql::intToStr(user_id); }

// The first row of the condition when the table exists and the read succeeds; null otherwise.
// The row belongs to the table and lives until its next read.
inline sql::Record* OpenFirst(sql::Table& table, const std::string& where) {
  if (!table.exists() || !table.open(where)) return nullptr;
  return table.getTopRecord();
}

// A cell as text, "" when it is NULL or the column is unknown.
inline std::string Text(const sql::Record* row, std::string_view column) {
  const sql::Value* v = row->getValue(column);
  return v == nullptr || v->isNull() ? std::string() : v->asString();
}

// A cell as a 64-bit integer, 0 when it is NULL or the column is unknown.
inline int64_t Int64(const sql::Record* row, std::string_view column) {
  const sql::Value* v = row->getValue(column);
  return v == nullptr ? 0 : v->asInteger();
}

// The low 32 bits of a cell, as the service's 32-bit ids are stored.
inline int Int32(const sql::Record* row, std::string_view column) {
  return static_cast<int32_t>(static_cast<uint32_t>(Int64(row, column)));
}

inline bool IsNull(const sql::Record* row, std::string_view column) {
  const sql::Value* v = row->getValue(column);
  return v == nullptr || v->isNull();
}

// The result text of an answered unit: {"fileNo":<file_no>,"correctSelectName":"",
// "selectName":<select>,"multiQuestion":"0","objId":..,"type":..,"fraction":..,"files":"",
// "objlist":[]}, every value a JSON string, the fraction in the stream's default form. Written
// in UTF-8 from the ANSI select text and returned in the ANSI code page.
std::string SelectResultText(std::string_view file_no, const std::string& select, int unit_id, int type,
                             double fraction);

}  // namespace runner_rows
