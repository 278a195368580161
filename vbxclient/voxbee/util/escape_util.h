// Coders for texts that go into URLs, XML and HTML attributes, script string literals and
// JSON. Each has its own character set; callers pick the one that matches where the text
// goes. Narrow texts are processed byte by byte; a byte of 0x80 or above is never taken for
// an ASCII character. Hexadecimal digits are written in upper case.
#pragma once

#include <string>
#include <string_view>

// The code page a narrow text is written in.
enum class TextCodePage { kAnsi, kUtf8 };

// url + ("?" or "&") + name + "=" + value; nothing is encoded.
std::string AppendUrlParam(std::string_view url, std::string_view name, std::string_view value);

// Blank -> "%20"; bytes >= 0x80 and ! # $ % ' ( ) * + , / : ; = ? @ [ ] { } " -> %XX.
std::string UrlEncode(std::string_view text);
// Blank -> "%20"; bytes >= 0x80 -> %XX.
std::string UrlEncodeNonAscii(std::string_view text);
// "+" -> blank; %XX -> the byte, except that escapes of letters, digits and the characters
// ! $ & ' ( ) * + , - . / : ; = ? @ _ stay as written.
std::string UrlDecode(std::string_view text);

// The text as UTF-8, percent-encoded except for letters, digits and - _ . ! ~ * ' ( ).
std::string EncodeUriComponent(std::string_view text, TextCodePage code_page);
// Percent-decodes (a non-hex digit counts as 0), reads the bytes as UTF-8 up to the first zero
// byte and converts them to the wanted code page.
std::string DecodeUriComponent(std::string_view text, TextCodePage code_page);

// In place: CR LF pairs and then lone LFs removed; tab, VT and FF -> blank; " & ' < > -> entities.
void XmlEscape(std::string& text);
// In place: the same line and blank handling as XmlEscape; " -> \" and ' -> \'.
void JsEscape(std::string& text);
// Control characters -> blank; \ -> \\; / -> \/; & > < ' = and the GBK right single quotation
// mark -> \u escapes. Double quotes stay. GBK characters are kept whole (a trail byte "\" stays).
std::string EscapeJsonText(std::string_view text);
// & < > " ' as character references: text as HTML character data and attribute values.
std::string HtmlEscape(std::string_view text);
// " -> \".
std::string EscapeDoubleQuotes(std::string_view text);
// The text as the content of a JSON string: " and \ escaped, control characters as \u00XX; a
// GBK double-byte character is copied whole (its trail byte may be "\").
std::string JsonStringContent(std::string_view text);
// The text unchanged.
std::string CopyText(std::string_view text);
