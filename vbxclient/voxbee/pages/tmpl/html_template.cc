// The data model of a template (cells, rows, loops, variables) and its processing: the text is
// read and checked (parse.cc), compiled into a program (render.cc) kept for the next page of the
// same files (program_cache.cc), and run over the variables.
#include "vbxclient/voxbee/pages/tmpl/html_template.h"

#include <algorithm>
#include <optional>

#include "platform/path/path.h"
#include "vbxclient/voxbee/pages/tmpl/kept_memory.h"
#include "vbxclient/voxbee/pages/tmpl/parse.h"
#include "vbxclient/voxbee/pages/tmpl/program_cache.h"
#include "vbxclient/voxbee/pages/tmpl/render.h"

namespace tmpl {

cell& cell::operator=(std::string_view v) {
  // Runs before the copy because a kept buffer replaces whatever the text held. A 40-byte value
  // tries the kept [32, 64) buffers, then [64, 128); if none fits, the assignment below allocates
  // as usual.
  if (v.size() > text.capacity() && text.capacity() < 16) take_text(text, v.size());
  text = v;
  return *this;
}

cell& cell::operator=(const char* v) { return *this = std::string_view(v ? v : ""); }

cell& cell::operator=(const loop& rows) {
  // The copy is complete before the old nested loop is freed, so a loop that lies inside this
  // cell's own nested rows can be assigned.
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
  // lower_bound stops at the first name not less than the one sought, which may be a different
  // name.
  return it != items_.end() && it->first == name ? it : items_.end();
}

const cell* columns::find_from(std::string_view name, size_t& hint) const {
  auto it = find(name);
  if (it == items_.end()) return nullptr;
  // A miss returns earlier and leaves the hint as it was.
  hint = static_cast<size_t>(it - items_.begin());
  return &it->second;
}

cell& columns::get(std::string_view name) {
  auto it = std::lower_bound(items_.begin(), items_.end(), name,
                             [](const value_type& item, std::string_view n) { return item.first < n; });
  if (it != items_.end() && it->first == name) return it->second;
  // The reserve makes the iterator invalid; begin() is the right place again because an array
  // without capacity has no cells.
  if (items_.capacity() == 0) {
    items_.reserve(4);
    it = items_.begin();
  }
  // Inserting at the lower bound keeps the names sorted, which both binary searches rely on.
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
  // Each call adds a row: writing "a" and then "b" gives two rows, not the text "ab", and value()
  // still reads the first.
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

// The path is converted from the member, since the parameter has already been moved from; this
// needs template_path declared before file_.
html_template::html_template(std::string template_path)
    : template_path(std::move(template_path)), file_(path::ToFs(this->template_path)) {
  if (this->template_path.empty()) throw "Template file name not specified";
}

html_template::html_template(path::FsPath file) : template_path(path::FromFs(file)), file_(std::move(file)) {
  if (file_.empty()) throw "Template file name not specified";
}

// The output's buffer serves the thread's next page.
html_template::~html_template() { keep_scratch(output_); }

variable& html_template::operator[](std::string_view name) {
  std::string key = upper_ascii(name);
  auto it = variables.find(key);
  if (it == variables.end()) it = variables.emplace(key, variable()).first;
  // Even a lookup meant for reading empties an existing variable. References to other variables
  // stay valid, as map entries do not move.
  it->second = variable(std::move(key));
  return it->second;
}

const std::string& html_template::process() {
  // Leaves output_ empty on every path, so a second call invalidates the text returned by the
  // first.
  keep_scratch(output_);
  std::shared_ptr<renderer> program = cached(file_);
  if (program == nullptr) {
    std::optional<std::string> text = read_file(file_, false);
    if (!text) throw runtime_ex("Could not open template file", template_path);
    // A copy, because the file's own text is moved into the cache below.
    text_ = *text;
    std::map<std::string, std::string> includes;
    expand_includes(includes);
    check_unmatched();
    program = compile(text_, tags_, blocks_);
    // Reached only when nothing above threw, so a template that fails its checks is not cached.
    keep(file_, std::move(*text), includes, program);
  }
  render(*program, variables, output_);
  return output_;
}

}  // namespace tmpl
