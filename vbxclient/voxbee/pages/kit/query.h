// What a page reads from its query: the parameters as they stand in the URL (never decoded unless
// a reader says so), as texts, numbers, flags and the few coded forms the pages take.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace kit {

// atoi's reading: blanks, an optional sign, then the leading decimal digits; 0 without digits.
// The value saturates at the type's range instead of overflowing.
int LeadingInt(std::string_view text);
int64_t LeadingInt64(std::string_view text);

// Percent escapes turned into their bytes, nothing else changed ("+" stays); a broken escape
// stays as written. No code-page conversion.
std::string PercentDecodeBytes(std::string_view text);

class Query {
 public:
  explicit Query(std::string_view query);

  // The value; "" when absent.
  const std::string& Text(std::string_view name) const;
  bool Empty(std::string_view name) const { return Text(name).empty(); }
  int Int(std::string_view name) const { return LeadingInt(Text(name)); }
  int64_t Int64(std::string_view name) const { return LeadingInt64(Text(name)); }
  // True only when the value is exactly `text`.
  bool Is(std::string_view name, std::string_view text) const { return Text(name) == text; }
  // Base64-decoded, up to the first zero byte.
  std::string Base64(std::string_view name) const;
  // UrlDecode of the value.
  std::string UrlDecoded(std::string_view name) const;
  // DesDecryptFromHex of the value.
  std::string DesDecoded(std::string_view name) const;
  // The value percent-decoded twice, byte for byte.
  std::string DecodedTwice(std::string_view name) const;

  const std::map<std::string, std::string>& params() const { return params_; }

 private:
  std::map<std::string, std::string> params_;
};

// The decoded text of a Base64 value up to its first zero byte; decoding stops at the first
// character outside the alphabet.
std::string DecodeBase64Text(const std::string& text);

}  // namespace kit
