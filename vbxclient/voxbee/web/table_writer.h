// The one writer of every save of the request classes: the elements of a reply list become rows
// of a user table, found by their key columns, in one transaction. The tables named to be
// cleared are emptied inside that transaction; a failed write, a database exception or a failed
// commit rolls it back, so the old rows stay and the connection stays usable.
#pragma once

#include <rapidjson/document.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vbxclient/voxbee/db/sql.h"

namespace table_writer {

// How a column's value is read. JSON reads take the element's member `key` ("a.b" for a member
// of an object member; "" for the element itself); a member that is missing or of another type
// gives 0, false or "".
enum class Read {
  kInt32,          // an integer that fits 32 bits
  kInt64,          // an integer that fits 64 bits
  kInt64Text,      // a 64-bit integer stored as its decimal text
  kPositiveBool,   // an integer; true when above 0
  kBool,           // a bool
  kText,           // a string
  kJson,           // an array written as compact JSON text; "" for anything else
  kFloat,          // a number narrowed to single precision
  kDouble,         // a number
  kDigitsText,     // a string read by its leading decimal digits (sign and blanks allowed)
  kConstant,       // the column's constant
  kConstantBool,   // the column's constant as a bool
  kEmptyText,      // the empty text
  kField,          // the request's field `key`, read by its leading decimal digits
};

struct Column {
  const char* column;
  const char* key;
  Read read;
  int64_t constant = 0;
  bool insertOnly = false;  // written when the row is added; an existing row keeps its value
  bool lookup = false;      // part of the row's identity ("column == value" joined by " AND ")
  bool required = false;    // an element whose member is missing or of another type is skipped
  bool updateOnly = false;  // written when the row is updated; a new row leaves it null
};

struct Spec {
  const char* table;
  const sql::Field* fields;
  std::span<const Column> columns;
  bool backwards = false;        // walk the list from its last element to its first
  bool updateExisting = true;    // false: a row found is left alone
  bool ansiTexts = false;        // texts (and JSON texts) turned from UTF-8 into the ANSI code page
  std::span<const char* const> cleared = {};  // tables emptied when clearFirst
};

// One value of a row, in the order of `Spec::columns`.
struct Cell {
  enum class Kind { kInt, kDouble, kBool, kText } kind = Kind::kInt;
  int64_t i = 0;
  double d = 0;
  std::string text;
};

// The request fields that kField columns read.
using FieldLookup = std::function<std::string(std::string_view)>;
// Called with each element and its cells before the row is written; it may change them.
using ElementHook = std::function<void(const rapidjson::Value& element, std::vector<Cell>& cells)>;

enum class Outcome {
  kCommitted,
  kClosed,         // no user database
  kNotBegun,       // the transaction did not begin
  kWriteFailed,    // an insert or update failed: rolled back
  kException,      // a database exception: rolled back
  kCommitFailed,   // rolled back
};

// One list into one table; several steps share one transaction.
struct Step {
  const Spec* spec;
  const rapidjson::Value* list;  // null: no elements
  FieldLookup fields = {};
  ElementHook hook = {};
};

// Writes `list` into the table that `spec` names, on `db`.
Outcome Write(sql::Database* db, const Spec& spec, const rapidjson::Value* list, bool clearFirst,
              const FieldLookup& fields = {}, const ElementHook& hook = {});
// Writes every step in order in one transaction; clearFirst empties the tables of every spec.
Outcome WriteSteps(sql::Database* db, std::span<const Step> steps, bool clearFirst);

// The current user's database; null without a runner.
sql::Database* UserDatabase();

inline bool Committed(Outcome outcome) { return outcome == Outcome::kCommitted; }

// A text read by its leading decimal digits, kept within 32 bits.
int32_t DigitsToInt32(std::string_view text);

}  // namespace table_writer
