#include "embed/api/values.h"

#include <algorithm>
#include <cstring>

namespace embed {

RefPtr<BinaryValue> BinaryValue::Create(const void* data, size_t size) {
  auto v = MakeRef<BinaryValue>();
  const auto* p = static_cast<const uint8_t*>(data);
  if (size) v->bytes_.assign(p, p + size);
  return v;
}

size_t BinaryValue::GetData(void* buffer, size_t buffer_size, size_t data_offset) const {
  if (data_offset >= bytes_.size()) return 0;
  size_t n = std::min(buffer_size, bytes_.size() - data_offset);
  std::memcpy(buffer, bytes_.data() + data_offset, n);
  return n;
}

namespace detail {

ValueType TypeOf(const Entry& e) {
  static constexpr ValueType kTypes[] = {ValueType::kNull,   ValueType::kBool,       ValueType::kInt,
                                         ValueType::kDouble, ValueType::kString,     ValueType::kBinary,
                                         ValueType::kDictionary, ValueType::kList};
  return kTypes[e.index()];
}

Entry DeepCopy(const Entry& e) {
  if (auto* b = std::get_if<RefPtr<BinaryValue>>(&e)) return (*b)->Copy();
  if (auto* d = std::get_if<RefPtr<DictionaryValue>>(&e)) return (*d)->Copy();
  if (auto* l = std::get_if<RefPtr<ListValue>>(&e)) return (*l)->Copy();
  return e;
}

bool EntriesEqual(const Entry& a, const Entry& b) {
  if (a.index() != b.index()) return false;
  if (auto* x = std::get_if<RefPtr<BinaryValue>>(&a)) return (*x)->IsEqual(*std::get<RefPtr<BinaryValue>>(b));
  if (auto* x = std::get_if<RefPtr<DictionaryValue>>(&a))
    return (*x)->IsEqual(*std::get<RefPtr<DictionaryValue>>(b));
  if (auto* x = std::get_if<RefPtr<ListValue>>(&a)) return (*x)->IsEqual(*std::get<RefPtr<ListValue>>(b));
  return a == b;
}

}  // namespace detail

namespace {

template <typename T>
T Get(const detail::Entry* e) {
  if (e)
    if (auto* v = std::get_if<T>(e)) return *v;
  return T{};
}

// A stored value must never be null: a null handle is stored as the null value.
template <typename T>
detail::Entry FromRef(RefPtr<T> v) {
  if (!v) return std::monostate{};
  return v;
}

}  // namespace

bool ListValue::SetSize(size_t size) {
  entries_.resize(size);
  return true;
}
bool ListValue::Clear() {
  entries_.clear();
  return true;
}
bool ListValue::Remove(size_t index) {
  if (index >= entries_.size()) return false;
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
  return true;
}
const detail::Entry* ListValue::At(size_t index) const {
  return index < entries_.size() ? &entries_[index] : nullptr;
}
bool ListValue::Put(size_t index, detail::Entry e) {
  if (index >= entries_.size()) entries_.resize(index + 1);
  entries_[index] = std::move(e);
  return true;
}

ValueType ListValue::GetType(size_t index) const {
  const auto* e = At(index);
  return e ? detail::TypeOf(*e) : ValueType::kInvalid;
}
bool ListValue::GetBool(size_t i) const { return Get<bool>(At(i)); }
int ListValue::GetInt(size_t i) const { return Get<int>(At(i)); }
double ListValue::GetDouble(size_t i) const { return Get<double>(At(i)); }
std::string ListValue::GetString(size_t i) const { return Get<std::string>(At(i)); }
RefPtr<BinaryValue> ListValue::GetBinary(size_t i) const { return Get<RefPtr<BinaryValue>>(At(i)); }
RefPtr<DictionaryValue> ListValue::GetDictionary(size_t i) const { return Get<RefPtr<DictionaryValue>>(At(i)); }
RefPtr<ListValue> ListValue::GetList(size_t i) const { return Get<RefPtr<ListValue>>(At(i)); }

bool ListValue::SetNull(size_t i) { return Put(i, std::monostate{}); }
bool ListValue::SetBool(size_t i, bool v) { return Put(i, v); }
bool ListValue::SetInt(size_t i, int v) { return Put(i, v); }
bool ListValue::SetDouble(size_t i, double v) { return Put(i, v); }
bool ListValue::SetString(size_t i, std::string_view v) { return Put(i, std::string(v)); }
bool ListValue::SetBinary(size_t i, RefPtr<BinaryValue> v) { return Put(i, FromRef(std::move(v))); }
bool ListValue::SetDictionary(size_t i, RefPtr<DictionaryValue> v) { return Put(i, FromRef(std::move(v))); }
bool ListValue::SetList(size_t i, RefPtr<ListValue> v) { return Put(i, FromRef(std::move(v))); }

RefPtr<ListValue> ListValue::Copy() const {
  auto copy = Create();
  copy->entries_.reserve(entries_.size());
  for (const auto& e : entries_) copy->entries_.push_back(detail::DeepCopy(e));
  return copy;
}

bool ListValue::IsEqual(const ListValue& o) const {
  return std::equal(entries_.begin(), entries_.end(), o.entries_.begin(), o.entries_.end(),
                    detail::EntriesEqual);
}

bool DictionaryValue::Clear() {
  entries_.clear();
  return true;
}
bool DictionaryValue::HasKey(std::string_view key) const { return entries_.find(key) != entries_.end(); }
std::vector<std::string> DictionaryValue::GetKeys() const {
  std::vector<std::string> keys;
  keys.reserve(entries_.size());
  for (const auto& [k, v] : entries_) keys.push_back(k);
  return keys;
}
bool DictionaryValue::Remove(std::string_view key) {
  auto it = entries_.find(key);
  if (it == entries_.end()) return false;
  entries_.erase(it);
  return true;
}
const detail::Entry* DictionaryValue::At(std::string_view key) const {
  auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : &it->second;
}

ValueType DictionaryValue::GetType(std::string_view key) const {
  const auto* e = At(key);
  return e ? detail::TypeOf(*e) : ValueType::kInvalid;
}
bool DictionaryValue::GetBool(std::string_view k) const { return Get<bool>(At(k)); }
int DictionaryValue::GetInt(std::string_view k) const { return Get<int>(At(k)); }
double DictionaryValue::GetDouble(std::string_view k) const { return Get<double>(At(k)); }
std::string DictionaryValue::GetString(std::string_view k) const { return Get<std::string>(At(k)); }
RefPtr<BinaryValue> DictionaryValue::GetBinary(std::string_view k) const { return Get<RefPtr<BinaryValue>>(At(k)); }
RefPtr<DictionaryValue> DictionaryValue::GetDictionary(std::string_view k) const {
  return Get<RefPtr<DictionaryValue>>(At(k));
}
RefPtr<ListValue> DictionaryValue::GetList(std::string_view k) const { return Get<RefPtr<ListValue>>(At(k)); }

bool DictionaryValue::SetNull(std::string_view k) { return entries_.insert_or_assign(std::string(k), std::monostate{}), true; }
bool DictionaryValue::SetBool(std::string_view k, bool v) { return entries_.insert_or_assign(std::string(k), v), true; }
bool DictionaryValue::SetInt(std::string_view k, int v) { return entries_.insert_or_assign(std::string(k), v), true; }
bool DictionaryValue::SetDouble(std::string_view k, double v) {
  return entries_.insert_or_assign(std::string(k), v), true;
}
bool DictionaryValue::SetString(std::string_view k, std::string_view v) {
  return entries_.insert_or_assign(std::string(k), std::string(v)), true;
}
bool DictionaryValue::SetBinary(std::string_view k, RefPtr<BinaryValue> v) {
  return entries_.insert_or_assign(std::string(k), FromRef(std::move(v))), true;
}
bool DictionaryValue::SetDictionary(std::string_view k, RefPtr<DictionaryValue> v) {
  return entries_.insert_or_assign(std::string(k), FromRef(std::move(v))), true;
}
bool DictionaryValue::SetList(std::string_view k, RefPtr<ListValue> v) {
  return entries_.insert_or_assign(std::string(k), FromRef(std::move(v))), true;
}

RefPtr<DictionaryValue> DictionaryValue::Copy() const {
  auto copy = Create();
  for (const auto& [k, v] : entries_) copy->entries_.emplace(k, detail::DeepCopy(v));
  return copy;
}

bool DictionaryValue::IsEqual(const DictionaryValue& o) const {
  return std::equal(entries_.begin(), entries_.end(), o.entries_.begin(), o.entries_.end(),
                    [](const auto& a, const auto& b) {
                      return a.first == b.first && detail::EntriesEqual(a.second, b.second);
                    });
}

}  // namespace embed
