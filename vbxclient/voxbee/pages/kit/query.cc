/*
 * Parses a query string into a map once and decodes a value only when a reader asks for it. Each
 * reader goes through Text, so an absent parameter behaves like an empty one: 0 as a number, never
 * an error. Numbers go through one saturating parser shared by both widths.
 */
#include "vbxclient/voxbee/pages/kit/query.h"

#include <limits>
#include <vector>

#include "vbxclient/voxbee/pages/page_handler.h"
#include "vbxclient/voxbee/util/crypto_util.h"
#include "vbxclient/voxbee/util/escape_util.h"

namespace kit {

namespace {

template <class T>
T Leading(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Accumulated as a negative number: its range is one larger.
  constexpr T kMin = std::numeric_limits<T>::min();
  T value = 0;
  bool saturated = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const int digit = text[i] - '0';
    if (saturated) continue;
    // Tests before multiplying, so the signed value cannot overflow. For int, with -214748364 so
    // far, the digit 8 gives the bound -214748364 and is accepted, reaching the minimum; the digit
    // 9 gives -214748363 and saturates.
    if (value < (kMin + digit) / 10) {
      saturated = true;
      value = kMin;
      continue;
    }
    value = T(value * 10 - digit);
  }
  if (negative) return value;
  // The minimum has no positive counterpart, so "2147483648" becomes 2147483647 instead of being
  // negated.
  return value == kMin ? std::numeric_limits<T>::max() : T(-value);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

int LeadingInt(std::string_view text) { return Leading<int>(text); }
int64_t LeadingInt64(std::string_view text) { return Leading<int64_t>(text); }

std::string PercentDecodeBytes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    int high = 0, low = 0;
    // Both digits must exist and be hexadecimal; otherwise only the '%' is copied and the scan
    // goes on with the next character.
    if (text[i] == '%' && i + 2 < text.size() && (high = HexDigit(text[i + 1])) >= 0 &&
        (low = HexDigit(text[i + 2])) >= 0) {
      out.push_back(char(high * 16 + low));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::string DecodeBase64Text(const std::string& text) {
  std::vector<unsigned char> buffer(size_t(Base64DecodeLen(text.c_str())), 0);
  Base64Decode(buffer.data(), text.c_str());
  return std::string(reinterpret_cast<const char*>(buffer.data()));
}

Query::Query(std::string_view query) : params_(PageHandler::ParseQueryString(query)) {}

const std::string& Query::Text(std::string_view name) const {
  // Static, so the reference returned for an absent name stays valid after the call.
  static const std::string kEmpty;
  auto it = params_.find(std::string(name));
  return it == params_.end() ? kEmpty : it->second;
}

std::string Query::Base64(std::string_view name) const { return DecodeBase64Text(Text(name)); }
std::string Query::UrlDecoded(std::string_view name) const { return UrlDecode(Text(name)); }
std::string Query::DesDecoded(std::string_view name) const { return DesDecryptFromHex(Text(name)); }
std::string Query::DecodedTwice(std::string_view name) const {
  // For example "%2541" becomes "%41", then "A".
  return PercentDecodeBytes(PercentDecodeBytes(Text(name)));
}

}  // namespace kit
