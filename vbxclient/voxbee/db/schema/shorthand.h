// Short names for the column types and flags, so that the definitions read as the tables they describe.
#pragma once

#include "vbxclient/voxbee/db/sql_field.h"

namespace schema::shorthand {

using sql::Field;
inline constexpr int kInt = sql::type_int;
inline constexpr int kText = sql::type_text;
inline constexpr int kReal = sql::type_float;
inline constexpr int kBool = sql::type_bool;  // INTEGER holding 1 or 0
inline constexpr int kNotNull = sql::flag_not_null;

}  // namespace schema::shorthand
