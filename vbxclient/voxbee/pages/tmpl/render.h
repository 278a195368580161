// The renderer: a checked template (its tags paired into blocks) compiled once into a program,
// which then writes the page for any set of variables in one pass. A program keeps its own copy
// of the text and is run by one thread at a time (it notes its lookups as it runs).
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vbxclient/voxbee/pages/tmpl/html_template.h"

namespace tmpl {

class renderer;

std::shared_ptr<renderer> compile(std::string_view text, const std::vector<tag>& tags,
                                  const std::vector<block>& blocks);
// The size of the template text the program was made from.
size_t text_size(const renderer& program);
// Writes the page for the variables into out; out's former buffer serves the thread's next page.
void render(renderer& program, const std::map<std::string, variable, std::less<>>& variables, std::string& out);

// The text of the empty-named column of the first row; empty when there is none.
std::string_view value_of(const loop& rows);
// No rows, or one row that has an empty-named column.
bool is_simple_rows(const loop& rows);

}  // namespace tmpl
