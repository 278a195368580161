#include "vbxclient/voxbee/db/sql_value.h"

#include <charconv>
#include <clocale>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <locale.h>

#include "vbxclient/voxbee/db/sql_field.h"

namespace sql {
namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// An optional sign, digits, and optionally a point followed by digits.
bool IsPlainNumber(const std::string& s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t digits = i;
  while (i < s.size() && IsDigit(s[i])) ++i;
  if (i == digits) return false;
  if (i == s.size()) return true;
  if (s[i] != '.') return false;
  size_t frac = ++i;
  while (i < s.size() && IsDigit(s[i])) ++i;
  return i > frac && i == s.size();
}

locale_t CLocale() {
  static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

std::string Quoted(const std::string& text) { return "'" + escapeQuotes(text) + "'"; }

}  // namespace

std::string intToStr(int64_t value) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, res.ptr);
}

std::string escapeQuotes(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  for (char c : text) {
    out.push_back(c);
    if (c == '\'') out.push_back('\'');
  }
  return out;
}

void trimLeft(std::string& text) {
  size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  text.erase(0, i);
}

void trimRight(std::string& text) {
  size_t n = text.size();
  while (n > 0 && IsSpace(text[n - 1])) --n;
  text.resize(n);
}

void trim(std::string& text) {
  trimLeft(text);
  trimRight(text);
}

std::string Time::format(const char* fmt) const {
  time_t t = static_cast<time_t>(seconds_);
  struct tm local;
  if (localtime_r(&t, &local) == nullptr) return "";
  char buf[128];
  // strftime_l keeps weekday and month names in the C locale whatever the process locale is.
  size_t n = strftime_l(buf, sizeof buf, fmt, &local, CLocale());
  return std::string(buf, n);
}

std::string Time::asString() const { return format("%d-%m-%Y %H:%M, %a"); }

void Value::setValue(const char* text, int type) {
  type_ = type;
  if (text == nullptr) {
    setNull();
  } else {
    text_ = text;
    is_null_ = false;
  }
}

void Value::setNull() {
  text_.clear();
  is_null_ = true;
}

void Value::setString(std::string_view text) {
  text_.assign(text);
  is_null_ = false;
}

void Value::setInteger(int64_t value) { setString(intToStr(value)); }

void Value::setDouble(double value) {
  // Fixed notation needs at most ~330 characters for any finite double.
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 8);
  if (res.ec != std::errc()) {
    setString("");
    return;
  }
  setString(std::string_view(buf, res.ptr - buf));
}

void Value::setBool(bool value) { setString(value ? "1" : "0"); }

std::string Value::asString() const {
  if (type_ == type_time) return Time(asInteger()).asString();
  return text_;
}

int64_t Value::asInteger() const {
  if (is_null_) return 0;
  size_t i = 0;
  while (i < text_.size() && IsSpace(text_[i])) ++i;
  bool negative = false;
  if (i < text_.size() && (text_[i] == '+' || text_[i] == '-')) negative = text_[i++] == '-';
  // Accumulate as a negative number so that INT64_MIN fits; saturate on overflow.
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  int64_t acc = 0;
  bool overflow = false;
  for (; i < text_.size() && IsDigit(text_[i]); ++i) {
    int d = text_[i] - '0';
    if (acc < (kMin + d) / 10) overflow = true;
    if (!overflow) acc = acc * 10 - d;
  }
  if (overflow) return negative ? kMin : std::numeric_limits<int64_t>::max();
  if (negative) return acc;
  return acc == kMin ? std::numeric_limits<int64_t>::max() : -acc;
}

double Value::asDouble() const {
  if (is_null_) return 0.0;
  return strtod_l(text_.c_str(), nullptr, CLocale());
}

std::string Value::toSql(int column_type) const {
  if (is_null_) return "null";
  if (column_type == type_text) return Quoted(asString());
  if (type_ == type_time) return intToStr(asInteger());
  if (IsPlainNumber(text_)) return text_;
  return Quoted(text_);
}

bool Value::toParam(int column_type, Param& out) const {
  if (is_null_) {
    out = std::monostate();
  } else if (column_type == type_text) {
    if (type_ == type_time) return false;
    out = std::string_view(text_);
  } else if (type_ == type_time) {
    out = asInteger();
  } else if (!IsPlainNumber(text_)) {
    out = std::string_view(text_);
  } else {
    // An integer literal that fits is bound as that integer; any other number keeps its text.
    const char* begin = text_.data() + (text_[0] == '+' ? 1 : 0);
    const char* end = text_.data() + text_.size();
    int64_t n = 0;
    auto res = std::from_chars(begin, end, n);
    if (res.ec == std::errc() && res.ptr == end) {
      out = n;
    } else if (column_type == type_undefined) {
      return false;
    } else {
      out = std::string_view(text_);
    }
  }
  return true;
}

}  // namespace sql
