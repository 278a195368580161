#include "vbxclient/voxbee/pages/tmpl/html_template.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define VBX_TMPL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VBX_TMPL_ASAN 1
#endif
#endif
#if defined(VBX_TMPL_ASAN)
#include <sanitizer/asan_interface.h>
#endif

#include "platform/path/path.h"

namespace tmpl {
namespace {

constexpr std::string_view kPrefix = "TMPL_";

// Includes nest at most this deep, a page has at most this many of them and the expanded
// text stays below this size, so that a file that includes itself (directly, through others,
// or several times over) ends in an error at once.
constexpr int kMaxIncludeDepth = 16;
constexpr int kMaxIncludes = 1024;
constexpr size_t kMaxExpandedSize = size_t{16} << 20;

constexpr tag_kind kKinds[] = {
    {"SIMPLE", "VAR", "VAR", false}, {"LOOP", "LOOP", "LOOP", true},   {"IF", "IF", "IF", true},
    {"ELSE", "IF", "ELSE", false},   {"UNLESS", "IF", "UNLESS", true}, {"INCLUDE", "INCLUDE", "INCLUDE", false},
};

constexpr const tag_kind& kElse = kKinds[3];
constexpr const tag_kind& kInclude = kKinds[5];

constexpr std::string_view kAttributeWords[] = {"ESCAPE", "ESC", "HTML", "JS", "JAVASCRIPT", "URL", "XML"};

bool is_word_end(char c) { return c == '>' || c == '=' || c == '"' || c == '\'' || c == ' '; }

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

void upper_ascii(std::string& s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
}

std::string upper_ascii(std::string_view s) {
  std::string out(s);
  upper_ascii(out);
  return out;
}

// The kind whose tag word ("TMPL_" + name) is w; none when w is no tag word.
const tag_kind* kind_of_word(std::string_view w) {
  if (w.size() <= kPrefix.size() || w.substr(0, kPrefix.size()) != kPrefix) return nullptr;
  std::string_view name = w.substr(kPrefix.size());
  for (const tag_kind& k : kKinds) {
    if (k.name == name) return &k;
  }
  return nullptr;
}

bool is_attribute_word(std::string_view w) {
  return std::find(std::begin(kAttributeWords), std::end(kAttributeWords), w) != std::end(kAttributeWords);
}

bool same_kind(const tag_kind* a, const tag_kind* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return a->family == b->family;
}

bool in_family(const tag_kind* k, std::string_view family) { return k != nullptr && k->family == family; }

// The position of the next "TMPL_" (ASCII letters in any case) at or after from, or npos.
size_t find_prefix(std::string_view s, size_t from) {
  size_t i = from + kPrefix.size() - 1;
  while (i < s.size()) {
    const void* hit = std::memchr(s.data() + i, '_', s.size() - i);
    if (hit == nullptr) return std::string_view::npos;
    i = static_cast<const char*>(hit) - s.data();
    const char* p = s.data() + i - 4;
    if ((p[0] | 0x20) == 't' && (p[1] | 0x20) == 'm' && (p[2] | 0x20) == 'p' && (p[3] | 0x20) == 'l') return i - 4;
    ++i;
  }
  return std::string_view::npos;
}

// Reads one tag's text (from "<" to ">"). Returns the error message, empty on success.
std::string parse_tag(std::string_view raw, tag& out) {
  std::string stripped;
  std::string_view t = raw;
  if (std::any_of(raw.begin(), raw.end(), [](char c) { return c == '\t' || c == '\r' || c == '\n'; })) {
    stripped.reserve(raw.size());
    for (char c : raw) {
      if (c != '\t' && c != '\r' && c != '\n') stripped.push_back(c);
    }
    t = stripped;
  }
  // The tag word read so far is a kind (or none); prev_kind is the kind of the word in prev.
  const tag_kind* s = nullptr;
  const tag_kind* prev_kind = nullptr;
  std::string name, esc, prev, w;
  bool closing = false;
  const size_t last = t.size() - 1;
  size_t i = 1;
  while (i < last) {
    const char c = t[i];
    if (c == ' ' || c == '=') {
      ++i;
      continue;
    }
    if (c == '/') {
      prev.push_back('/');
      prev_kind = nullptr;
      closing = true;
      ++i;
      continue;
    }
    size_t stop;
    if (is_letter(c) || c == '_') {
      stop = i;
      while (stop < t.size() && !is_word_end(t[stop])) ++stop;
      w.assign(t.substr(i, stop - i));
    } else if (c == '"' || c == '\'') {
      stop = t.find(c, i + 1);
      if (stop == std::string::npos) return "Could not parse tag";
      w.assign(t.substr(i + 1, stop - i - 1));
      while (!w.empty() && w.back() == ' ') w.pop_back();
    } else {
      return "Could not parse tag";
    }
    if (s != &kInclude) upper_ascii(w);
    const tag_kind* w_kind = kind_of_word(w);
    if (w_kind != nullptr) s = w_kind;
    if (!prev.empty()) {
      if (prev_kind != nullptr) {
        s = prev_kind;
        if (!is_attribute_word(w)) name = w;
      } else if (prev == "ESCAPE" || prev == "ESC") {
        esc = w;
      } else if (prev == "NAME") {
        name = w;
      } else if (prev == "/") {
        if (w_kind == nullptr) return "Improper tag termination";
        s = w_kind;
        break;
      }
    }
    prev.swap(w);
    prev_kind = w_kind;
    i = stop + 1;
  }
  if (name.empty() && prev != "/" && s != &kElse) name = prev;

  out.kind = s;
  out.is_else = !closing && s != nullptr && name.empty();
  out.closing = closing;
  out.name = std::move(name);
  if (esc.empty()) {
    out.escape = 0;
  } else if (esc == "JS" || esc == "JAVASCRIPT") {
    out.escape = 1;
  } else if (esc == "HTML" || esc == "XML") {
    out.escape = 2;
  } else if (esc == "URL") {
    out.escape = 3;
  } else {
    return "Escape mode '" + esc + "' is not supported";
  }
  return {};
}

// Drops each CR that stands before an LF; returns the new size.
size_t drop_cr_before_lf(char* p, size_t n) {
  size_t w = 0;
  for (size_t r = 0; r < n; ++r) {
    if (p[r] == '\r' && r + 1 < n && p[r + 1] == '\n') continue;
    p[w++] = p[r];
  }
  return w;
}

// The whole file, or nothing when it cannot be read. In text mode CR LF becomes LF.
std::optional<std::string> read_file(const std::string& file, bool text_mode) {
  std::FILE* f = std::fopen(path::ToFs(file).c_str(), "rb");
  if (f == nullptr) return std::nullopt;
  std::string out;
  char buf[16384];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return std::nullopt;
  if (text_mode && out.find("\r\n") != std::string::npos) out.resize(drop_cr_before_lf(out.data(), out.size()));
  return out;
}

// A buffer each thread keeps for reading a file again to compare it with a kept copy.
struct reread_buffer {
  std::unique_ptr<char[]> data;
  size_t size = 0;
};
thread_local reread_buffer t_reread;

// The thread's buffer with room for at least n bytes.
char* reread_room(size_t n) {
  if (t_reread.size < n) {
    const size_t size = std::max(n, size_t{4096});
    t_reread.data.reset(new char[size]);
    t_reread.size = size;
  }
  return t_reread.data.get();
}

// The most bytes a file that reads as want can hold: in text mode each removed CR stands
// before an LF that stays.
size_t most_bytes(bool text_mode, std::string_view want) { return text_mode ? want.size() * 2 : want.size(); }

// True when the n bytes read into buf read as want (in text mode once CR LF became LF).
bool read_as(char* buf, size_t n, bool text_mode, std::string_view want) {
  if (text_mode) n = drop_cr_before_lf(buf, n);
  return std::string_view(buf, n) == want;
}

// True when the file reads exactly want now (in text mode once CR LF became LF); false also
// when it cannot be read.
bool reads_same(const std::string& fs_path, bool text_mode, std::string_view want) {
  const size_t most = most_bytes(text_mode, want);
  char* buf = reread_room(most + 1);
  const int fd = ::open(fs_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  size_t n = 0;
  bool ok = true;
  for (;;) {
    // One byte of room past the most that can match shows a longer file.
    const ssize_t got = ::read(fd, buf + n, most + 1 - n);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    n += static_cast<size_t>(got);
    if (n > most) {
      ok = false;
      break;
    }
  }
  ::close(fd);
  return ok && read_as(buf, n, text_mode, want);
}

// Copies k < 16 bytes, reading and writing inside the k bytes only.
[[gnu::always_inline]] inline void copy_short(char* p, const char* s, size_t k) {
  if (k >= 8) {
    std::uint64_t a, b;
    std::memcpy(&a, s, 8);
    std::memcpy(&b, s + k - 8, 8);
    std::memcpy(p, &a, 8);
    std::memcpy(p + k - 8, &b, 8);
  } else if (k >= 4) {
    std::uint32_t a, b;
    std::memcpy(&a, s, 4);
    std::memcpy(&b, s + k - 4, 4);
    std::memcpy(p, &a, 4);
    std::memcpy(p + k - 4, &b, 4);
  } else if (k != 0) {
    p[0] = s[0];
    p[k / 2] = s[k / 2];
    p[k - 1] = s[k - 1];
  }
}

// Copies a value into room the buffer has: a short one inline, reading and writing inside its
// bytes only.
[[gnu::always_inline]] inline void copy_value(char* p, std::string_view v) {
  if (v.size() < 16) {
    copy_short(p, v.data(), v.size());
  } else {
    std::memcpy(p, v.data(), v.size());
  }
}

// A string kept by each thread from one processing to the next (its size the room a writer
// starts with), so that a page is written without growing a string from nothing. Once it is
// destroyed (templates destroyed late in the thread's end), nothing more is kept.
constinit thread_local bool t_scratch_closed = false;
struct scratch_string {
  ~scratch_string() { t_scratch_closed = true; }
  std::string text;
};
thread_local scratch_string t_scratch;

// Strings larger than this are given back after use.
constexpr size_t kMaxKeptScratch = size_t{1} << 20;

// Gives the text's buffer to the thread for the next page when it is larger than the one kept;
// the text is left empty.
void keep_scratch(std::string& text) noexcept {
  if (t_scratch_closed || text.capacity() <= t_scratch.text.capacity() || text.capacity() > kMaxKeptScratch) {
    text.clear();
    return;
  }
  t_scratch.text.swap(text);
  text.clear();
}

// A write position in the output buffer and the end of the buffer. The renderer keeps it in
// locals, so that the bytes it stores do not make it read the position back from memory.
struct cursor {
  char* p;
  char* end;
};

// The output, written in place into the thread's string (one nested in another writes to a
// string of its own); finish hands that string to the target, which is not touched before, and
// the target's former buffer is kept for the next page when it is the larger.
class writer {
 public:
  explicit writer(std::string& target) : target_(target) {
    if (!t_scratch_closed) buf_.swap(t_scratch.text);
  }
  writer(const writer&) = delete;
  writer& operator=(const writer&) = delete;
  ~writer() { keep_scratch(buf_); }

  cursor start() { return cursor{buf_.data(), buf_.data() + buf_.size()}; }
  // Room for at least k bytes at c.p: the same position, in a larger buffer when needed.
  [[gnu::always_inline]] void need(cursor& c, size_t k) {
    if (static_cast<size_t>(c.end - c.p) < k) c = grow(c, k);
  }
  // A buffer that can take k bytes at c.p without moving; the room stays as it is.
  void reserve(cursor& c, size_t k) {
    const size_t n = static_cast<size_t>(c.p - buf_.data());
    if (buf_.capacity() - n >= k) return;
    const size_t room = static_cast<size_t>(c.end - c.p);
    move_to(n, std::max(buf_.capacity() * 2, n + k));
    buf_.resize(n + room);
    c = cursor{buf_.data() + n, buf_.data() + buf_.size()};
  }
  // Makes what lies before c.p the target's text.
  void finish(const cursor& c) {
    buf_.resize(static_cast<size_t>(c.p - buf_.data()));
    target_.swap(buf_);
  }

 private:
  // Room grows within the buffer's capacity a few pages of bytes at a time (each zero-filled once
  // for the thread), into a buffer twice as large when it is full.
  [[gnu::noinline]] cursor grow(cursor c, size_t k) {
    const size_t n = static_cast<size_t>(c.p - buf_.data());
    if (buf_.capacity() - n < k) move_to(n, std::max({buf_.capacity() * 2, n + k, size_t{4096}}));
    buf_.resize(std::min(buf_.capacity(), std::max(n + k, buf_.size() + kRoomStep)));
    return cursor{buf_.data() + n, buf_.data() + buf_.size()};
  }
  // Into a buffer of at least that capacity, taking only the n bytes written so far.
  void move_to(size_t n, size_t capacity) {
    buf_.resize(n);
    buf_.reserve(capacity);
  }

  static constexpr size_t kRoomStep = 16384;

  std::string& target_;
  std::string buf_;
};

// What each byte becomes in one escape mode (a byte that stays becomes itself). Each text sits
// in a slot of 8 bytes and is copied whole, so that writing a byte takes no branch.
struct escape_table {
  unsigned char size[256] = {};
  char text[256][8] = {};
  size_t widest = 1;
};

constexpr escape_table make_escape_table(int mode) {
  escape_table t;
  for (int c = 0; c < 256; ++c) {
    t.size[c] = 1;
    t.text[c][0] = static_cast<char>(c);
  }
  auto set = [&t](int c, std::string_view r) {
    t.size[c] = static_cast<unsigned char>(r.size());
    for (size_t i = 0; i < r.size(); ++i) t.text[c][i] = r[i];
    t.widest = std::max(t.widest, r.size());
  };
  if (mode == 1) {
    set('\\', "\\\\");
    set('\'', "\\'");
    set('"', "\\\"");
    set('\n', "\\n");
    set('\r', "\\r");
  } else if (mode == 2) {
    set('&', "&amp;");
    set('"', "&quot;");
    set('\'', "&#39");
    set('<', "&lt;");
    set('>', "&gt;");
  } else {
    constexpr char kHex[] = "0123456789ABCDEF";
    for (int c = 0; c < 256; ++c) {
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) continue;
      const char hex[3] = {'%', kHex[c >> 4], kHex[c & 15]};
      set(c, c == ' ' ? std::string_view("+") : std::string_view(hex, 3));
    }
  }
  return t;
}

// By escape mode 1 (JS), 2 (HTML) and 3 (URL).
constexpr escape_table kEscapes[] = {make_escape_table(1), make_escape_table(2), make_escape_table(3)};

#if defined(__SSE2__)
// One bit for each byte of the block that the mode replaces.
template <int mode>
[[gnu::always_inline]] inline unsigned special_bits(__m128i x) {
  auto is = [x](char c) { return _mm_cmpeq_epi8(x, _mm_set1_epi8(c)); };
  if constexpr (mode == 1) {
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
        _mm_or_si128(_mm_or_si128(is('\\'), is('\'')), _mm_or_si128(is('"'), is('\n'))), is('\r'))));
  }
  if constexpr (mode == 2) {
    return static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_or_si128(_mm_or_si128(is('&'), is('"')), _mm_or_si128(is('\''), is('<'))), is('>'))));
  }
  // Bytes in [lo, lo + span] as unsigned numbers; a letter in either case lies in 'a'..'z' once
  // bit 5 is set.
  auto in = [](__m128i v, char lo, char span) {
    const __m128i d = _mm_sub_epi8(v, _mm_set1_epi8(lo));
    return _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(span)), d);
  };
  const __m128i keep = _mm_or_si128(in(_mm_or_si128(x, _mm_set1_epi8(0x20)), 'a', 'z' - 'a'), in(x, '0', 9));
  return ~static_cast<unsigned>(_mm_movemask_epi8(keep)) & 0xFFFF;
}
#endif


// Writes one byte in that escape mode.
inline char* put_escaped(char* p, const escape_table& t, char c) {
  const auto u = static_cast<unsigned char>(c);
  std::memcpy(p, t.text[u], sizeof t.text[u]);
  return p + t.size[u];
}

// Writes v in that escape mode with room for extra bytes after it: 16 bytes at a time up to each
// byte to replace; the bytes of a value shorter than 16 one by one.
template <int mode>
cursor append_escaped(writer& w, cursor c, std::string_view v, size_t extra = 0) {
  const escape_table& t = kEscapes[mode - 1];
  w.need(c, v.size() * t.widest + 16 + extra);
  char* p = c.p;
  const char* s = v.data();
  size_t n = v.size();
#if defined(__SSE2__)
  while (n >= 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const unsigned bits = special_bits<mode>(x);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), x);
    if (bits == 0) {
      p += 16;
      s += 16;
      n -= 16;
      continue;
    }
    const auto k = static_cast<size_t>(__builtin_ctz(bits));
    const auto u = static_cast<unsigned char>(s[k]);
    p += k;
    std::memcpy(p, t.text[u], sizeof t.text[u]);
    p += t.size[u];
    s += k + 1;
    n -= k + 1;
  }
  if (n != 0 && v.size() >= 16) {
    // The last bytes are the end of the value's last 16.
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v.data() + v.size() - 16));
    unsigned bits = special_bits<mode>(x) >> (16 - n);
    while (bits != 0) {
      const auto k = static_cast<size_t>(__builtin_ctz(bits));
      const auto u = static_cast<unsigned char>(s[k]);
      copy_short(p, s, k);
      p += k;
      std::memcpy(p, t.text[u], sizeof t.text[u]);
      p += t.size[u];
      s += k + 1;
      n -= k + 1;
      bits >>= k + 1;
    }
    copy_short(p, s, n);
    p += n;
    n = 0;
  }
#endif
  for (; n != 0; ++s, --n) p = put_escaped(p, t, *s);
  c.p = p;
  return c;
}

std::string_view value_of(const loop& rows) {
  if (rows.rows.empty()) return {};
  const auto& cells = rows.rows.front().cells;
  auto it = cells.find(std::string_view());
  return it == cells.end() ? std::string_view() : std::string_view(it->second.text);
}

bool is_simple_rows(const loop& rows) {
  return rows.rows.empty() || (rows.rows.size() == 1 && rows.rows.front().cells.count(std::string_view()) != 0);
}

// A variable as a tag sees it: a template variable, a loop column or a loop context value.
struct binding {
  bool exists = false;
  bool simple = true;
  std::string_view value;
  const loop* rows = nullptr;  // none: one row whose empty-named column holds the value
};

binding simple_binding(std::string_view v) { return binding{true, true, v, nullptr}; }

binding rows_binding(const loop& rows) { return binding{true, is_simple_rows(rows), value_of(rows), &rows}; }

// A row number as text, without allocating.
class number_text {
 public:
  void set(size_t v) { size_ = static_cast<size_t>(std::to_chars(buf_, buf_ + sizeof buf_, v).ptr - buf_); }
  std::string_view view() const { return std::string_view(buf_, size_); }
  // The next number, in place.
  void increment() {
    size_t i = size_;
    while (i > 0 && buf_[i - 1] == '9') buf_[--i] = '0';
    if (i > 0) {
      ++buf_[i - 1];
    } else {
      std::memmove(buf_ + 1, buf_, size_++);
      buf_[0] = '1';
    }
  }

 private:
  char buf_[24];
  size_t size_ = 0;
};

// The columns and context values of the current row of a loop, on top of the enclosing loop's
// scope; the outermost scope (no row) stands for the template's variables.
struct scope {
  const scope* parent = nullptr;
  const row* columns = nullptr;
  size_t counter = 0;
  size_t total = 0;
  number_text counter_text;
  number_text total_text;
};

// The loop context variables.
enum class context : unsigned char { none, first, last, inner, odd, even, counter, total };

context context_of(std::string_view name) {
  static constexpr std::pair<std::string_view, context> kNames[] = {
      {"__FIRST__", context::first},   {"__LAST__", context::last},   {"__INNER__", context::inner},
      {"__ODD__", context::odd},       {"__EVEN__", context::even},   {"__COUNTER__", context::counter},
      {"__COUNT__", context::counter}, {"__TOTAL__", context::total},
  };
  for (const auto& [n, c] : kNames) {
    if (n == name) return c;
  }
  return context::none;
}

[[gnu::always_inline]] inline binding context_value(const scope& s, context c) {
  auto flag = [](bool on) { return simple_binding(on ? "1" : "0"); };
  switch (c) {
    case context::first: return flag(s.counter == 1);
    case context::last: return flag(s.counter == s.total);
    case context::inner: return flag(s.counter != 1 && s.counter != s.total);
    case context::odd: return flag(s.counter % 2 == 1);
    case context::even: return flag(s.counter % 2 == 0);
    case context::counter: return simple_binding(s.counter_text.view());
    case context::total: return simple_binding(s.total_text.view());
    case context::none: break;
  }
  return {};
}

// The truth of a loop context value: that of its text, "1" or "0" for a flag and a row number
// or count (never 0) otherwise.
[[gnu::always_inline]] inline bool context_flag(const scope& s, context c) {
  switch (c) {
    case context::first: return s.counter == 1;
    case context::last: return s.counter == s.total;
    case context::inner: return s.counter != 1 && s.counter != s.total;
    case context::odd: return s.counter % 2 == 1;
    case context::even: return s.counter % 2 == 0;
    case context::counter:
    case context::total: return true;
    case context::none: break;
  }
  return false;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The truth of a variable for IF and UNLESS tags.
[[gnu::always_inline]] inline bool is_true(const binding& b) {
  if (!b.exists) return false;
  // A loop holds whatever its text.
  if (!b.simple) return true;
  std::string_view v = b.value;
  if (v.empty()) return false;
  // A one-byte value (mostly "1" or "0") holds unless it is blank, a "." or a "0".
  if (v.size() == 1) return !is_blank(v[0]) && v[0] != '.' && v[0] != '0';
  while (!v.empty() && is_blank(v.front())) v.remove_prefix(1);
  while (!v.empty() && is_blank(v.back())) v.remove_suffix(1);
  // Without its first ".", the value is true when anything but "0" is left.
  bool dot = false;
  for (const char c : v) {
    if (c == '.' && !dot) {
      dot = true;
    } else if (c != '0') {
      return true;
    }
  }
  return false;
}

// The processed form of a checked tag and block list: the blocks compiled into a flat program
// of steps (text runs, variables, conditions as jumps, loops), reading each tag once; running it
// writes conditions, loops and variables in one pass. It keeps its own copy of the text and
// names, so that it can be run again for other templates on the same text.
class renderer {
  // var_js, var_html and var_url are variables escaped in that mode; end closes a loop body
  // and the program.
  enum class op : unsigned char { text, var, var_js, var_html, var_url, condition, negated_condition, jump, loop, end };

  struct node {
    op kind = op::var;
    context ctx = context::none;
    std::string name;
    size_t begin = 0;  // the opening tag's "<"
    size_t end = 0;    // the ">" of the block's last tag
    // A condition's part kept when it holds, a loop's body.
    size_t first_begin = 0;
    size_t first_end = 0;
    // A condition's part kept when it does not hold (empty without an else tag), and the
    // first node in it.
    size_t second_begin = 0;
    size_t second_end = 0;
    size_t second_node = 0;
    size_t next = 0;  // the first node that does not lie inside this one
    size_t hint = 0;  // the position of the name in the last row it was found in
    // The template variable of that name, looked up on first use.
    bool top_known = false;
    binding top;
  };

  // Each step first writes the text run [pos, pos + size), then acts: var, condition and loop
  // look up the node's name; a condition that fails goes on at target, a jump always does; a
  // loop runs its body (of body bytes in the text, up to its end step) once per row and goes
  // on at target. Text runs are written without a check for room: room is the most that the
  // rest of the pass through the step's loop body (or the program) writes of its text runs,
  // padding included, and the buffer holds that much whenever a step begins.
  struct step {
    op kind;
    size_t node = 0;
    size_t pos = 0;
    size_t size = 0;
    size_t target = 0;
    size_t body = 0;
    size_t room = 0;
    renderer::node* n = nullptr;  // the node itself, for the steps that look up a name
  };

 public:
  renderer(std::string_view text, const std::vector<tag>& tags, const std::vector<block>& blocks) {
    padded_.reserve(text.size() + kPadding);
    padded_.append(text).append(kPadding, '\0');
    nodes_.resize(blocks.size());
    std::vector<size_t> open;
    for (size_t i = 0; i < blocks.size(); ++i) {
      const block& b = blocks[i];
      const tag& t = tags[b.opening];
      node& n = nodes_[i];
      const tag_kind& k = *b.kind;
      if (k.family == "LOOP") n.kind = op::loop;
      if (k.family == "IF") n.kind = k.name == "UNLESS" ? op::negated_condition : op::condition;
      n.ctx = context_of(t.name);
      n.name = t.name;
      n.begin = t.begin;
      n.end = tags[b.closing >= 0 ? b.closing : b.opening].end;
      if (b.closing >= 0) {
        const size_t close = tags[b.closing].begin;
        n.first_begin = t.end + 1;
        n.first_end = n.second_begin = n.second_end = close;
        if (b.else_tag >= 0 && n.kind != op::loop) {
          n.first_end = tags[b.else_tag].begin;
          n.second_begin = tags[b.else_tag].end + 1;
        }
      }
      n.next = blocks.size();
      while (!open.empty() && n.begin > nodes_[open.back()].end) {
        nodes_[open.back()].next = i;
        open.pop_back();
      }
      open.push_back(i);
    }
    for (size_t i = 0; i < nodes_.size(); ++i) {
      size_t j = i + 1;
      while (j < nodes_[i].next && nodes_[j].begin < nodes_[i].second_begin) j = nodes_[j].next;
      nodes_[i].second_node = j;
    }
    steps_.reserve(blocks.size() * 2 + 2);
    compile(0, text.size(), 0, text.size() + kPadding, tags, blocks);
    steps_.push_back(step{op::end, 0, 0, 0, 0, 0, text.size() + kPadding});
    for (step& st : steps_) {
      if (st.kind != op::text && st.kind != op::jump && st.kind != op::end) st.n = &nodes_[st.node];
    }
  }

  // Steps point at their nodes.
  renderer(const renderer&) = delete;
  renderer& operator=(const renderer&) = delete;

  size_t text_size() const { return padded_.size() - kPadding; }

  cursor run(const std::map<std::string, variable, std::less<>>& variables, writer& out, cursor c) {
    variables_ = &variables;
    for (node& n : nodes_) n.top_known = false;
    out.need(c, text_size() + kPadding);
    return run(steps_.data(), scope(), out, c);
  }

 private:
  // The steps that write text[pos, stop) with the nodes from index ni that start before stop
  // replaced. Returns the index of the step that writes the text after the last node, npos when
  // there is none.
  size_t compile(size_t pos, size_t stop, size_t ni, size_t room, const std::vector<tag>& tags,
                 const std::vector<block>& blocks) {
    while (ni < nodes_.size() && nodes_[ni].begin < stop) {
      const node& n = nodes_[ni];
      const size_t at = steps_.size();
      static constexpr op kVarKinds[] = {op::var, op::var_js, op::var_html, op::var_url};
      const op kind = n.kind == op::var ? kVarKinds[tags[blocks[ni].opening].escape] : n.kind;
      steps_.push_back(step{kind, ni, pos, n.begin - pos, 0, 0, room});
      if (n.kind == op::loop) {
        const size_t body = n.first_end - n.first_begin;
        compile(n.first_begin, n.first_end, ni + 1, body + kPadding + 1, tags, blocks);
        steps_.push_back(step{op::end, 0, 0, 0, 0, 0, body + kPadding + 1});
        steps_[at].body = body;
        steps_[at].target = steps_.size();
      } else if (n.kind != op::var) {
        const size_t tail = compile(n.first_begin, n.first_end, ni + 1, room, tags, blocks);
        if (n.second_begin < n.second_end) {
          // The part that holds ends by jumping over the other, after writing its last text.
          size_t jump = tail;
          if (jump == std::string::npos) {
            jump = steps_.size();
            steps_.push_back(step{op::jump, 0, 0, 0, 0, 0, room});
          }
          steps_[jump].kind = op::jump;
          steps_[at].target = steps_.size();
          compile(n.second_begin, n.second_end, n.second_node, room, tags, blocks);
          steps_[jump].target = steps_.size();
        } else {
          steps_[at].target = steps_.size();
        }
      }
      pos = n.end + 1;
      ni = n.next;
    }
    if (pos >= stop) return std::string::npos;
    steps_.push_back(step{op::text, 0, pos, stop - pos, 0, 0, room});
    return steps_.size() - 1;
  }

  // Runs the steps from st up to the end step of its loop body (or of the program) in scope s.
  // Each step's action ends in a jump of its own to the next step's (threaded dispatch), so
  // that the branch predictor learns the order of steps after each kind apart.
  cursor run(const step* st, const scope& s, writer& out, cursor c) {
    static constexpr void* kActions[] = {&&text_run, &&var,       &&var_js, &&var_html, &&var_url,
                                         &&condition, &&negated, &&jump,   &&loop,     &&end};
    static_assert(std::size(kActions) == static_cast<size_t>(op::end) + 1);
    const char* const text = padded_.data();
    const step* const steps = steps_.data();
#define VBX_TMPL_NEXT()                          \
  do {                                           \
    write_run(c, text + st->pos, st->size);      \
    goto* kActions[static_cast<int>(st->kind)];  \
  } while (false)
    VBX_TMPL_NEXT();
  text_run:
    ++st;
    VBX_TMPL_NEXT();
  var: {
    const binding v = lookup(*st->n, s);
    if (v.exists) {
      out.need(c, v.value.size() + st->room);
      copy_value(c.p, v.value);
      c.p += v.value.size();
    }
    ++st;
    VBX_TMPL_NEXT();
  }
  var_js:
    c = write_escaped<1>(st, s, out, c);
    ++st;
    VBX_TMPL_NEXT();
  var_html:
    c = write_escaped<2>(st, s, out, c);
    ++st;
    VBX_TMPL_NEXT();
  var_url:
    c = write_escaped<3>(st, s, out, c);
    ++st;
    VBX_TMPL_NEXT();
  condition:
    st = holds(*st->n, s) ? st + 1 : steps + st->target;
    VBX_TMPL_NEXT();
  negated:
    st = holds(*st->n, s) ? steps + st->target : st + 1;
    VBX_TMPL_NEXT();
  jump:
    st = steps + st->target;
    VBX_TMPL_NEXT();
  loop:
    c = expand_loop(*st, s, out, c);
    out.need(c, st->room);
    st = steps + st->target;
    VBX_TMPL_NEXT();
  end:
    return c;
#undef VBX_TMPL_NEXT
  }

  // Writes a text run into room the buffer is known to have: a short one in two 16-byte moves
  // that may read and write up to 32 bytes, the text having that many readable bytes past it.
  [[gnu::always_inline]] static void write_run(cursor& c, const char* s, size_t k) {
#if defined(__SSE2__)
    if (k <= 32) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(c.p), _mm_loadu_si128(reinterpret_cast<const __m128i*>(s)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(c.p + 16),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16)));
      c.p += k;
      return;
    }
#endif
    std::memcpy(c.p, s, k);
    c.p += k;
  }

  template <int mode>
  [[gnu::always_inline]] cursor write_escaped(const step* st, const scope& s, writer& out, cursor c) {
    const binding v = lookup(*st->n, s);
    return v.exists ? append_escaped<mode>(out, c, v.value, st->room) : c;
  }

  // The truth of the variable the node's tag sees; a loop context value is one without its text.
  [[gnu::always_inline]] bool holds(node& n, const scope& s) {
    if (s.columns != nullptr && n.ctx != context::none) return context_flag(s, n.ctx);
    return is_true(lookup(n, s));
  }

  // The variable the node's tag sees. Inside a loop the row's context values come first, then
  // its columns, then the enclosing scopes. The current row is tried here, the rest in
  // lookup_outer.
  [[gnu::always_inline]] binding lookup(node& n, const scope& s) {
    if (s.columns == nullptr) return lookup_outer(n, s);
    if (n.ctx != context::none) return context_value(s, n.ctx);
    const cell* c = s.columns->cells.find(n.name, n.hint);
    if (c == nullptr) return lookup_outer(n, *s.parent);
    if (c->text.empty() && c->nested) return rows_binding(*c->nested);
    return simple_binding(c->text);
  }

  binding lookup_outer(node& n, const scope& s) {
    for (const scope* p = &s; p->columns != nullptr; p = p->parent) {
      if (n.ctx != context::none) return context_value(*p, n.ctx);
      size_t hint = 0;
      const cell* c = p->columns->cells.find(n.name, hint);
      if (c == nullptr) continue;
      if (c->text.empty() && c->nested) return rows_binding(*c->nested);
      return simple_binding(c->text);
    }
    if (!n.top_known) {
      auto it = variables_->find(n.name);
      n.top = it != variables_->end() ? rows_binding(it->second.rows) : binding();
      n.top_known = true;
    }
    return n.top;
  }

  // The body once per row of the loop's variable, each followed by a line feed.
  cursor expand_loop(const step& st, const scope& s, writer& out, cursor c) {
    const binding v = lookup(*st.n, s);
    if (!v.exists) return c;
    loop single;
    const loop* rows = v.rows;
    if (rows == nullptr) {
      single.rows.emplace_back()[""] = v.value;
      rows = &single;
    }
    // About a body's length per row, within reason.
    out.reserve(c, std::min((st.body + 1) * rows->size(), size_t{1} << 20));
    scope inner;
    inner.parent = &s;
    inner.total = rows->size();
    inner.total_text.set(inner.total);
    inner.counter_text.set(0);
    const row* const first = rows->rows.data();
    const row* const last = first + rows->rows.size();
    for (const row* r = first; r != last; ++r) {
      // The next row's cells are asked for while this one is written.
      if (r + 1 != last) r[1].cells.prefetch();
      inner.columns = r;
      ++inner.counter;
      inner.counter_text.increment();
      out.need(c, st.body + kPadding + 1);
      c = run(&st + 1, inner, out, c);
      *c.p++ = '\n';
    }
    return c;
  }

  // Readable bytes past the end of the text for the short-run copy.
  static constexpr size_t kPadding = 32;

  std::string padded_;  // the text and kPadding zero bytes
  const std::map<std::string, variable, std::less<>>* variables_ = nullptr;
  std::vector<node> nodes_;
  std::vector<step> steps_;
};

// Programs kept by each thread for the template files it processed last, each with the bytes
// it was made from: the file's own text and every included file's. A program is used again only
// when all of them read the same now, so the result is that of processing the text afresh.
// Files that the kept programs of a thread hold open, at most.
constexpr int kMaxHeldFiles = 32;
thread_local int t_held_files = 0;

// One file a kept program was made from, with its bytes as read then. A regular file is held
// open while there is room for it, so that checking it again takes no opening: the path must
// still name the same file, of a size that can read the same, and its bytes must be the same.
class kept_file {
 public:
  kept_file(std::string fs_path, std::string text) : fs_path_(std::move(fs_path)), text_(std::move(text)) {
    if (t_held_files >= kMaxHeldFiles) return;
    const int fd = ::open(fs_path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return;
    }
    fd_ = fd;
    dev_ = st.st_dev;
    ino_ = st.st_ino;
    ++t_held_files;
  }
  kept_file(kept_file&& other) noexcept
      : fs_path_(std::move(other.fs_path_)),
        text_(std::move(other.text_)),
        fd_(std::exchange(other.fd_, -1)),
        dev_(other.dev_),
        ino_(other.ino_) {}
  kept_file& operator=(kept_file&& other) noexcept {
    if (this != &other) {
      release();
      fs_path_ = std::move(other.fs_path_);
      text_ = std::move(other.text_);
      fd_ = std::exchange(other.fd_, -1);
      dev_ = other.dev_;
      ino_ = other.ino_;
    }
    return *this;
  }
  kept_file(const kept_file&) = delete;
  kept_file& operator=(const kept_file&) = delete;
  ~kept_file() { release(); }

  // True when the file reads the kept bytes now (in text mode once CR LF became LF).
  bool reads_same(bool text_mode) const {
    if (fd_ < 0) return tmpl::reads_same(fs_path_, text_mode, text_);
    struct stat st;
    if (::stat(fs_path_.c_str(), &st) != 0 || st.st_dev != dev_ || st.st_ino != ino_) return false;
    const size_t most = most_bytes(text_mode, text_);
    if (st.st_size < 0 || static_cast<size_t>(st.st_size) < text_.size() || static_cast<size_t>(st.st_size) > most) {
      return false;
    }
    const auto size = static_cast<size_t>(st.st_size);
    char* buf = reread_room(most + 1);
    size_t n = 0;
    while (n < size) {
      // Room past the size shows a file that grew meanwhile.
      const ssize_t got = ::pread(fd_, buf + n, most + 1 - n, static_cast<off_t>(n));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      n += static_cast<size_t>(got);
    }
    return n == size && read_as(buf, n, text_mode, text_);
  }

 private:
  void release() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
    --t_held_files;
  }

  std::string fs_path_;  // as read_file opens it
  std::string text_;
  int fd_ = -1;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
};
struct cached_program {
  std::string path;
  kept_file file;
  std::vector<kept_file> includes;
  std::shared_ptr<renderer> program;
};
thread_local std::vector<cached_program> t_programs;
thread_local size_t t_next_program = 0;

constexpr size_t kCachedPrograms = 16;
constexpr size_t kMaxCachedText = size_t{256} << 10;

// The program kept for the template path when its file and every file it included read the
// same bytes now; none otherwise (also when a file cannot be read).
std::shared_ptr<renderer> cached(const std::string& path) {
  for (const cached_program& c : t_programs) {
    if (c.path != path) continue;
    if (!c.file.reads_same(false)) return nullptr;
    for (const kept_file& f : c.includes) {
      if (!f.reads_same(true)) return nullptr;
    }
    return c.program;
  }
  return nullptr;
}

void keep(const std::string& path, std::string text, const std::map<std::string, std::string>& includes,
          std::shared_ptr<renderer> program) {
  if (program->text_size() > kMaxCachedText) return;
  // The entry it replaces gives its files back first.
  for (auto it = t_programs.begin(); it != t_programs.end(); ++it) {
    if (it->path == path) {
      t_programs.erase(it);
      break;
    }
  }
  if (t_programs.size() == kCachedPrograms) {
    const auto at = static_cast<std::ptrdiff_t>(t_next_program++ % kCachedPrograms);
    t_programs.erase(t_programs.begin() + at);
  }
  cached_program c{path, kept_file(path::ToFs(path::Native(path)), std::move(text)), {}, std::move(program)};
  c.includes.reserve(includes.size());
  for (const auto& [file, content] : includes) c.includes.emplace_back(path::ToFs(file), content);
  t_programs.push_back(std::move(c));
}

// Column blocks of 4, 8 and 16 cells' room, by class; larger arrays are the heap's own.
constexpr size_t kBlockCells[] = {4, 8, 16};
constexpr size_t kCellBytes = sizeof(columns::value_type);
// The most each thread keeps.
constexpr size_t kMaxKeptBlockBytes = size_t{512} << 10;

int block_class(size_t bytes) {
  for (int c = 0; c < 3; ++c) {
    if (bytes <= kBlockCells[c] * kCellBytes) return c;
  }
  return -1;
}

// Cell texts kept from destroyed rows, by capacity class: [16, 32), [32, 64), [64, 128),
// [128, 256) bytes.
constexpr int kTextClasses = 4;
constexpr size_t kMaxKeptTexts = 2048;
constexpr size_t kMaxKeptTextBytes = size_t{256} << 10;

int text_class(size_t capacity) {
  if (capacity < 16) return -1;
  const int c = std::bit_width(capacity) - 5;
  return c < kTextClasses ? c : -1;
}

// Texts in raw slots, grown as needed.
struct text_stack {
  std::string* slots;
  size_t size;
  size_t capacity;
};

// What a thread keeps: column blocks (each list linked through the blocks' first bytes) and
// cell texts. Trivially destroyed, so that rows destroyed late in the thread's end still find it.
struct kept_memory {
  void* head[3];
  size_t block_bytes;
  text_stack texts[kTextClasses];
  size_t text_count;
  size_t text_bytes;
  bool armed;   // the reaper is set up
  bool closed;  // the thread is ending: memory goes back to the heap
};
constinit thread_local kept_memory t_kept{};

// Frees what the thread kept when it ends.
struct kept_reaper {
  void arm() {}
  ~kept_reaper() {
    t_kept.closed = true;
    for (void*& head : t_kept.head) {
      while (head != nullptr) {
        void* p = head;
        std::memcpy(&head, p, sizeof head);
        ::operator delete(p);
      }
    }
    t_kept.block_bytes = 0;
    for (text_stack& t : t_kept.texts) {
      for (size_t i = 0; i < t.size; ++i) t.slots[i].~basic_string();
      ::operator delete(t.slots);
      t = text_stack{};
    }
    t_kept.text_count = 0;
    t_kept.text_bytes = 0;
  }
};
thread_local kept_reaper t_reaper;

// False when the thread is ending.
bool arm_reaper() {
  if (t_kept.closed) return false;
  if (!t_kept.armed) {
    t_kept.armed = true;
    t_reaper.arm();
  }
  return true;
}

// Keeps the text's buffer when there is room; the text is left empty then.
void keep_text(std::string& text) noexcept {
  const int c = text_class(text.capacity());
  if (c < 0 || t_kept.text_count == kMaxKeptTexts || t_kept.text_bytes + text.capacity() > kMaxKeptTextBytes) {
    return;
  }
  text_stack& t = t_kept.texts[c];
  if (t.size == t.capacity) {
    if (!arm_reaper()) return;
    const size_t capacity = std::max<size_t>(t.capacity * 2, 64);
    auto* slots = static_cast<std::string*>(::operator new(capacity * sizeof(std::string), std::nothrow));
    if (slots == nullptr) return;
    for (size_t i = 0; i < t.size; ++i) {
      new (&slots[i]) std::string(std::move(t.slots[i]));
      t.slots[i].~basic_string();
    }
    ::operator delete(t.slots);
    t.slots = slots;
    t.capacity = capacity;
  }
  t_kept.text_bytes += text.capacity();
  ++t_kept.text_count;
  new (&t.slots[t.size++]) std::string(std::move(text));
}

// Gives the text (empty, in its own small buffer) a kept buffer with room for n bytes, when
// there is one.
void take_text(std::string& text, size_t n) {
  int c = text_class(n);
  if (c < 0) return;
  for (int k = c; k < kTextClasses && k <= c + 1; ++k) {
    text_stack& t = t_kept.texts[k];
    if (t.size == 0 || t.slots[t.size - 1].capacity() < n) continue;
    std::string& top = t.slots[--t.size];
    t_kept.text_bytes -= top.capacity();
    --t_kept.text_count;
    text = std::move(top);
    top.~basic_string();
    return;
  }
}

}  // namespace

void* take_column_block(size_t bytes) {
  const int c = block_class(bytes);
  if (c < 0) return ::operator new(bytes);
  const size_t size = kBlockCells[c] * kCellBytes;
  void* p = t_kept.head[c];
  if (p == nullptr) return ::operator new(size);
#if defined(VBX_TMPL_ASAN)
  ASAN_UNPOISON_MEMORY_REGION(p, size);
#endif
  std::memcpy(&t_kept.head[c], p, sizeof(void*));
  t_kept.block_bytes -= size;
  return p;
}

void give_column_block(void* p, size_t bytes) noexcept {
  const int c = block_class(bytes);
  const size_t size = c < 0 ? 0 : kBlockCells[c] * kCellBytes;
  if (c < 0 || t_kept.block_bytes + size > kMaxKeptBlockBytes || !arm_reaper()) return ::operator delete(p);
  std::memcpy(p, &t_kept.head[c], sizeof(void*));
  t_kept.head[c] = p;
  t_kept.block_bytes += size;
#if defined(VBX_TMPL_ASAN)
  // The link stays readable: the leak checker follows no pointer kept in poisoned bytes.
  ASAN_POISON_MEMORY_REGION(static_cast<char*>(p) + sizeof(void*), size - sizeof(void*));
#endif
}

std::string url_escape(std::string_view value) {
  std::string out;
  writer w(out);
  w.finish(append_escaped<3>(w, w.start(), value));
  return out;
}

cell& cell::operator=(std::string_view v) {
  if (v.size() > text.capacity() && text.capacity() < 16) take_text(text, v.size());
  text = v;
  return *this;
}

cell& cell::operator=(const char* v) { return *this = std::string_view(v ? v : ""); }

cell& cell::operator=(const loop& rows) {
  nested = std::make_unique<loop>(rows);
  return *this;
}

cell& cell::operator=(loop&& rows) {
  nested = std::make_unique<loop>(std::move(rows));
  return *this;
}

columns::const_iterator columns::find(std::string_view name) const {
  auto it = std::lower_bound(items_.begin(), items_.end(), name,
                             [](const value_type& item, std::string_view n) { return item.first < n; });
  return it != items_.end() && it->first == name ? it : items_.end();
}

void columns::keep_texts() noexcept {
  for (value_type& item : items_) {
    // A text in its own small buffer has nothing to keep.
    if (item.second.text.capacity() >= 16) keep_text(item.second.text);
  }
}

const cell* columns::find_from(std::string_view name, size_t& hint) const {
  auto it = find(name);
  if (it == items_.end()) return nullptr;
  hint = static_cast<size_t>(it - items_.begin());
  return &it->second;
}

cell& columns::get(std::string_view name) {
  auto it = std::lower_bound(items_.begin(), items_.end(), name,
                             [](const value_type& item, std::string_view n) { return item.first < n; });
  if (it != items_.end() && it->first == name) return it->second;
  if (items_.capacity() == 0) {
    items_.reserve(4);
    it = items_.begin();
  }
  return items_.emplace(it, std::string(name), cell())->second;
}

cell& row::operator[](std::string_view name) {
  // Column names are short: upper-cased on the stack, and only a new column's name is stored.
  char buf[64];
  if (name.size() > sizeof buf) return cells.get(upper_ascii(name));
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    buf[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return cells.get(std::string_view(buf, name.size()));
}

variable& variable::operator<<(std::string_view v) {
  rows.rows.emplace_back()[""] = v;
  return *this;
}

variable& variable::operator<<(const char* v) { return *this << std::string_view(v ? v : ""); }

variable& variable::operator=(const loop& l) {
  rows = l;
  return *this;
}

variable& variable::operator=(loop&& l) {
  rows = std::move(l);
  return *this;
}

std::string variable::value() const { return std::string(value_of(rows)); }

bool variable::is_simple() const { return is_simple_rows(rows); }

html_template::html_template(std::string template_path) : template_path(std::move(template_path)) {
  if (this->template_path.empty()) throw "Template file name not specified";
}

// The output's buffer serves the thread's next page.
html_template::~html_template() { keep_scratch(output_); }

variable& html_template::operator[](std::string_view name) {
  std::string key = upper_ascii(name);
  auto it = variables.find(key);
  if (it == variables.end()) it = variables.emplace(key, variable()).first;
  it->second = variable(std::move(key));
  return it->second;
}

const std::string& html_template::process() {
  keep_scratch(output_);
  std::shared_ptr<renderer> program = cached(template_path);
  if (program == nullptr) {
    std::optional<std::string> text = read_file(path::Native(template_path), false);
    if (!text) throw runtime_ex("Could not open template file", template_path);
    text_ = *text;
    std::map<std::string, std::string> includes;
    expand_includes(includes);
    check_unmatched();
    program = std::make_shared<renderer>(text_, tags_, blocks_);
    keep(template_path, std::move(*text), includes, program);
  }
  writer out(output_);
  cursor c = out.start();
  out.need(c, program->text_size() + program->text_size() / 2);
  out.finish(program->run(variables, out, c));
  return output_;
}

// Replaces every INCLUDE tag by its file's text, round after round until none is left.
void html_template::expand_includes(std::map<std::string, std::string>& files) {
  const size_t sep = template_path.find_last_of("\\/");
  const std::string folder = sep == std::string::npos ? std::string() : template_path.substr(0, sep + 1);
  int includes = 0;
  for (int depth = 0;; ++depth) {
    build_blocks();
    std::string next;
    size_t pos = 0;
    bool replaced = false;
    for (const block& b : blocks_) {
      if (!in_family(b.kind, "INCLUDE")) continue;
      const tag& t = tags_[b.opening];
      if (depth == kMaxIncludeDepth) {
        syntax_error("Include nested too deeply", t.begin,
                     "'" + t.name + "' is included more than " + to_text(kMaxIncludeDepth) + " levels deep");
      }
      const std::string file =
          t.name.find_first_of("\\/") == std::string::npos ? path::Join(folder, t.name) : path::Native(t.name);
      auto cached = files.find(file);
      if (cached == files.end()) {
        std::optional<std::string> content = read_file(file, true);
        if (!content) throw runtime_ex("Could not open file for reading", template_path);
        cached = files.emplace(file, std::move(*content)).first;
      }
      const std::string& content = cached->second;
      next.append(text_, pos, t.begin - pos);
      if (++includes > kMaxIncludes || next.size() + content.size() + (text_.size() - t.end) > kMaxExpandedSize) {
        syntax_error("Included text too large", t.begin,
                     "'" + t.name + "' goes beyond " + to_text(kMaxIncludes) + " includes or " +
                         to_text(kMaxExpandedSize >> 20) + " MiB of text");
      }
      next += content;
      pos = t.end + 1;
      replaced = true;
    }
    if (!replaced) return;
    next.append(text_, pos);
    text_ = std::move(next);
  }
}

// Finds every tag and pairs them into blocks. A tag with a NAME opens a block (VAR and
// INCLUDE tags are blocks by themselves); the first closing tag at its depth closes it.
void html_template::build_blocks() {
  scan_all_tags();
  blocks_.clear();

  enum status { ok, improper, open };
  std::vector<status> state;
  std::vector<size_t> stack;  // blocks still looking for their closing tag
  for (size_t i = 0; i < tags_.size(); ++i) {
    const tag& t = tags_[i];
    if (in_family(t.kind, "VAR") || in_family(t.kind, "INCLUDE")) {
      if (!t.name.empty()) {
        blocks_.push_back(block{t.kind, static_cast<int>(i), -1, -1});
        state.push_back(ok);
      }
      continue;
    }
    if (!t.name.empty()) {
      block b;
      b.opening = static_cast<int>(i);  // kept for the pairing below, cleared for non-block kinds
      if (t.kind != nullptr && t.kind->block) b.kind = t.kind;
      stack.push_back(blocks_.size());
      blocks_.push_back(b);
      state.push_back(open);
    } else if (t.closing) {
      if (stack.empty()) continue;
      const size_t j = stack.back();
      stack.pop_back();
      if (same_kind(t.kind, tags_[blocks_[j].opening].kind)) {
        blocks_[j].closing = static_cast<int>(i);
        state[j] = ok;
      } else {
        state[j] = improper;
      }
    } else if (t.is_else && !stack.empty()) {
      blocks_[stack.back()].else_tag = static_cast<int>(i);
    }
  }

  // The blocks were paired in order; the first one that failed is the error.
  for (size_t j = 0; j < blocks_.size(); ++j) {
    const tag& q = tags_[blocks_[j].opening];
    if (state[j] == improper) {
      syntax_error("Block not properly terminated", q.begin, "'" + q.name + "' not terminated properly");
    }
    if (state[j] == open) {
      // The line and name are those of the block's opening tag, which a tag of no block
      // kind is not.
      const bool opens = blocks_[j].kind != nullptr;
      syntax_error("Block not terminated", opens ? q.begin : -1,
                   "'" + (opens ? q.name : std::string()) + "' not terminated");
    }
  }
  for (block& b : blocks_) {
    if (b.kind == nullptr) b.opening = -1;
  }
}

void html_template::scan_all_tags() {
  tags_.clear();
  size_t from = 0;
  while (scan_tags(from)) {
  }
}

// Finds the next tag at or after from and moves from past it; false when there is none.
bool html_template::scan_tags(size_t& from) {
  const size_t p = find_prefix(text_, from);
  if (p == std::string::npos) return false;
  // The "<" must lie after the previous tag: a "TMPL_" outside a tag must not reach back
  // into a tag already found.
  const size_t lt = p > from ? text_.rfind('<', p - 1) : std::string::npos;
  if (lt == std::string::npos || lt < from) syntax_error("Malformed tag", p, "Could not locate opening bracket");
  const size_t gt = text_.find('>', p + kPrefix.size());
  if (gt == std::string::npos) syntax_error("Malformed tag", p, "Could not locate closing bracket");
  tag t;
  std::string message = parse_tag(std::string_view(text_).substr(lt, gt - lt + 1), t);
  if (!message.empty()) syntax_error("Malformed tag", lt, std::move(message));
  t.begin = lt;
  t.end = gt;
  tags_.push_back(std::move(t));
  from = gt + 1;
  return true;
}

// Every tag must be a block's opening, else or closing tag.
void html_template::check_unmatched() const {
  std::vector<bool> used(tags_.size(), false);
  for (const block& b : blocks_) {
    for (int i : {b.opening, b.else_tag, b.closing}) {
      if (i >= 0) used[i] = true;
    }
  }
  for (size_t i = 0; i < tags_.size(); ++i) {
    if (used[i]) continue;
    const std::string_view kind = tags_[i].kind ? tags_[i].kind->name : std::string_view();
    syntax_error("Unmatched tag", tags_[i].begin, "Unmatched '" + std::string(kind) + "' tag");
  }
}

// Lines end at every CR and at every LF; a position on a line end, or after the last one,
// lies on no line and gives 0.
int html_template::line_of(std::ptrdiff_t pos) const {
  if (pos < 0) return 0;
  const size_t p = static_cast<size_t>(pos);
  const size_t next_end = text_.find_first_of("\r\n", p);
  if (next_end == std::string::npos || next_end == p) return 0;
  return static_cast<int>(std::count_if(text_.begin(), text_.begin() + pos,
                                        [](char c) { return c == '\r' || c == '\n'; })) +
         1;
}

void html_template::syntax_error(const std::string& message, std::ptrdiff_t pos, std::string detail) const {
  throw syntax_ex(message, template_path, line_of(pos), std::move(detail));
}

}  // namespace tmpl
