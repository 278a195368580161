#include "vbxclient/voxbee/util/escape_util.h"

#include <cstring>

#include "platform/codepage/codepage.h"
#include "vbxclient/voxbee/util/string_util.h"

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void AppendEscape(std::string& out, unsigned char b) {
  out.push_back('%');
  out.push_back(kHex[b >> 4]);
  out.push_back(kHex[b & 15]);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsAsciiAlnum(unsigned char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  text = ReplaceString(text, from, to, true);
}

// The line and blank handling shared by XmlEscape and JsEscape.
void FlattenLines(std::string& text) {
  ReplaceAll(text, "\r\n", "");
  ReplaceAll(text, "\n", "");
  for (char& c : text) {
    if (c == '\t' || c == '\v' || c == '\f') c = ' ';
  }
}

}  // namespace

std::string AppendUrlParam(std::string_view url, std::string_view name, std::string_view value) {
  std::string out(url);
  out.push_back(url.find('?') == std::string_view::npos ? '?' : '&');
  out.append(name);
  out.push_back('=');
  out.append(value);
  return out;
}

std::string UrlEncode(std::string_view text) {
  static constexpr char kReserved[] = "!#$%'()*+,/:;=?@[]{}\"";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c == ' ') {
      out += "%20";
    } else if (c >= 0x80 || (c != 0 && std::strchr(kReserved, c) != nullptr)) {
      AppendEscape(out, c);
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

std::string UrlEncodeNonAscii(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c == ' ') {
      out += "%20";
    } else if (c >= 0x80) {
      AppendEscape(out, c);
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

std::string UrlDecode(std::string_view text) {
  static constexpr char kKeptEscaped[] = "!$&'()*+,-./:;=?@_";
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out.push_back(' ');
      continue;
    }
    if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      unsigned char v = static_cast<unsigned char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      if (IsAsciiAlnum(v) || (v != 0 && std::strchr(kKeptEscaped, v) != nullptr)) {
        out.push_back('%');
        continue;
      }
      out.push_back(static_cast<char>(v));
      i += 2;
      continue;
    }
    out.push_back(c);
  }
  return out;
}

std::string EncodeUriComponent(std::string_view text, TextCodePage code_page) {
  static constexpr char kKept[] = "-_.!~*'()";
  std::string utf8 = code_page == TextCodePage::kAnsi ? codepage::AnsiToUtf8(text) : std::string(text);
  std::string out;
  out.reserve(utf8.size());
  for (char ch : utf8) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (IsAsciiAlnum(c) || (c != 0 && std::strchr(kKept, c) != nullptr)) {
      out.push_back(ch);
    } else {
      AppendEscape(out, c);
    }
  }
  return out;
}

std::string DecodeUriComponent(std::string_view text, TextCodePage code_page) {
  std::string bytes;
  bytes.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      bytes.push_back(text[i]);
      continue;
    }
    // A "%" near the end takes only the digits that are there.
    int v = 0;
    for (size_t k = 1; k <= 2; ++k) {
      int d = i + k < text.size() ? HexValue(text[i + k]) : 0;
      v = v * 16 + (d < 0 ? 0 : d);
    }
    bytes.push_back(static_cast<char>(v));
    i += 2;
  }
  size_t nul = bytes.find('\0');
  if (nul != std::string::npos) bytes.resize(nul);
  std::wstring wide = codepage::Utf8ToWide(bytes);
  return code_page == TextCodePage::kAnsi ? codepage::WideToAnsi(wide) : codepage::WideToUtf8(wide);
}

std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

void XmlEscape(std::string& text) {
  FlattenLines(text);
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '"': out += "&quot;"; break;
      case '&': out += "&amp;"; break;
      case '\'': out += "&apos;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out.push_back(c);
    }
  }
  text = std::move(out);
}

void JsEscape(std::string& text) {
  FlattenLines(text);
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '"' || c == '\'') out.push_back('\\');
    out.push_back(c);
  }
  text = std::move(out);
}

std::string EscapeJsonText(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // A GBK character stays whole: its trail byte may be "\", which is no escape.
    if (c >= 0x81 && c <= 0xFE && i + 1 < text.size()) {
      if (c == 0xA1 && static_cast<unsigned char>(text[i + 1]) == 0xAF) out += "\\u0027";
      else out.append(text.substr(i, 2));
      ++i;
      continue;
    }
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '/': out += "\\/"; break;
      case '&': out += "\\u0026"; break;
      case '>': out += "\\u003e"; break;
      case '<': out += "\\u003c"; break;
      case '\'': out += "\\u0027"; break;
      case '=': out += "\\u003d"; break;
      default: out.push_back(c < 0x20 ? ' ' : static_cast<char>(c));
    }
  }
  return out;
}

std::string EscapeDoubleQuotes(std::string_view text) {
  std::string out(text);
  ReplaceAll(out, "\"", "\\\"");
  return out;
}

std::string JsonStringContent(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x81 && c <= 0xFE && i + 1 < text.size()) {
      out += text.substr(i, 2);
      ++i;
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string CopyText(std::string_view text) { return std::string(text); }
