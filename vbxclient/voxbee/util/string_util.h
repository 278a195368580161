// Text and time helpers used across the client. Narrow texts are bytes in the system ANSI
// code page (GBK); positions and lengths count bytes. Wide texts are std::wstring. No
// function keeps state between calls or throws; all may be called from any thread. Numbers
// are read and written in the C locale whatever the process locale is.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Splitting, trimming, replacing.

// The pieces between occurrences of the whole separator, in order; empty pieces only when
// keep_empty. An empty separator gives the whole text as the one piece.
std::vector<std::string> SplitString(std::string_view text, std::string_view separator,
                                     bool keep_empty);
std::vector<std::wstring> SplitString(std::wstring_view text, std::wstring_view separator,
                                      bool keep_empty);

// Remove blank, tab, LF, VT, FF and CR at the start, the end or both: in place, or from a
// copy of a constant or temporary text.
std::string& TrimLeft(std::string& text);
std::string& TrimRight(std::string& text);
std::string& Trim(std::string& text);
std::wstring& TrimLeft(std::wstring& text);
std::wstring& TrimRight(std::wstring& text);
std::wstring& Trim(std::wstring& text);
std::string Trim(const std::string& text);
std::wstring Trim(const std::wstring& text);

// A copy with the first (or every) occurrence of from replaced by to; the search goes on
// behind each inserted text. An empty from changes nothing.
std::string ReplaceString(std::string_view text, std::string_view from, std::string_view to,
                          bool all);

// A copy with a-z turned into A-Z; every other byte or character unchanged.
std::string ToUpperAscii(std::string_view text);
std::wstring ToUpperAscii(std::wstring_view text);

// The part behind the last "\" or "/"; the whole path when it holds neither.
std::string GetFileNameFromPath(std::string_view path);

// Code pages. Every input ends at its first NUL.

// ANSI code page to wide text.
std::wstring AnsiToUnicode(std::string_view ansi);
// Wide text to the ANSI code page; characters it lacks become "?".
std::string UnicodeToAnsi(std::wstring_view wide);
std::string UnicodeToAnsi(const wchar_t* wide);
// ANSI code page to UTF-8.
std::string AnsiToUtf8(std::string_view ansi);

// Decodes the "\uXXXX" escapes of a reply text into the ANSI code page; a backslash before
// another byte is dropped (that byte and the next are kept as they are).
std::string UnescapeUnicodeText(std::string_view text);
// A copy without the double-byte characters whose two bytes are both 0xA1 or above.
std::string RemoveDoubleByteChars(std::string_view text);
// True when two bytes in a row both have their top bit set.
bool HasDoubleByteChars(std::string_view text);

// Formatting and numbers.

// printf-style formatting, whatever the length of the result.
std::string FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string UInt64ToString(std::uint64_t value);
// Leading white space and a sign allowed, stops at the first non-digit, 0 without digits.
std::int64_t ParseInt64(std::string_view text);
// strtod's reading in the C locale: leading white space, a sign, then the longest number
// ("2.5", "1e3", "inf", "nan", hexadecimal); 0 without one. `end`, when given, gets the count
// of bytes read (0 without a number).
double ParseDouble(std::string_view text, std::size_t* end = nullptr);
// The leading number of a text when it is finite: ParseDouble's reading, false for no number,
// "inf" or "nan" (and for a number beyond the double range).
bool ParseFiniteDouble(std::string_view text, double& value);
// Cut towards zero, held at the ends of the int64 range; 0 for NaN.
std::int64_t TruncateToInt64(double value);
// The value printed with `decimals` fixed decimals and read back.
double RoundToPrecision(double value, int decimals);
// "%.1f", an exact binary half rounded away from zero (4.25 gives "4.3").
std::string OneDecimal(double value);
// A double as a text stream writes it by default (6 significant digits: 3.5, 4, 3.85417).
std::string StreamNumber(double value);

// Time texts. A time is seconds since 1970-01-01 00:00 UTC; "local" is the process's zone.

// Reads YYYYMMDDhhmmss as local time (daylight saving off, fields normalised by mktime).
// False, out unchanged, unless the text is exactly 14 bytes long.
bool ParseTimestamp14(std::string_view text, std::int64_t& out);
// "YYYY-MM-DD hh:mm" from a 14-byte timestamp's own characters; other texts unchanged.
std::string FormatTimestamp14Short(std::string_view stamp);
// YYYYMMDDhhmmss and YYYYMMDD: the year as it is, other fields with a "0" below 10.
std::string FormatTimestamp14(int year, int month, int day, int hour, int minute, int second);
std::string FormatDate8(int year, int month, int day);
// The local date of a millisecond count as "YYYY.MM.D"; "" when it has no local date.
std::string FormatMsAsDate(std::string_view ms_text);
// "h:m:s" to seconds; -1 unless the text has exactly three non-empty parts and the count fits
// an int.
int ParseHmsToSeconds(std::string_view text);
// "m:s" or "m:s.fff" to seconds; -1 unless exactly two non-empty parts.
double ParseMinSecToSeconds(std::string_view text);
// "h:m:s" or "h:m:s.fff" to seconds; -1 unless exactly three non-empty parts.
double ParseHmsFracToSeconds(std::string_view text);
inline double ParseHmsMsToSeconds(std::string_view text) { return ParseHmsFracToSeconds(text); }
// True when the time falls on today's local date.
bool IsToday(std::int64_t time);
