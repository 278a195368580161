#include "platform/codepage/codepage.h"

#include <iconv.h>

#include <cerrno>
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

std::string Utf8ToAnsi(std::string_view utf8) { return WideToAnsi(Utf8ToWide(utf8)); }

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
