#include "vbxclient/voxbee/util/string_util.h"

#include <locale.h>

#include <charconv>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <ctime>
#include <locale>
#include <sstream>

#include "platform/codepage/codepage.h"

namespace {

locale_t CLocale() {
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
  return c_locale;
}

// Runs printf-family formatting in the C locale on this thread.
class ScopedCLocale {
 public:
  ScopedCLocale() {
    const locale_t c_locale = CLocale();
    old_ = c_locale ? uselocale(c_locale) : locale_t{};
  }
  ~ScopedCLocale() {
    if (old_) uselocale(old_);
  }
  ScopedCLocale(const ScopedCLocale&) = delete;
  ScopedCLocale& operator=(const ScopedCLocale&) = delete;

 private:
  locale_t old_;
};

template <typename Char>
bool IsSpace(Char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

template <typename Char>
std::vector<std::basic_string<Char>> Split(std::basic_string_view<Char> text,
                                           std::basic_string_view<Char> separator,
                                           bool keep_empty) {
  std::vector<std::basic_string<Char>> pieces;
  if (separator.empty()) {
    pieces.emplace_back(text);
    return pieces;
  }
  std::size_t start = 0;
  for (;;) {
    std::size_t at = text.find(separator, start);
    std::basic_string_view<Char> piece =
        text.substr(start, at == text.npos ? text.npos : at - start);
    if (keep_empty || !piece.empty()) pieces.emplace_back(piece);
    if (at == text.npos) break;
    start = at + separator.size();
  }
  return pieces;
}

template <typename Char>
std::basic_string<Char>& TrimLeftOf(std::basic_string<Char>& text) {
  std::size_t n = 0;
  while (n < text.size() && IsSpace(text[n])) ++n;
  text.erase(0, n);
  return text;
}

template <typename Char>
std::basic_string<Char>& TrimRightOf(std::basic_string<Char>& text) {
  std::size_t n = text.size();
  while (n > 0 && IsSpace(text[n - 1])) --n;
  text.erase(n);
  return text;
}

template <typename Char>
std::basic_string<Char> UpperAscii(std::basic_string_view<Char> text) {
  std::basic_string<Char> out(text);
  for (Char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<Char>(c - 'a' + 'A');
  }
  return out;
}

template <typename Char>
std::basic_string_view<Char> UpToNul(std::basic_string_view<Char> text) {
  return text.substr(0, text.find(Char(0)));
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int AtoiOf(std::string_view text) { return std::atoi(std::string(text).c_str()); }

std::string Padded(int value) {
  return value < 10 ? "0" + std::to_string(value) : std::to_string(value);
}

// Minutes and seconds (plus hours when `parts` is 3) with an optional ".fff" on the seconds.
double ParseColonSeconds(std::string_view text, std::size_t parts) {
  std::vector<std::string> fields = SplitString(text, ":", false);
  if (fields.size() != parts) return -1;
  double total = 0;
  for (std::size_t i = 0; i + 1 < parts; ++i) total = total * 60 + AtoiOf(fields[i]);
  total *= 60;
  const std::string& last = fields.back();
  int seconds = AtoiOf(last);
  int millis = 0;
  if (last.find('.') != std::string::npos) {
    std::vector<std::string> frac = SplitString(last, ".", false);
    if (frac.size() == 2) {
      seconds = AtoiOf(frac[0]);
      const int weights[] = {100, 10, 1};
      for (std::size_t i = 0; i < 3 && i < frac[1].size(); ++i) {
        char c = frac[1][i];
        millis += (c >= '0' && c <= '9' ? c - '0' : 0) * weights[i];
      }
    }
  }
  return total + seconds + millis * 0.001;
}

}  // namespace

std::vector<std::string> SplitString(std::string_view text, std::string_view separator,
                                     bool keep_empty) {
  return Split(text, separator, keep_empty);
}

std::vector<std::wstring> SplitString(std::wstring_view text, std::wstring_view separator,
                                      bool keep_empty) {
  return Split(text, separator, keep_empty);
}

std::string& TrimLeft(std::string& text) { return TrimLeftOf(text); }
std::string& TrimRight(std::string& text) { return TrimRightOf(text); }
std::string& Trim(std::string& text) { return TrimLeftOf(TrimRightOf(text)); }
std::wstring& TrimLeft(std::wstring& text) { return TrimLeftOf(text); }
std::wstring& TrimRight(std::wstring& text) { return TrimRightOf(text); }
std::wstring& Trim(std::wstring& text) { return TrimLeftOf(TrimRightOf(text)); }
std::string Trim(const std::string& text) {
  std::string copy = text;
  return TrimLeftOf(TrimRightOf(copy));
}
std::wstring Trim(const std::wstring& text) {
  std::wstring copy = text;
  return TrimLeftOf(TrimRightOf(copy));
}

std::string ReplaceString(std::string_view text, std::string_view from, std::string_view to,
                          bool all) {
  if (from.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  for (;;) {
    std::size_t at = text.find(from, start);
    if (at == text.npos) break;
    out.append(text.substr(start, at - start));
    out.append(to);
    start = at + from.size();
    if (!all) break;
  }
  out.append(text.substr(start));
  return out;
}

std::string ToUpperAscii(std::string_view text) { return UpperAscii(text); }
std::wstring ToUpperAscii(std::wstring_view text) { return UpperAscii(text); }

std::string GetFileNameFromPath(std::string_view path) {
  std::size_t at = path.find_last_of("\\/");
  return std::string(at == path.npos ? path : path.substr(at + 1));
}

std::wstring AnsiToUnicode(std::string_view ansi) {
  return codepage::AnsiToWide(UpToNul(ansi));
}

std::string UnicodeToAnsi(std::wstring_view wide) {
  return codepage::WideToAnsi(UpToNul(wide));
}

std::string UnicodeToAnsi(const wchar_t* wide) {
  return wide == nullptr ? std::string() : codepage::WideToAnsi(wide);
}

std::string AnsiToUtf8(std::string_view ansi) { return codepage::AnsiToUtf8(UpToNul(ansi)); }

std::string UnescapeUnicodeText(std::string_view text) {
  text = UpToNul(text);
  std::wstring units;
  units.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c != '\\') {
      units.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
      ++i;
      continue;
    }
    if (i + 1 >= text.size()) break;  // a trailing backslash is dropped
    if (text[i + 1] == 'u') {
      std::string_view digits = text.substr(i + 2, 4);
      unsigned value = 0;
      for (char d : digits) {
        int v = HexValue(d);
        if (v < 0) break;
        value = value * 16 + static_cast<unsigned>(v);
      }
      if (value == 0) break;  // a NUL unit ends the text
      units.push_back(static_cast<wchar_t>(value));
      i += 2 + digits.size();
      continue;
    }
    // The escaped byte and the byte behind it are kept as they stand.
    for (std::size_t k = i + 1; k < i + 3 && k < text.size(); ++k) {
      units.push_back(static_cast<wchar_t>(static_cast<unsigned char>(text[k])));
    }
    i += 3;
  }
  // Units are UTF-16: pair surrogates into the characters they stand for.
  std::u16string utf16(units.begin(), units.end());
  return codepage::WideToAnsi(codepage::Utf16ToWide(utf16));
}

std::string RemoveDoubleByteChars(std::string_view text) {
  std::string out(UpToNul(text));
  std::size_t i = 0;
  while (i + 1 < out.size()) {
    auto lead = static_cast<unsigned char>(out[i]);
    auto trail = static_cast<unsigned char>(out[i + 1]);
    // A byte from 0xA1 to 0xFE leads a double-byte character in the ANSI code page.
    if (lead >= 0xA1 && lead <= 0xFE && trail >= 0xA1) {
      out.erase(i, 2);
    } else {
      ++i;
    }
  }
  return out;
}

bool HasDoubleByteChars(std::string_view text) {
  text = UpToNul(text);
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if ((text[i] & 0x80) && (text[i + 1] & 0x80)) return true;
  }
  return false;
}

std::string FormatString(const char* format, ...) {
  if (format == nullptr) return std::string();
  ScopedCLocale c_locale;
  char small[512];
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  std::string out;
  if (n >= 0 && static_cast<std::size_t>(n) < sizeof small) {
    out.assign(small, static_cast<std::size_t>(n));
  } else if (n >= 0) {
    out.resize(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), format, again);
    out.resize(static_cast<std::size_t>(n));
  }
  va_end(again);
  return out;
}

std::string UInt64ToString(std::uint64_t value) { return std::to_string(value); }

std::int64_t ParseInt64(std::string_view text) {
  ScopedCLocale c_locale;
  return std::strtoll(std::string(UpToNul(text)).c_str(), nullptr, 10);
}

double ParseDouble(std::string_view text, std::size_t* end) {
  const std::string copy(UpToNul(text));
  char* stop = nullptr;
  const locale_t c_locale = CLocale();
  double value = 0;
  if (c_locale) {
    value = strtod_l(copy.c_str(), &stop, c_locale);
  } else {
    ScopedCLocale scoped;
    value = std::strtod(copy.c_str(), &stop);
  }
  if (end != nullptr) *end = static_cast<std::size_t>(stop - copy.c_str());
  return value;
}

bool ParseFiniteDouble(std::string_view text, double& value) {
  std::size_t end = 0;
  const double read = ParseDouble(text, &end);
  if (end == 0 || !std::isfinite(read)) return false;
  value = read;
  return true;
}

std::int64_t TruncateToInt64(double value) {
  if (std::isnan(value)) return 0;
  // 2^63 is exact as a double; every double below it truncates into range.
  constexpr double kLimit = 9223372036854775808.0;
  if (value >= kLimit) return INT64_MAX;
  if (value <= -kLimit) return INT64_MIN;
  return static_cast<std::int64_t>(value);
}

double RoundToPrecision(double value, int decimals) {
  if (decimals < 0) decimals = 0;
  if (decimals > 340) decimals = 340;
  char buf[700];
  auto printed = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  if (printed.ec != std::errc()) return value;
  double back = value;
  std::from_chars(buf, printed.ptr, back);
  return back;
}

bool ParseTimestamp14(std::string_view text, std::int64_t& out) {
  if (text.size() != 14) return false;
  tm t{};
  t.tm_year = AtoiOf(text.substr(0, 4)) - 1900;
  t.tm_mon = AtoiOf(text.substr(4, 2)) - 1;
  t.tm_mday = AtoiOf(text.substr(6, 2));
  t.tm_hour = AtoiOf(text.substr(8, 2));
  t.tm_min = AtoiOf(text.substr(10, 2));
  t.tm_sec = AtoiOf(text.substr(12, 2));
  t.tm_isdst = 0;
  out = static_cast<std::int64_t>(std::mktime(&t));
  return true;
}

std::string FormatTimestamp14Short(std::string_view stamp) {
  if (stamp.size() != 14) return std::string(stamp);
  std::string out;
  out.reserve(16);
  out.append(stamp.substr(0, 4)).append("-").append(stamp.substr(4, 2)).append("-");
  out.append(stamp.substr(6, 2)).append(" ").append(stamp.substr(8, 2)).append(":");
  out.append(stamp.substr(10, 2));
  return out;
}

std::string FormatTimestamp14(int year, int month, int day, int hour, int minute, int second) {
  return std::to_string(year) + Padded(month) + Padded(day) + Padded(hour) + Padded(minute) +
         Padded(second);
}

std::string FormatDate8(int year, int month, int day) {
  return std::to_string(year) + Padded(month) + Padded(day);
}

std::string FormatMsAsDate(std::string_view ms_text) {
  time_t seconds = static_cast<time_t>(ParseInt64(ms_text) / 1000);
  tm local{};
  if (localtime_r(&seconds, &local) == nullptr) return std::string();
  return std::to_string(local.tm_year + 1900) + "." + Padded(local.tm_mon + 1) + "." +
         std::to_string(local.tm_mday);
}

int ParseHmsToSeconds(std::string_view text) {
  std::vector<std::string> fields = SplitString(text, ":", false);
  if (fields.size() != 3) return -1;
  std::int64_t total = 0;
  for (const std::string& field : fields) {
    const std::int64_t part = ParseInt64(field);
    if (part < INT_MIN || part > INT_MAX) return -1;
    total = total * 60 + part;  // at most 3600 times an int: no overflow in 64 bits
  }
  if (total < INT_MIN || total > INT_MAX) return -1;
  return static_cast<int>(total);
}

double ParseMinSecToSeconds(std::string_view text) { return ParseColonSeconds(text, 2); }

double ParseHmsFracToSeconds(std::string_view text) { return ParseColonSeconds(text, 3); }

bool IsToday(std::int64_t time) {
  time_t then_time = static_cast<time_t>(time);
  time_t now_time = std::time(nullptr);
  tm then{}, now{};
  if (localtime_r(&then_time, &then) == nullptr || localtime_r(&now_time, &now) == nullptr) {
    return false;
  }
  return then.tm_year == now.tm_year && then.tm_mon == now.tm_mon && then.tm_mday == now.tm_mday;
}

std::string OneDecimal(double value) {
  // The product with 10 is exact when fma finds no remainder; then a fraction of one half is a
  // true tie, which printf would round to even.
  const double tenfold = value * 10;
  if (std::isfinite(tenfold) && std::fma(value, 10, -tenfold) == 0 &&
      std::fabs(tenfold - std::trunc(tenfold)) == 0.5) {
    value = (std::trunc(tenfold) + (tenfold < 0 ? -1 : 1)) / 10;
  }
  // As "%.1f" writes it (the exact value rounded, "inf", "nan"), without the printf machinery.
  char text[400];
  const std::to_chars_result written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1);
  return std::string(text, written.ptr);
}

std::string StreamNumber(double value) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << value;
  return out.str();
}
