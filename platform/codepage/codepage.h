// Conversions between the system ANSI code page (GBK), wide text, UTF-8 and UTF-16.
// Every function is thread-safe and never throws; a byte sequence that the source
// code page cannot decode becomes U+FFFD, a character the target lacks becomes '?'.
#pragma once

#include <string>
#include <string_view>

namespace codepage {

// The code page of narrow text on the target systems.
inline constexpr const char kAnsiCodePage[] = "CP936";

std::wstring AnsiToWide(std::string_view ansi);
std::string WideToAnsi(std::wstring_view wide);

std::wstring Utf8ToWide(std::string_view utf8);
std::string WideToUtf8(std::wstring_view wide);

std::string AnsiToUtf8(std::string_view ansi);
std::string Utf8ToAnsi(std::string_view utf8);

std::u16string WideToUtf16(std::wstring_view wide);
std::wstring Utf16ToWide(std::u16string_view utf16);

}  // namespace codepage
