/*
 * Turns the elements of JSON arrays into rows of database tables, following column descriptions.
 * Write wraps one list as a step for WriteSteps, which opens the transaction, empties the named
 * tables and then runs WriteStep for each step. WriteStep filters the elements, reads each into
 * one cell per column, lets the hook change the cells and hands them to WriteElement, which
 * inserts or updates the row. Cells and columns are matched by index, so a hook must keep their
 * number and order.
 */
#include "vbxclient/voxbee/web/table_writer.h"

#include <limits>

#include "platform/codepage/codepage.h"
#include "vbxclient/voxbee/runner/databases.h"
#include "vbxclient/voxbee/util/number_cast.h"
#include "vbxclient/voxbee/util/string_util.h"
#include "vbxclient/voxbee/web/httpclient_json.h"

namespace table_writer {

namespace {

// Walks a dotted key one name at a time: for "a.b" it finds "a", drops "a." from the key, then
// looks for "b" inside that value. A missing name, or a value on the way that is not an object,
// gives null. The result points into the element and is valid only as long as that is.
const rapidjson::Value* Lookup(const rapidjson::Value& element, std::string_view key) {
  if (key.empty()) return &element;
  const rapidjson::Value* at = &element;
  while (at != nullptr) {
    const size_t dot = key.find('.');
    // FindMember needs a NUL-terminated name, which a piece of a string_view is not, hence the
    // copy.
    const std::string name(key.substr(0, dot));
    if (!at->IsObject()) return nullptr;
    auto it = at->FindMember(name.c_str());
    at = it == at->MemberEnd() ? nullptr : &it->value;
    if (dot == std::string_view::npos) return at;
    key.remove_prefix(dot + 1);
  }
  return nullptr;
}

Cell Read1(const Column& c, const rapidjson::Value& element, const FieldLookup& fields, bool ansi) {
  // A new cell is the integer 0, so the integer cases set only `i`; the others must set `kind` as
  // well, because Put picks the setter by it.
  Cell cell;
  const bool constant = c.read == Read::kConstant || c.read == Read::kConstantBool || c.read == Read::kField ||
                        c.read == Read::kEmptyText;
  // A column that reads no member may have a null key, and a string_view must not be built from
  // null.
  const rapidjson::Value* v = constant ? nullptr : Lookup(element, c.key);
  auto text = [&](std::string s) {
    cell.kind = Cell::Kind::kText;
    cell.text = ansi ? codepage::Utf8ToAnsi(s) : std::move(s);
  };
  switch (c.read) {
    // A number outside 32 bits is not cut down: 3000000000 fails IsInt and is stored as 0.
    case Read::kInt32: cell.i = v != nullptr && v->IsInt() ? v->GetInt() : 0; break;
    case Read::kInt64: cell.i = v != nullptr && v->IsInt64() ? v->GetInt64() : 0; break;
    case Read::kInt64Text: text(std::to_string(v != nullptr && v->IsInt64() ? v->GetInt64() : 0)); break;
    case Read::kBool:
      cell.kind = Cell::Kind::kBool;
      cell.i = v != nullptr && v->IsBool() && v->GetBool();
      break;
    case Read::kPositiveBool:
      cell.kind = Cell::Kind::kBool;
      cell.i = v != nullptr && v->IsInt() && v->GetInt() > 0;
      break;
    // The explicit length keeps text that follows an embedded NUL.
    case Read::kText: text(v != nullptr && v->IsString() ? std::string(v->GetString(), v->GetStringLength()) : ""); break;
    case Read::kJson: text(v != nullptr && v->IsArray() ? CompactJson(*v) : ""); break;
    // The value is rounded to single precision and then held as a double, so 0.1 is stored as
    // about 0.100000001.
    case Read::kFloat:
      cell.kind = Cell::Kind::kDouble;
      // A number past the float range reads as one of another type.
      cell.d = v != nullptr && v->IsNumber() ? ToFloat(v->GetDouble()).value_or(0.0f) : 0.0f;
      break;
    case Read::kDouble:
      cell.kind = Cell::Kind::kDouble;
      cell.d = v != nullptr && v->IsNumber() ? v->GetDouble() : 0.0;
      break;
    case Read::kDigitsText: cell.i = v != nullptr && v->IsString() ? DigitsToInt32(v->GetString()) : 0; break;
    case Read::kConstant: cell.i = c.constant; break;
    case Read::kConstantBool:
      cell.kind = Cell::Kind::kBool;
      cell.i = c.constant != 0;
      break;
    case Read::kEmptyText: text(""); break;
    // Calling an empty std::function throws, so a request without fields gives 0 here.
    case Read::kField: cell.i = fields ? DigitsToInt32(fields(c.key)) : 0; break;
  }
  return cell;
}

// Whether the element holds the member a required column reads, with the type it reads.
bool Present(const Column& c, const rapidjson::Value& element) {
  const rapidjson::Value* v = Lookup(element, c.key);
  if (v == nullptr) return false;
  // These type tests have to match those of Read1, or an element could pass as complete and still
  // be stored with a default. One case does so: a number past the float range passes for kFloat
  // and becomes 0.
  switch (c.read) {
    case Read::kInt32:
    case Read::kPositiveBool: return v->IsInt();
    case Read::kInt64:
    case Read::kInt64Text: return v->IsInt64();
    case Read::kBool: return v->IsBool();
    case Read::kText:
    case Read::kDigitsText: return v->IsString();
    case Read::kJson: return v->IsArray();
    case Read::kFloat:
    case Read::kDouble: return v->IsNumber();
    default: return true;
  }
}

void Put(sql::Record& record, const char* column, const Cell& cell) {
  switch (cell.kind) {
    case Cell::Kind::kInt: record.setInteger(column, cell.i); break;
    case Cell::Kind::kDouble: record.setDouble(column, cell.d); break;
    case Cell::Kind::kBool: record.setBool(column, cell.i != 0); break;
    case Cell::Kind::kText: record.setString(column, cell.text); break;
  }
}

// "a == ? AND b == ?" over the table's lookup columns, in their order.
std::string LookupWhere(const Spec& spec) {
  // Lookup columns "a" and "b" give "a == ? AND b == ?". WriteElement binds its values in the same
  // column order, so the two loops must change together.
  std::string where;
  for (const Column& c : spec.columns) {
    if (!c.lookup) continue;
    if (!where.empty()) where += " AND ";
    where += std::string(c.column) + " == ?";
  }
  return where.empty() ? "1" : where;  // no identity: the table's first row
}

// Inserts or updates one element's row, found by `where` with the lookup cells bound; false when
// the write failed.
bool WriteElement(sql::Table& table, const Spec& spec, const std::string& where, const std::vector<Cell>& cells,
                  std::vector<sql::Param>& key) {
  key.clear();
  // Only the integer of a cell is bound, so a lookup column needs a kind of read that fills `i`.
  // The cells arrive after the hook ran, so a hook can also change which row is found.
  for (size_t i = 0; i < spec.columns.size(); ++i)
    if (spec.columns[i].lookup) key.emplace_back(int64_t{cells[i].i});
  if (!table.openFirstBound(where, key)) return false;
  if (table.recordCount() > 0) {
    // A row left alone counts as success, and the step goes on with the next element.
    if (!spec.updateExisting) return true;
    sql::Record* row = table.getRecord(0);
    // Lookup columns are left out because the row was found by their values.
    for (size_t i = 0; i < spec.columns.size(); ++i)
      if (!spec.columns[i].lookup && !spec.columns[i].insertOnly) Put(*row, spec.columns[i].column, cells[i]);
    return table.updateRecordBound(row);
  }
  sql::Record row(table.fields());
  for (size_t i = 0; i < spec.columns.size(); ++i)
    if (!spec.columns[i].updateOnly) Put(row, spec.columns[i].column, cells[i]);
  return table.addRecordBound(&row);
}

}  // namespace

sql::Database* UserDatabase() { return runner::UserDatabase(); }

// Clamps instead of wrapping: a parsed 3000000000 becomes 2147483647.
int32_t DigitsToInt32(std::string_view text) {
  const int64_t v = ParseInt64(text);
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// One step's elements; false when a write failed.
bool WriteStep(sql::Database* db, const Step& step) {
  const Spec& spec = *step.spec;
  const rapidjson::Value* list = step.list;
  sql::Table table(db->getHandle(), spec.table, spec.fields);
  // A null list or one that is not an array has no elements and still succeeds, so with clearFirst
  // the cleared tables simply stay empty.
  const rapidjson::SizeType n = list != nullptr && list->IsArray() ? list->Size() : 0;
  // The first column decides what the list must hold: with a non-empty key the elements must be
  // objects, otherwise bare integers. Elements of the other sort are skipped without failing the
  // step.
  const bool objects = !spec.columns.empty() && spec.columns.front().key != nullptr &&
                       spec.columns.front().key[0] != '\0';
  const std::string where = LookupWhere(spec);
  std::vector<sql::Param> key;
  for (rapidjson::SizeType k = 0; k < n; ++k) {
    // With three elements, backwards visits 2, 1, 0. The order matters when two elements share a
    // key: the later one visited updates the row of the earlier, or is dropped when updateExisting
    // is false.
    const rapidjson::Value& element = (*list)[spec.backwards ? n - 1 - k : k];
    if (objects ? !element.IsObject() : !element.IsInt()) continue;
    bool complete = true;
    for (const Column& c : spec.columns) complete = complete && (!c.required || Present(c, element));
    if (!complete) continue;
    std::vector<Cell> cells;
    cells.reserve(spec.columns.size());
    for (const Column& c : spec.columns) cells.push_back(Read1(c, element, step.fields, spec.ansiTexts));
    if (step.hook) step.hook(element, cells);
    if (!WriteElement(table, spec, where, cells, key)) return false;
  }
  return true;
}

Outcome Write(sql::Database* db, const Spec& spec, const rapidjson::Value* list, bool clearFirst,
              const FieldLookup& fields, const ElementHook& hook) {
  const Step step{&spec, list, fields, hook};
  return WriteSteps(db, {&step, 1}, clearFirst);
}

Outcome WriteSteps(sql::Database* db, std::span<const Step> steps, bool clearFirst) {
  if (db == nullptr || !db->isOpen()) return Outcome::kClosed;
  sql::Transaction transaction(db);
  if (!transaction.active()) return Outcome::kNotBegun;
  try {
    // All tables are emptied before the first row is written. Clearing step by step would let a
    // later step wipe rows that an earlier one had just added to the same table.
    for (const Step& step : steps) {
      for (const char* name : clearFirst ? step.spec->cleared : std::span<const char* const>()) {
        sql::Table cleared(db->getHandle(), name, nullptr);
        if (!cleared.truncate()) {
          transaction.rollback();
          return Outcome::kWriteFailed;
        }
      }
    }
    for (const Step& step : steps) {
      if (!WriteStep(db, step)) {
        transaction.rollback();
        return Outcome::kWriteFailed;
      }
    }
  } catch (const sql::Exception&) {
    // The transaction is declared outside the try block, so it still exists here and can be rolled
    // back.
    transaction.rollback();
    return Outcome::kException;
  }
  return transaction.commit() ? Outcome::kCommitted : Outcome::kCommitFailed;
}

}  // namespace table_writer
