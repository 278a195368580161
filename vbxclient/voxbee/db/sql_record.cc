/*
 * Turns a constant field array into a FieldSet with lookups by position and name, and lets a
 * Record hold one value per field and write itself as an insert or update. The literal forms put
 * the values into the text; the bound forms fill a parameter list and return a text with ? marks,
 * built once per table name and kept in the field set's shared body. Text and parameters walk the
 * fields in the same order, so a change to MakeInsert or MakeUpdate needs its match in
 * toBoundInsert or toBoundUpdate.
 */
#include "vbxclient/voxbee/db/sql_record.h"

namespace sql {
namespace {

// The text of a key, made under the lock the first time and kept: node-based, so it stays put.
template <typename Map, typename Make>
const std::string& Memo(std::mutex& mutex, Map& texts, std::string_view key, const Make& make) {
  // make runs with the lock held, so it must not come back to Memo with the same mutex.
  std::lock_guard<std::mutex> lock(mutex);
  auto it = texts.find(key);
  if (it == texts.end()) it = texts.emplace(std::string(key), make()).first;
  return it->second;
}

}  // namespace

FieldSet::FieldSet(const Field* definition) {
  if (definition == nullptr) return;
  auto body = std::make_shared<Body>();
  // Only the end marker stops the walk, so a definition must have one.
  for (const Field* f = definition; !f->isEndingField(); ++f) {
    Field copy = *f;
    // The position is also the index of the value in a Record: _ID, a, b get 0, 1, 2.
    copy.index_ = static_cast<int>(body->fields.size());
    body->by_name.emplace(copy.getName(), copy.index_);
    body->fields.push_back(std::move(copy));
  }
  body_ = std::move(body);
}

const Field* FieldSet::getByIndex(int index) const {
  if (index < 0 || index >= count()) return nullptr;
  return &body_->fields[index];
}

const Field* FieldSet::getByName(std::string_view name) const {
  if (!body_) return nullptr;
  auto it = body_->by_name.find(name);
  return it == body_->by_name.end() ? nullptr : &body_->fields[it->second];
}

std::string FieldSet::definitionList() const {
  std::string out;
  if (!body_) return out;
  for (const Field& f : body_->fields) {
    if (!out.empty()) out += ", ";
    out += f.getDefinition();
  }
  return out;
}

std::string FieldSet::nameList() const {
  std::string out;
  if (!body_) return out;
  for (const Field& f : body_->fields) {
    if (!out.empty()) out += ", ";
    out += f.getName();
  }
  return out;
}

// The shapes of Record::toSqlInsert and toSqlUpdate for a record with a value per field.
std::string FieldSet::MakeInsert(std::string_view table) const {
  std::string marks;
  for (int i = 0; i < count(); ++i) marks += i > 0 ? ", ?" : "?";
  return "insert into " + std::string(table) + " (" + nameList() + ") values (" + marks + ")";
}

// Key fields are left out of the set list and matched at the end: _ID, a, b give "update t set
// a=?, b=? where _ID = ?". Without a key field there is no where clause, and the update reaches
// every row.
std::string FieldSet::MakeUpdate(std::string_view table) const {
  std::string sets;
  bool keyed = false;
  for (const Field& f : body_->fields) {
    if (f.isKeyIdField()) {
      keyed = true;
      continue;
    }
    if (!sets.empty()) sets += ", ";
    sets += f.getName() + "=?";
  }
  std::string sql = "update " + std::string(table) + " set " + sets;
  if (keyed) sql += " where _ID = ?";
  return sql;
}

// Reads body_ unchecked, so the set must come from a definition; toBoundInsert turns an empty set
// away first.
const std::string& FieldSet::boundInsertSql(std::string_view table) const {
  return Memo(body_->texts_mutex, body_->insert_texts, table, [&] { return MakeInsert(table); });
}

const std::string& FieldSet::boundUpdateSql(std::string_view table) const {
  return Memo(body_->texts_mutex, body_->update_texts, table, [&] { return MakeUpdate(table); });
}

// Sets are kept by the array's address, so a definition must stay in place and unchanged. The
// reference outlives the lock because map nodes do not move and no set is erased.
const FieldSet& StaticFields(const Field* definition) {
  static std::mutex mutex;
  static std::unordered_map<const Field*, FieldSet> sets;
  std::lock_guard<std::mutex> lock(mutex);
  auto it = sets.find(definition);
  if (it == sets.end()) it = sets.emplace(definition, FieldSet(definition)).first;
  return it->second;
}

Record::Record(const FieldSet* fields) : fields_(fields) {
  // The record keeps only the pointer, so the field set must outlive it.
  if (fields_) values_.resize(fields_->count());
}

Value* Record::getValue(int index) {
  if (index < 0 || index >= count()) return nullptr;
  return &values_[index];
}

const Value* Record::getValue(int index) const {
  if (index < 0 || index >= count()) return nullptr;
  return &values_[index];
}

Value* Record::getValue(std::string_view name) {
  const Field* f = fields_ ? fields_->getByName(name) : nullptr;
  return f ? getValue(f->getIndex()) : nullptr;
}

const Value* Record::getValue(std::string_view name) const {
  const Field* f = fields_ ? fields_->getByName(name) : nullptr;
  return f ? getValue(f->getIndex()) : nullptr;
}

Value* Record::getKeyIdValue() {
  if (!fields_) return nullptr;
  for (int i = 0; i < fields_->count(); ++i) {
    // Goes by the field's use, so an ordinary column flagged as primary key is not found.
    if (fields_->getByIndex(i)->isKeyIdField()) return getValue(i);
  }
  return nullptr;
}

// The setters by name go through here and throw on an unknown name, while getValue answers null
// and the setters by index ignore a position out of range.
const Field& Record::fieldByName(std::string_view name) const {
  const Field* f = fields_ ? fields_->getByName(name) : nullptr;
  if (f == nullptr) {
    throw Exception("Record::fieldByName: field '" + std::string(name) + "' not found");
  }
  return *f;
}

void Record::setNull(int index) {
  if (Value* v = getValue(index)) v->setNull();
}
void Record::setString(int index, std::string_view value) {
  if (Value* v = getValue(index)) v->setString(value);
}
void Record::setInteger(int index, int64_t value) {
  if (Value* v = getValue(index)) v->setInteger(value);
}
void Record::setDouble(int index, double value) {
  if (Value* v = getValue(index)) v->setDouble(value);
}
void Record::setBool(int index, bool value) {
  if (Value* v = getValue(index)) v->setBool(value);
}

void Record::setNull(std::string_view name) { setNull(fieldByName(name).getIndex()); }
void Record::setString(std::string_view name, std::string_view value) {
  setString(fieldByName(name).getIndex(), value);
}
void Record::setInteger(std::string_view name, int64_t value) {
  setInteger(fieldByName(name).getIndex(), value);
}
void Record::setDouble(std::string_view name, double value) {
  setDouble(fieldByName(name).getIndex(), value);
}
void Record::setBool(std::string_view name, bool value) { setBool(fieldByName(name).getIndex(), value); }

std::string Record::toSqlInsert(std::string_view table) const {
  std::string values;
  for (int i = 0; i < count(); ++i) {
    const Field* f = fields_ ? fields_->getByIndex(i) : nullptr;
    if (i > 0) values += ", ";
    values += values_[i].toSql(f ? f->getType() : type_undefined);
  }
  std::string names = fields_ ? fields_->nameList() : "";
  return "insert into " + std::string(table) + " (" + names + ") values (" + values + ")";
}

std::string Record::toSqlUpdate(std::string_view table) const {
  std::string sets;
  const Value* key = nullptr;
  for (int i = 0; i < count(); ++i) {
    const Field* f = fields_ ? fields_->getByIndex(i) : nullptr;
    if (f == nullptr) continue;
    if (f->isKeyIdField()) {
      // The first key field alone makes the where clause; a further one is neither set nor
      // compared.
      if (key == nullptr) key = &values_[i];
      continue;
    }
    if (!sets.empty()) sets += ", ";
    sets += f->getName() + "=" + values_[i].toSql(f->getType());
  }
  std::string sql = "update " + std::string(table) + " set " + sets;
  if (key != nullptr) sql += " where _ID = " + key->toSql(type_int);
  return sql;
}

const std::string* Record::toBoundInsert(std::string_view table, std::vector<Param>& params) const {
  // The text has one mark per field, so another number of values could not be matched to it.
  if (fields_ == nullptr || fields_->count() == 0 || count() != fields_->count()) return nullptr;
  params.resize(count());
  for (int i = 0; i < count(); ++i) {
    // One value without a parameter form ends the attempt; params may then be partly filled and
    // must not be bound.
    if (!values_[i].toParam(fields_->getByIndex(i)->getType(), params[i])) return nullptr;
  }
  return &fields_->boundInsertSql(table);
}

const std::string* Record::toBoundUpdate(std::string_view table, std::vector<Param>& params) const {
  if (fields_ == nullptr || fields_->count() == 0 || count() != fields_->count()) return nullptr;
  params.clear();
  params.reserve(count());
  const Value* key = nullptr;
  for (int i = 0; i < count(); ++i) {
    const Field* f = fields_->getByIndex(i);
    if (f->isKeyIdField()) {
      if (key == nullptr) key = &values_[i];
      continue;
    }
    if (!values_[i].toParam(f->getType(), params.emplace_back())) return nullptr;
  }
  // The key goes last because its mark stands in the where clause: _ID 7, a 1, b 2 bind as 1, 2,
  // 7.
  if (key != nullptr && !key->toParam(type_int, params.emplace_back())) return nullptr;
  return &fields_->boundUpdateSql(table);
}

}  // namespace sql
