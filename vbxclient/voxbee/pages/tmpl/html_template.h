// The template engine of the .tpl pages. A page handler builds an html_template on a file,
// sets named variables (plain values or loops of rows) and asks for the processed text.
// Templates and values are narrow text (bytes of the system code page) and are never
// decoded; only ASCII letters are upper-cased where names are compared.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/path/path.h"

namespace tmpl {

// Numbers and bools as the setters write them: bool "1"/"0", integers in decimal,
// floating point as the C format "%g" writes it (C locale).
template <class T>
concept number = std::is_arithmetic_v<T> && !std::is_same_v<T, char> && !std::is_same_v<T, wchar_t> &&
                 !std::is_same_v<T, char8_t> && !std::is_same_v<T, char16_t> && !std::is_same_v<T, char32_t>;

template <number T>
std::string to_text(T v) {
  if constexpr (std::is_same_v<T, bool>) {
    return v ? "1" : "0";
  } else {
    char buf[64];
    std::to_chars_result r;
    if constexpr (std::is_floating_point_v<T>) {
      r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(v), std::chars_format::general, 6);
    } else {
      r = std::to_chars(buf, buf + sizeof buf, v);
    }
    return std::string(buf, r.ptr);
  }
}

class loop;

// The value of one column of one loop row: a text and, optionally, the rows of a nested loop.
// Copying a cell copies its nested loop.
class cell {
 public:
  cell();
  cell(const cell& other);
  cell(cell&& other) noexcept;
  cell& operator=(const cell& other);
  cell& operator=(cell&& other) noexcept;
  ~cell();

  // The text becomes the value; the nested loop is not touched.
  cell& operator=(std::string_view v);
  cell& operator=(const char* v);
  template <number T>
  cell& operator=(T v) {
    text = to_text(v);
    return *this;
  }
  // The nested loop becomes a copy of the loop; the text is not touched.
  cell& operator=(const loop& rows);
  cell& operator=(loop&& rows);

  std::string text;
  std::unique_ptr<loop> nested;
};

// Column arrays of up to 16 cells come from blocks that each thread keeps after rows are
// destroyed (a page's rows are built and dropped together, page after page). A block may be
// given back on another thread than the one it came from.
void* take_column_block(size_t bytes);
void give_column_block(void* p, size_t bytes) noexcept;

template <class T>
struct column_allocator {
  using value_type = T;
  column_allocator() = default;
  template <class U>
  column_allocator(const column_allocator<U>&) noexcept {}
  T* allocate(size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(take_column_block(n * sizeof(T)));
  }
  void deallocate(T* p, size_t n) noexcept { give_column_block(p, n * sizeof(T)); }
  friend bool operator==(const column_allocator&, const column_allocator&) noexcept { return true; }
};

// The cells of one row by name, sorted by name in one array (a flat map): a row has few
// columns, is built once and is searched by every tag of a loop body. Adding a column may move
// the others, so a reference to a cell lasts until its row gets another column.
class columns {
 public:
  using value_type = std::pair<std::string, cell>;
  using const_iterator = std::vector<value_type, column_allocator<value_type>>::const_iterator;

  columns() = default;
  columns(const columns&) = default;
  columns(columns&&) noexcept = default;
  columns& operator=(const columns&) = default;
  columns& operator=(columns&&) noexcept = default;
  // The cells' longer texts are kept by the thread for the cells of rows built later.
  ~columns() {
    if (!items_.empty()) keep_texts();
  }

  const_iterator begin() const noexcept { return items_.begin(); }
  const_iterator end() const noexcept { return items_.end(); }
  size_t size() const noexcept { return items_.size(); }
  bool empty() const noexcept { return items_.empty(); }
  const_iterator find(std::string_view name) const;
  size_t count(std::string_view name) const { return find(name) == end() ? 0 : 1; }
  // As find, looking at position hint first (rows of one loop mostly have the same columns);
  // hint becomes the position found. Null when there is no such cell.
  [[gnu::always_inline]] const cell* find(std::string_view name, size_t& hint) const {
    if (hint < items_.size() && same_name(items_[hint].first, name)) return &items_[hint].second;
    return find_from(name, hint);
  }
  // Asks for the cells' memory ahead of their use (the rows of a loop lie apart in memory).
  void prefetch() const noexcept {
    const char* p = reinterpret_cast<const char*>(items_.data());
    const size_t n = items_.size() * sizeof(value_type);
    for (size_t i = 0; i < n; i += 64) __builtin_prefetch(p + i);
  }
 private:
  friend class row;
  // The cell of that name (taken as it is), added empty when missing.
  cell& get(std::string_view name);

  // Names are short: compared in a few overlapping loads, without a library call or a loop.
  [[gnu::always_inline]] static bool same_name(std::string_view a, std::string_view b) {
    const size_t n = a.size();
    if (n != b.size()) return false;
    const char* p = a.data();
    const char* q = b.data();
    if (n >= 8) {
      if (n > 16) return a == b;
      return ((load<std::uint64_t>(p) ^ load<std::uint64_t>(q)) |
              (load<std::uint64_t>(p + n - 8) ^ load<std::uint64_t>(q + n - 8))) == 0;
    }
    if (n >= 4) {
      return ((load<std::uint32_t>(p) ^ load<std::uint32_t>(q)) |
              (load<std::uint32_t>(p + n - 4) ^ load<std::uint32_t>(q + n - 4))) == 0;
    }
    return n == 0 || (p[0] == q[0] && p[n / 2] == q[n / 2] && p[n - 1] == q[n - 1]);
  }
  template <class T>
  static T load(const char* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  const cell* find_from(std::string_view name, size_t& hint) const;
  void keep_texts() noexcept;

  std::vector<value_type, column_allocator<value_type>> items_;
};

// One loop row: cells by upper-cased column name.
class row {
 public:
  // The cell of that column (the name is upper-cased), added empty when missing.
  cell& operator[](std::string_view name);

  columns cells;
};

// The rows of a loop, in the order they were added.
class loop {
 public:
  void push_back(const row& r) { rows.push_back(r); }
  void push_back(row&& r) { rows.push_back(std::move(r)); }
  size_t size() const { return rows.size(); }
  bool empty() const { return rows.empty(); }

  std::vector<row> rows;
};

// A named template variable. A plain value is one row whose empty-named column holds the
// text; a loop variable holds the loop's rows.
class variable {
 public:
  variable() = default;
  explicit variable(std::string name) : name(std::move(name)) {}
  variable(const variable&) = default;
  variable(variable&&) = default;
  variable& operator=(const variable&) = default;
  variable& operator=(variable&&) = default;
  virtual ~variable() = default;

  // Appends one row whose empty-named column holds the value's text.
  variable& operator<<(std::string_view v);
  variable& operator<<(const char* v);
  template <number T>
  variable& operator<<(T v) {
    return *this << std::string_view(to_text(v));
  }
  // The rows become a copy of the loop.
  variable& operator=(const loop& l);
  variable& operator=(loop&& l);

  // The text of the empty-named column of the first row; empty when there is none.
  std::string value() const;
  // No rows, or one row that has an empty-named column.
  bool is_simple() const;

  loop rows;
  std::string name;
};

// A template error in the text (tags, blocks, includes).
class syntax_ex : public std::runtime_error {
 public:
  syntax_ex(const std::string& message, std::string file, int line, std::string detail)
      : std::runtime_error(message), file(std::move(file)), line(line), detail(std::move(detail)) {}
  std::string file;  // the main template's path
  int line;          // 0 when the position lies on no line
  std::string detail;
};

// A template or included file that cannot be read.
class runtime_ex : public std::runtime_error {
 public:
  runtime_ex(const std::string& message, std::string file) : std::runtime_error(message), file(std::move(file)) {}
  std::string file;  // the main template's path
};

// One kind of tag; two kinds are the same kind when their families are equal.
struct tag_kind {
  std::string_view key;
  std::string_view family;
  std::string_view name;
  bool block;
};

// One tag of the text. Positions are those of its "<" and ">"; -1 when unset.
struct tag {
  const tag_kind* kind = nullptr;  // none: the tag word is not one of the six
  std::string name;
  std::ptrdiff_t begin = -1;
  std::ptrdiff_t end = -1;
  bool closing = false;
  bool is_else = false;  // an opening tag without a NAME
  int escape = 0;        // 0 none, 1 JS, 2 HTML, 3 URL
};

// Tags paired into a block: indices into the tag list, -1 when unset.
struct block {
  const tag_kind* kind = nullptr;
  int opening = -1;
  int else_tag = -1;
  int closing = -1;
};

// Each space becomes "+", ASCII letters and digits stay, every other byte becomes "%XX".
std::string url_escape(std::string_view value);

// One template file and its variables, for one render.
class html_template {
 public:
  // Throws the C text "Template file name not specified" for an empty path. The file is
  // read by process. A GBK path is taken to the file system's form as a whole; a file the
  // system named (any character) is read as it is, template_path then being its GBK text.
  explicit html_template(std::string template_path);
  explicit html_template(path::FsPath file);
  virtual ~html_template();

  // A fresh empty variable under the upper-cased name, replacing any earlier one.
  variable& operator[](std::string_view name);

  // Reads the file, expands includes, checks the tags and fills in conditions, loops and
  // variables. Throws syntax_ex or runtime_ex; the text stays valid while the template lives.
  const std::string& process();

  std::string template_path;
  std::map<std::string, variable, std::less<>> variables;

 private:
  // Each file read is kept in files (read once per render) under the bytes of its path.
  void expand_includes(std::map<std::string, std::string>& files);
  void build_blocks();
  void scan_all_tags();
  bool scan_tags(size_t& from);
  void check_unmatched() const;
  int line_of(std::ptrdiff_t pos) const;
  [[noreturn]] void syntax_error(const std::string& message, std::ptrdiff_t pos, std::string detail) const;

  path::FsPath file_;
  std::string text_;
  std::string output_;
  std::vector<tag> tags_;
  std::vector<block> blocks_;
};

inline cell::cell() = default;
inline cell::cell(const cell& other)
    : text(other.text), nested(other.nested ? std::make_unique<loop>(*other.nested) : nullptr) {}
inline cell::cell(cell&& other) noexcept = default;
inline cell& cell::operator=(const cell& other) {
  if (this != &other) {
    text = other.text;
    nested = other.nested ? std::make_unique<loop>(*other.nested) : nullptr;
  }
  return *this;
}
inline cell& cell::operator=(cell&& other) noexcept = default;
inline cell::~cell() = default;

}  // namespace tmpl
