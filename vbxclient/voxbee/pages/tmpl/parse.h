// Reading a template's text: tags found and parsed, paired into blocks, includes expanded (the
// members of html_template that do it are in parse.cc).
#pragma once

#include <string>
#include <string_view>

namespace tmpl {

// The text with its ASCII letters upper-cased; other bytes (GBK's among them) stay.
std::string upper_ascii(std::string_view s);

}  // namespace tmpl
