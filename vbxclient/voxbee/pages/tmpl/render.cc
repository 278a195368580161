// The program a template is compiled into, and how it runs.
//
// The blocks become a flat array of steps. Each step first writes a run of the template's own
// text, then acts: a variable is written (as it is, or escaped for JS, HTML or a URL); a condition
// that fails goes on at its target and a jump always does; a loop runs the steps of its body once
// per row, each row followed by a line feed, and goes on at its target; an end step closes a loop
// body and the program. Names are looked up in the current row (its context values first, then its
// columns), then in the enclosing rows, then among the template's variables, whose result a node
// keeps for the rest of the run.
//
// Invariants the writing relies on:
// - the text is followed by kPadding readable zero bytes, so a run of up to 32 bytes is copied in
//   two 16-byte moves however short it is;
// - a step's room is the most that the rest of its pass (through the loop body or the program)
//   writes of text runs, padding included; the output buffer has that much room whenever a step
//   begins, so text runs are written without a check, and a variable or loop asks for its own
//   bytes plus the room of what follows;
// - steps point at their nodes, so a program is neither copied nor moved once compiled.
#include "vbxclient/voxbee/pages/tmpl/render.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <iterator>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "vbxclient/voxbee/pages/tmpl/kept_memory.h"

namespace tmpl {
namespace {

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
  explicit writer(std::string& target) : target_(target) { take_scratch(buf_); }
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

}  // namespace

std::string_view value_of(const loop& rows) {
  if (rows.rows.empty()) return {};
  const auto& cells = rows.rows.front().cells;
  auto it = cells.find(std::string_view());
  return it == cells.end() ? std::string_view() : std::string_view(it->second.text);
}

bool is_simple_rows(const loop& rows) {
  return rows.rows.empty() || (rows.rows.size() == 1 && rows.rows.front().cells.count(std::string_view()) != 0);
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

std::shared_ptr<renderer> compile(std::string_view text, const std::vector<tag>& tags,
                                  const std::vector<block>& blocks) {
  return std::make_shared<renderer>(text, tags, blocks);
}

size_t text_size(const renderer& program) { return program.text_size(); }

void render(renderer& program, const std::map<std::string, variable, std::less<>>& variables, std::string& out) {
  writer w(out);
  cursor c = w.start();
  w.need(c, program.text_size() + program.text_size() / 2);
  w.finish(program.run(variables, w, c));
}

std::string url_escape(std::string_view value) {
  std::string out;
  writer w(out);
  w.finish(append_escaped<3>(w, w.start(), value));
  return out;
}

}  // namespace tmpl
