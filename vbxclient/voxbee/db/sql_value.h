// Cells of the SQL wrapper and the free helpers that build statement texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace sql {

// The wrapper's one exception type, thrown and caught by value close to the statement.
class Exception {
 public:
  explicit Exception(std::string msg) : msg_(std::move(msg)) {}
  const std::string& msg() const { return msg_; }

 private:
  std::string msg_;
};

// A parameter bound to a statement: null, an integer or a text that the caller keeps alive while it runs.
using Param = std::variant<std::monostate, int64_t, std::string_view>;

// Decimal text of a number, "-" before a negative one.
std::string intToStr(int64_t value);
// A copy with every single quote doubled: the only way a text enters a statement.
std::string escapeQuotes(std::string_view text);
// Remove leading, trailing or both kinds of ASCII white space in place; bytes >= 0x80 are never white space.
void trimLeft(std::string& text);
void trimRight(std::string& text);
void trim(std::string& text);

// Seconds since 1970-01-01 00:00 UTC.
class Time {
 public:
  explicit Time(int64_t seconds) : seconds_(seconds) {}
  int64_t seconds() const { return seconds_; }
  // strftime of the local time; "" when it cannot be converted or exceeds 127 characters.
  std::string format(const char* fmt) const;
  // "%d-%m-%Y %H:%M, %a".
  std::string asString() const;

 private:
  int64_t seconds_;
};

// One cell: its text as SQLite gave it or as it was set, a null mark and the type of its column.
class Value {
 public:
  Value() = default;

  // Set from a result row: type := the column's type, null when text is null.
  void setValue(const char* text, int type);
  void setNull();
  void setString(std::string_view text);
  void setInteger(int64_t value);
  // Fixed point with exactly eight decimals ("%0.8f" in the C locale).
  void setDouble(double value);
  void setBool(bool value);

  bool isNull() const { return is_null_; }
  int getType() const { return type_; }
  // The text; for a time column the formatted time.
  std::string asString() const;
  // Leading decimal integer of the text (saturated), 0 when null or none.
  int64_t asInteger() const;
  // Leading decimal number of the text in the C locale, 0.0 when null or none.
  double asDouble() const;
  // True only for the text "1".
  bool asBool() const { return !is_null_ && text_ == "1"; }
  // The value as an SQL literal for a column of the given type.
  std::string toSql(int column_type) const;
  // The same value as a bound parameter, for a column whose affinity is that of its type: a number
  // that toSql writes bare is bound as its integer or else as its text, which the column converts as
  // SQLite reads the literal. False where no parameter gives the same (a decimal number for an
  // untyped column, a time for a text column). The parameter refers to this value's text.
  bool toParam(int column_type, Param& out) const;

  const std::string& text() const { return text_; }

 private:
  std::string text_;
  bool is_null_ = true;
  int type_ = 0;
};

}  // namespace sql
