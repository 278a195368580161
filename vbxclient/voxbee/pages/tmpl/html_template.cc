#include "vbxclient/voxbee/pages/tmpl/html_template.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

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

constexpr std::string_view kAttributeWords[] = {"ESCAPE", "ESC", "HTML", "JS", "JAVASCRIPT", "URL", "XML"};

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
  std::string t;
  t.reserve(raw.size());
  for (char c : raw) {
    if (c != '\t' && c != '\r' && c != '\n') t.push_back(c);
  }
  std::string s, name, esc, prev;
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
      closing = true;
      ++i;
      continue;
    }
    size_t stop;
    std::string w;
    if (is_letter(c) || c == '_') {
      stop = t.find_first_of(">=\"' ", i);
      w = t.substr(i, stop - i);
    } else if (c == '"' || c == '\'') {
      stop = t.find(c, i + 1);
      if (stop == std::string::npos) return "Could not parse tag";
      w = t.substr(i + 1, stop - i - 1);
      while (!w.empty() && w.back() == ' ') w.pop_back();
    } else {
      return "Could not parse tag";
    }
    if (s != "TMPL_INCLUDE") upper_ascii(w);
    if (kind_of_word(w) != nullptr) s = w;
    if (!prev.empty()) {
      if (kind_of_word(prev) != nullptr) {
        s = prev;
        if (!is_attribute_word(w)) name = w;
      } else if (prev == "ESCAPE" || prev == "ESC") {
        esc = w;
      } else if (prev == "NAME") {
        name = w;
      } else if (prev == "/") {
        if (kind_of_word(w) == nullptr) return "Improper tag termination";
        s = w;
        break;
      }
    }
    prev = std::move(w);
    i = stop + 1;
  }
  if (name.empty() && prev != "/" && s != "TMPL_ELSE") name = prev;

  out.kind = kind_of_word(s);
  out.is_else = !closing && !s.empty() && name.empty();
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
  if (text_mode && out.find("\r\n") != std::string::npos) {
    size_t w = 0;
    for (size_t r = 0; r < out.size(); ++r) {
      if (out[r] == '\r' && r + 1 < out.size() && out[r + 1] == '\n') continue;
      out[w++] = out[r];
    }
    out.resize(w);
  }
  return out;
}

// The text that replaces one byte in an escape mode; empty when the byte stays.
std::string_view js_replacement(char c) {
  switch (c) {
    case '\\': return "\\\\";
    case '\'': return "\\'";
    case '"': return "\\\"";
    case '\n': return "\\n";
    case '\r': return "\\r";
    default: return {};
  }
}

std::string_view html_replacement(char c) {
  switch (c) {
    case '&': return "&amp;";
    case '"': return "&quot;";
    case '\'': return "&#39";
    case '<': return "&lt;";
    case '>': return "&gt;";
    default: return {};
  }
}

std::string_view url_replacement(char c, char (&buf)[4]) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (is_letter(c) || (c >= '0' && c <= '9')) return {};
  if (c == ' ') return "+";
  const unsigned char u = static_cast<unsigned char>(c);
  buf[0] = '%';
  buf[1] = kHex[u >> 4];
  buf[2] = kHex[u & 15];
  return std::string_view(buf, 3);
}

// Appends v with each byte that replace maps to a text replaced by it, in one pass.
template <class Replace>
void append_replaced(std::string& out, std::string_view v, Replace replace) {
  size_t run = 0;
  for (size_t i = 0; i < v.size(); ++i) {
    const std::string_view r = replace(v[i]);
    if (r.empty()) continue;
    out.append(v.data() + run, i - run);
    out += r;
    run = i + 1;
  }
  out.append(v.data() + run, v.size() - run);
}

void append_url_escaped(std::string& out, std::string_view v) {
  char buf[4];
  append_replaced(out, v, [&buf](char c) { return url_replacement(c, buf); });
}

void append_escaped(std::string& out, std::string_view v, int mode) {
  switch (mode) {
    case 1: append_replaced(out, v, js_replacement); return;
    case 2: append_replaced(out, v, html_replacement); return;
    case 3: append_url_escaped(out, v); return;
    default: out += v;
  }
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

// The variables a part of the text sees: the template's, or a loop row's columns and context
// values on top of the enclosing scope.
struct scope {
  const scope* parent = nullptr;
  const std::map<std::string, variable, std::less<>>* variables = nullptr;
  const row* columns = nullptr;
  size_t counter = 0;
  size_t total = 0;
  std::string counter_text;
  std::string total_text;
};

binding simple_binding(std::string_view v) { return binding{true, true, v, nullptr}; }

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

binding context_value(const scope& s, context c) {
  auto flag = [](bool on) { return simple_binding(on ? "1" : "0"); };
  switch (c) {
    case context::first: return flag(s.counter == 1);
    case context::last: return flag(s.counter == s.total);
    case context::inner: return flag(s.counter != 1 && s.counter != s.total);
    case context::odd: return flag(s.counter % 2 == 1);
    case context::even: return flag(s.counter % 2 == 0);
    case context::counter: return simple_binding(s.counter_text);
    case context::total: return simple_binding(s.total_text);
    case context::none: break;
  }
  return {};
}

// The variable a tag of that name sees; c is context_of(name). Inside a loop the row's
// context values come first, then its columns, then the enclosing scopes.
binding lookup(const scope& top, std::string_view name, context c) {
  for (const scope* s = &top; s != nullptr; s = s->parent) {
    if (s->columns != nullptr) {
      if (c != context::none) return context_value(*s, c);
      auto it = s->columns->cells.find(name);
      if (it == s->columns->cells.end()) continue;
      const cell& cl = it->second;
      if (cl.text.empty() && cl.nested) {
        return binding{true, is_simple_rows(*cl.nested), value_of(*cl.nested), cl.nested.get()};
      }
      return simple_binding(cl.text);
    }
    auto it = s->variables->find(name);
    if (it != s->variables->end()) {
      const loop& rows = it->second.rows;
      return binding{true, is_simple_rows(rows), value_of(rows), &rows};
    }
  }
  return {};
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The truth of a variable for IF and UNLESS tags.
bool is_true(const binding& b) {
  if (!b.exists) return false;
  std::string_view v = b.value;
  if (b.simple && v.empty()) return false;
  while (!v.empty() && is_blank(v.front())) v.remove_prefix(1);
  while (!v.empty() && is_blank(v.back())) v.remove_suffix(1);
  const size_t dot = v.find('.');
  if (dot != std::string_view::npos && v.find('.', dot + 1) != std::string_view::npos) return true;
  for (size_t i = 0; i < v.size(); ++i) {
    if (i != dot && v[i] != '0') return true;
  }
  return !b.simple;
}

// Writes the processed text of a checked tag and block list: conditions, loops and variables
// come out in one walk over the properly nested blocks.
class renderer {
  enum class op : unsigned char { none, var, condition, negated_condition, loop };

 public:
  renderer(const std::string& text, const std::vector<tag>& tags, const std::vector<block>& blocks)
      : text_(text),
        tags_(tags),
        blocks_(blocks),
        next_(blocks.size(), blocks.size()),
        ops_(blocks.size(), op::none),
        contexts_(blocks.size(), context::none) {
    // next_[i]: the first block after block i that does not lie inside it.
    std::vector<size_t> open;
    for (size_t i = 0; i < blocks_.size(); ++i) {
      const tag_kind& k = *blocks_[i].kind;
      if (k.family == "VAR") ops_[i] = op::var;
      if (k.family == "LOOP") ops_[i] = op::loop;
      if (k.family == "IF") ops_[i] = k.name == "UNLESS" ? op::negated_condition : op::condition;
      contexts_[i] = context_of(tags_[blocks_[i].opening].name);
      while (!open.empty() && begin(i) > end(open.back())) {
        next_[open.back()] = i;
        open.pop_back();
      }
      open.push_back(i);
    }
  }

  // Appends text[pos, stop) with the blocks from index bi that start before stop replaced.
  void render(size_t pos, size_t stop, size_t bi, const scope& s, std::string& out) const {
    while (bi < blocks_.size() && begin(bi) < stop) {
      out.append(text_, pos, begin(bi) - pos);
      const block& b = blocks_[bi];
      const tag& open = tags_[b.opening];
      if (ops_[bi] == op::var) {
        const binding v = lookup(s, open.name, contexts_[bi]);
        if (v.exists) append_escaped(out, v.value, open.escape);
      } else if (ops_[bi] == op::condition || ops_[bi] == op::negated_condition) {
        bool holds = is_true(lookup(s, open.name, contexts_[bi]));
        if (ops_[bi] == op::negated_condition) holds = !holds;
        const tag& close = tags_[b.closing];
        if (b.else_tag < 0) {
          if (holds) render(open.end + 1, close.begin, bi + 1, s, out);
        } else {
          const tag& other = tags_[b.else_tag];
          if (holds) {
            render(open.end + 1, other.begin, bi + 1, s, out);
          } else {
            size_t j = bi + 1;
            while (j < next_[bi] && begin(j) < static_cast<size_t>(other.begin)) j = next_[j];
            render(other.end + 1, close.begin, j, s, out);
          }
        }
      } else if (ops_[bi] == op::loop) {
        expand_loop(bi, s, out);
      }
      pos = end(bi) + 1;
      bi = next_[bi];
    }
    out.append(text_, pos, stop - pos);
  }

 private:
  size_t begin(size_t i) const { return tags_[blocks_[i].opening].begin; }
  size_t end(size_t i) const {
    const block& b = blocks_[i];
    return tags_[b.closing >= 0 ? b.closing : b.opening].end;
  }

  // The body once per row of the loop's variable, each followed by a line feed.
  void expand_loop(size_t bi, const scope& s, std::string& out) const {
    const block& b = blocks_[bi];
    const binding v = lookup(s, tags_[b.opening].name, contexts_[bi]);
    if (!v.exists) return;
    loop single;
    const loop* rows = v.rows;
    if (rows == nullptr) {
      single.rows.emplace_back().cells[""].text = std::string(v.value);
      rows = &single;
    }
    const size_t body = tags_[b.opening].end + 1;
    const size_t body_end = tags_[b.closing].begin;
    scope inner;
    inner.parent = &s;
    inner.total = rows->rows.size();
    inner.total_text = to_text(inner.total);
    for (const row& r : rows->rows) {
      inner.columns = &r;
      ++inner.counter;
      inner.counter_text = to_text(inner.counter);
      render(body, body_end, bi + 1, inner, out);
      out.push_back('\n');
    }
  }

  const std::string& text_;
  const std::vector<tag>& tags_;
  const std::vector<block>& blocks_;
  std::vector<size_t> next_;
  std::vector<op> ops_;
  std::vector<context> contexts_;
};

}  // namespace

std::string url_escape(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  append_url_escaped(out, value);
  return out;
}

cell& cell::operator=(std::string_view v) {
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

cell& row::operator[](std::string_view name) {
  std::string key = upper_ascii(name);
  auto it = cells.find(key);
  if (it == cells.end()) it = cells.emplace(std::move(key), cell()).first;
  return it->second;
}

variable& variable::operator<<(std::string_view v) {
  rows.rows.emplace_back().cells[""].text = v;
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

html_template::~html_template() = default;

variable& html_template::operator[](std::string_view name) {
  std::string key = upper_ascii(name);
  auto it = variables.find(key);
  if (it == variables.end()) it = variables.emplace(key, variable()).first;
  it->second = variable(std::move(key));
  return it->second;
}

const std::string& html_template::process() {
  output_.clear();
  std::optional<std::string> text = read_file(path::Native(template_path), false);
  if (!text) throw runtime_ex("Could not open template file", template_path);
  text_ = std::move(*text);
  expand_includes();
  check_unmatched();

  std::string out;
  out.reserve(text_.size() + text_.size() / 2);
  scope top;
  top.variables = &variables;
  renderer(text_, tags_, blocks_).render(0, text_.size(), 0, top, out);
  output_ = std::move(out);
  return output_;
}

// Replaces every INCLUDE tag by its file's text, round after round until none is left.
void html_template::expand_includes() {
  const size_t sep = template_path.find_last_of("\\/");
  const std::string folder = sep == std::string::npos ? std::string() : template_path.substr(0, sep + 1);
  std::map<std::string, std::string> files;  // each file is read once per render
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
  build_line_map();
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

void html_template::build_line_map() {
  line_ends_.clear();
  for (size_t i = 0; i < text_.size(); ++i) {
    if (text_[i] == '\r' || text_[i] == '\n') line_ends_.push_back(i);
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
  auto it = std::lower_bound(line_ends_.begin(), line_ends_.end(), static_cast<size_t>(pos));
  if (it == line_ends_.end() || *it == static_cast<size_t>(pos)) return 0;
  return static_cast<int>(it - line_ends_.begin()) + 1;
}

void html_template::syntax_error(const std::string& message, std::ptrdiff_t pos, std::string detail) const {
  throw syntax_ex(message, template_path, line_of(pos), std::move(detail));
}

}  // namespace tmpl
