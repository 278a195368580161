// Typed values that travel in process messages: lists and dictionaries of null, bool,
// int, double, string, binary, list and dictionary entries. Strings are UTF-8.
// A getter asked for another type than the entry holds gives 0, false, "" or null.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "embed/api/ref_counted.h"

namespace embed {

enum class ValueType { kInvalid, kNull, kBool, kInt, kDouble, kString, kBinary, kDictionary, kList };

class BinaryValue : public RefCounted {
 public:
  static RefPtr<BinaryValue> Create(const void* data, size_t size);
  size_t GetSize() const { return bytes_.size(); }
  const uint8_t* GetData() const { return bytes_.data(); }
  // Copies up to buffer_size bytes starting at data_offset; returns the count copied.
  size_t GetData(void* buffer, size_t buffer_size, size_t data_offset) const;
  RefPtr<BinaryValue> Copy() const { return Create(bytes_.data(), bytes_.size()); }
  bool IsEqual(const BinaryValue& o) const { return bytes_ == o.bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

class ListValue;
class DictionaryValue;

namespace detail {
// One stored entry; monostate is the null value.
using Entry = std::variant<std::monostate, bool, int, double, std::string, RefPtr<BinaryValue>,
                           RefPtr<DictionaryValue>, RefPtr<ListValue>>;
ValueType TypeOf(const Entry& e);
Entry DeepCopy(const Entry& e);
bool EntriesEqual(const Entry& a, const Entry& b);
}  // namespace detail

class ListValue : public RefCounted {
 public:
  static RefPtr<ListValue> Create() { return MakeRef<ListValue>(); }

  size_t GetSize() const { return entries_.size(); }
  // Resizes the list; new entries are null.
  bool SetSize(size_t size);
  bool Clear();
  bool Remove(size_t index);

  ValueType GetType(size_t index) const;
  bool GetBool(size_t index) const;
  int GetInt(size_t index) const;
  double GetDouble(size_t index) const;
  std::string GetString(size_t index) const;
  RefPtr<BinaryValue> GetBinary(size_t index) const;
  RefPtr<DictionaryValue> GetDictionary(size_t index) const;
  RefPtr<ListValue> GetList(size_t index) const;

  // Setting past the end grows the list with null entries. The list keeps a reference to
  // binary, dictionary and list values it is given.
  bool SetNull(size_t index);
  bool SetBool(size_t index, bool value);
  bool SetInt(size_t index, int value);
  bool SetDouble(size_t index, double value);
  bool SetString(size_t index, std::string_view value);
  bool SetBinary(size_t index, RefPtr<BinaryValue> value);
  bool SetDictionary(size_t index, RefPtr<DictionaryValue> value);
  bool SetList(size_t index, RefPtr<ListValue> value);

  RefPtr<ListValue> Copy() const;
  bool IsEqual(const ListValue& o) const;

  const std::vector<detail::Entry>& entries() const { return entries_; }
  std::vector<detail::Entry>& mutable_entries() { return entries_; }

 private:
  bool Put(size_t index, detail::Entry e);
  const detail::Entry* At(size_t index) const;
  std::vector<detail::Entry> entries_;
};

class DictionaryValue : public RefCounted {
 public:
  static RefPtr<DictionaryValue> Create() { return MakeRef<DictionaryValue>(); }

  size_t GetSize() const { return entries_.size(); }
  bool Clear();
  bool HasKey(std::string_view key) const;
  std::vector<std::string> GetKeys() const;
  bool Remove(std::string_view key);

  ValueType GetType(std::string_view key) const;
  bool GetBool(std::string_view key) const;
  int GetInt(std::string_view key) const;
  double GetDouble(std::string_view key) const;
  std::string GetString(std::string_view key) const;
  RefPtr<BinaryValue> GetBinary(std::string_view key) const;
  RefPtr<DictionaryValue> GetDictionary(std::string_view key) const;
  RefPtr<ListValue> GetList(std::string_view key) const;

  bool SetNull(std::string_view key);
  bool SetBool(std::string_view key, bool value);
  bool SetInt(std::string_view key, int value);
  bool SetDouble(std::string_view key, double value);
  bool SetString(std::string_view key, std::string_view value);
  bool SetBinary(std::string_view key, RefPtr<BinaryValue> value);
  bool SetDictionary(std::string_view key, RefPtr<DictionaryValue> value);
  bool SetList(std::string_view key, RefPtr<ListValue> value);

  RefPtr<DictionaryValue> Copy() const;
  bool IsEqual(const DictionaryValue& o) const;

  const std::map<std::string, detail::Entry, std::less<>>& entries() const { return entries_; }
  std::map<std::string, detail::Entry, std::less<>>& mutable_entries() { return entries_; }

 private:
  const detail::Entry* At(std::string_view key) const;
  std::map<std::string, detail::Entry, std::less<>> entries_;
};

}  // namespace embed
