#include "platform/codepage/codepage.h"

#include <iconv.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <utility>

namespace codepage {
namespace {

constexpr char kWide[] = "WCHAR_T";
constexpr char kUtf8[] = "UTF-8";

// One iconv descriptor per thread and direction: descriptors carry shift state and are not thread-safe.
class Converters {
 public:
  ~Converters() {
    for (auto& [key, cd] : cds_) iconv_close(cd);
  }
  iconv_t Get(const char* to, const char* from) {
    auto key = std::make_pair(std::string(to), std::string(from));
    auto it = cds_.find(key);
    if (it != cds_.end()) {
      iconv(it->second, nullptr, nullptr, nullptr, nullptr);
      return it->second;
    }
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return cd;
    cds_.emplace(std::move(key), cd);
    return cd;
  }

 private:
  std::map<std::pair<std::string, std::string>, iconv_t> cds_;
};

iconv_t Descriptor(const char* to, const char* from) {
  thread_local Converters converters;
  return converters.Get(to, from);
}

// Converts bytes from one code set to another. On an undecodable input unit, writes
// `replacement` (bytes already in the target code set) and skips `skip` input bytes.
std::string Convert(const char* to, const char* from, const char* in, size_t in_len,
                    std::string_view replacement, size_t skip) {
  std::string out;
  if (in_len == 0) return out;
  iconv_t cd = Descriptor(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return out;

  out.resize(in_len * 4 + 16);
  char* src = const_cast<char*>(in);
  size_t src_left = in_len;
  size_t used = 0;
  while (src_left > 0) {
    char* dst = out.data() + used;
    size_t dst_left = out.size() - used;
    size_t rc = iconv(cd, &src, &src_left, &dst, &dst_left);
    used = out.size() - dst_left;
    if (rc != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) {
      out.resize(out.size() * 2);
    } else if (errno == EILSEQ || errno == EINVAL) {
      if (out.size() - used < replacement.size()) out.resize(out.size() * 2 + replacement.size());
      std::memcpy(out.data() + used, replacement.data(), replacement.size());
      used += replacement.size();
      size_t n = std::min(skip, src_left);
      src += n;
      src_left -= n;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    } else {
      break;
    }
  }
  // Flush any shift state.
  for (;;) {
    char* dst = out.data() + used;
    size_t dst_left = out.size() - used;
    size_t rc = iconv(cd, nullptr, nullptr, &dst, &dst_left);
    used = out.size() - dst_left;
    if (rc != static_cast<size_t>(-1) || errno != E2BIG) break;
    out.resize(out.size() * 2);
  }
  out.resize(used);
  return out;
}

std::wstring BytesToWide(const std::string& bytes) {
  std::wstring w(bytes.size() / sizeof(wchar_t), L'\0');
  if (!w.empty()) std::memcpy(w.data(), bytes.data(), w.size() * sizeof(wchar_t));
  return w;
}

std::string_view WideReplacement() {
  static const wchar_t kReplacement = 0xFFFD;
  return {reinterpret_cast<const char*>(&kReplacement), sizeof(wchar_t)};
}

}  // namespace

std::wstring AnsiToWide(std::string_view ansi) {
  return BytesToWide(Convert(kWide, kAnsiCodePage, ansi.data(), ansi.size(), WideReplacement(), 1));
}

std::string WideToAnsi(std::wstring_view wide) {
  return Convert(kAnsiCodePage, kWide, reinterpret_cast<const char*>(wide.data()),
                 wide.size() * sizeof(wchar_t), "?", sizeof(wchar_t));
}

std::wstring Utf8ToWide(std::string_view utf8) {
  return BytesToWide(Convert(kWide, kUtf8, utf8.data(), utf8.size(), WideReplacement(), 1));
}

std::string WideToUtf8(std::wstring_view wide) {
  return Convert(kUtf8, kWide, reinterpret_cast<const char*>(wide.data()),
                 wide.size() * sizeof(wchar_t), "?", sizeof(wchar_t));
}

std::string AnsiToUtf8(std::string_view ansi) { return WideToUtf8(AnsiToWide(ansi)); }

namespace {

std::string Utf8ToAnsiThroughWide(std::string_view utf8) { return WideToAnsi(Utf8ToWide(utf8)); }

// What the conversion through wide text writes for the UTF-8 form of each BMP character, filled
// on first use: the length in the top byte, the bytes below. 0: not known yet.
std::atomic<std::uint32_t> g_ansi_of[0x10000];

std::uint32_t AnsiOf(std::uint32_t cp, const unsigned char* utf8, size_t len) {
  std::uint32_t e = g_ansi_of[cp].load(std::memory_order_relaxed);
  if (e != 0) return e;
  const std::string a = Utf8ToAnsiThroughWide(std::string_view(reinterpret_cast<const char*>(utf8), len));
  if (a.empty() || a.size() > 3) return 0;
  e = static_cast<std::uint32_t>(a.size()) << 24;
  for (size_t i = 0; i < a.size(); ++i) e |= static_cast<std::uint32_t>(static_cast<unsigned char>(a[i])) << (8 * i);
  g_ansi_of[cp].store(e, std::memory_order_relaxed);
  return e;
}

}  // namespace

// ASCII stands for itself, other well-formed characters of up to three bytes come from the
// table; anything else (an ill-formed byte, a character beyond the BMP) takes the conversion
// through wide text for the whole text, so the result is the same either way.
std::string Utf8ToAnsi(std::string_view utf8) {
  const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
  const size_t n = utf8.size();
  // The code page needs at most as many bytes as UTF-8 for these characters.
  std::string out(n, '\0');
  char* p = out.data();
  size_t i = 0;
  while (i < n) {
    const unsigned c = s[i];
    if (c < 0x80) {
      *p++ = static_cast<char>(c);
      ++i;
      continue;
    }
    std::uint32_t cp;
    size_t len;
    if (c >= 0xC2 && c <= 0xDF && i + 1 < n && (s[i + 1] & 0xC0) == 0x80) {
      cp = ((c & 0x1Fu) << 6) | (s[i + 1] & 0x3Fu);
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF && i + 2 < n && (s[i + 1] & 0xC0) == 0x80 && (s[i + 2] & 0xC0) == 0x80) {
      cp = ((c & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu);
      len = 3;
      if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) return Utf8ToAnsiThroughWide(utf8);
    } else {
      return Utf8ToAnsiThroughWide(utf8);
    }
    const std::uint32_t e = AnsiOf(cp, s + i, len);
    const size_t out_len = e >> 24;
    if (out_len == 0 || out_len > len) return Utf8ToAnsiThroughWide(utf8);
    for (size_t k = 0; k < out_len; ++k) *p++ = static_cast<char>((e >> (8 * k)) & 0xFF);
    i += len;
  }
  out.resize(static_cast<size_t>(p - out.data()));
  return out;
}

std::u16string WideToUtf16(std::wstring_view wide) {
  std::u16string out;
  out.reserve(wide.size());
  for (wchar_t wc : wide) {
    auto c = static_cast<char32_t>(wc);
    if (c >= 0x10000 && c <= 0x10FFFF) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else if (c > 0x10FFFF) {
      out.push_back(u'\uFFFD');
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

std::wstring Utf16ToWide(std::u16string_view utf16) {
  std::wstring out;
  out.reserve(utf16.size());
  for (size_t i = 0; i < utf16.size(); ++i) {
    char32_t c = utf16[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    out.push_back(static_cast<wchar_t>(c));
  }
  return out;
}

}  // namespace codepage
