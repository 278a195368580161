#include "vbxclient/voxbee/pages/tmpl/parse.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <optional>

#include "platform/path/path.h"
#include "vbxclient/voxbee/pages/tmpl/html_template.h"
#include "vbxclient/voxbee/pages/tmpl/program_cache.h"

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

}  // namespace

std::string upper_ascii(std::string_view s) {
  std::string out(s);
  upper_ascii(out);
  return out;
}

// Replaces every INCLUDE tag by its file's text, round after round until none is left.
void html_template::expand_includes(std::map<std::string, std::string>& files) {
  // An include without a folder is beside the template, as the file system names that folder.
  const size_t sep = file_.str().rfind(path::kSeparator);
  const path::FsPath folder =
      path::FsPath::FromSystem(sep == std::string::npos ? std::string() : file_.str().substr(0, sep + 1));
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
      const path::FsPath file =
          t.name.find_first_of("\\/") == std::string::npos ? path::Join(folder, t.name) : path::ToFs(t.name);
      auto cached = files.find(file.str());
      if (cached == files.end()) {
        std::optional<std::string> content = read_file(file, true);
        if (!content) throw runtime_ex("Could not open file for reading", template_path);
        cached = files.emplace(file.str(), std::move(*content)).first;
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
