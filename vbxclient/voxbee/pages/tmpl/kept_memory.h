// Memory each thread keeps from one page to the next, so that a page is built and written
// without asking the heap again: the output string a writer starts with, the column blocks of
// loop rows (take_column_block in html_template.h) and the longer texts of their cells. What a
// thread keeps is bounded and given back when the thread ends; a block or text kept after that
// goes straight back to the heap.
#pragma once

#include <cstddef>
#include <string>

namespace tmpl {

// Swaps the thread's kept output string into buf (buf is left as it is once the thread is ending).
void take_scratch(std::string& buf) noexcept;
// Gives the text's buffer to the thread for the next page when it is larger than the one kept;
// the text is left empty.
void keep_scratch(std::string& text) noexcept;
// Gives the text (empty, in its own small buffer) a kept buffer with room for n bytes, when
// there is one.
void take_text(std::string& text, size_t n);

}  // namespace tmpl
