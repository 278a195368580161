// Template files read, and the programs made from them kept by each thread for the files it
// processed last, each with the bytes it was made from: the file's own text and every included
// file's. A program is used again only when all of them read the same now, so the result is that
// of processing the text afresh.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/path/path.h"

namespace tmpl {

class renderer;

// The whole file, or nothing when it cannot be read. In text mode CR LF becomes LF.
std::optional<std::string> read_file(const path::FsPath& file, bool text_mode);

// The program kept for the template file when it and every file it included read the same
// bytes now; none otherwise (also when a file cannot be read).
std::shared_ptr<renderer> cached(const path::FsPath& file);
// Keeps the program made from the template file's text and its included files' (by the bytes of
// their paths).
void keep(const path::FsPath& file, std::string text, const std::map<std::string, std::string>& includes,
          std::shared_ptr<renderer> program);

}  // namespace tmpl
