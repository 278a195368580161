// Fuzzes template processing. The input up to its first zero byte gives variable values, one
// per line; the rest is the template text. Only the engine's two exception classes may come
// out, and a text without "TMPL_" must come out unchanged.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_files.h"
#include "vbxclient/voxbee/pages/tmpl/html_template.h"

namespace {

void WriteFile(const std::string& path, std::string_view bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// A folder with the page file and two files pages may include.
const std::string& Folder() {
  static const std::string dir = [] {
    const std::string& d = vbx_fuzz::Folder();
    WriteFile(d + "/inc.tpl",
              "<TMPL_IF a>[<TMPL_VAR b ESCAPE=HTML>]\r\n<TMPL_ELSE><TMPL_LOOP rows><TMPL_VAR x></TMPL_LOOP>");
    WriteFile(d + "/self.tpl", "<TMPL_VAR a><TMPL_INCLUDE self.tpl>");
    return d;
  }();
  return dir;
}

bool HasPrefix(std::string_view text) {
  for (size_t i = 0; i + 5 <= text.size(); ++i) {
    if ((text[i] | 0x20) == 't' && (text[i + 1] | 0x20) == 'm' && (text[i + 2] | 0x20) == 'p' &&
        (text[i + 3] | 0x20) == 'l' && text[i + 4] == '_') {
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const size_t zero = in.find('\0');
  const std::string_view values = zero == std::string_view::npos ? std::string_view() : in.substr(0, zero);
  const std::string_view text = zero == std::string_view::npos ? in : in.substr(zero + 1);
  const std::string page = Folder() + "/page.tpl";
  WriteFile(page, text);

  std::vector<std::string_view> lines;
  for (size_t pos = 0; pos < values.size();) {
    size_t nl = values.find('\n', pos);
    if (nl == std::string_view::npos) nl = values.size();
    if (lines.size() < 8) lines.push_back(values.substr(pos, nl - pos));
    pos = nl + 1;
  }

  tmpl::html_template t(page);
  const char* const names[] = {"a", "b", "c", "x"};
  for (size_t i = 0; i < lines.size() && i < 4; ++i) t[names[i]] << lines[i];
  tmpl::loop rows;
  for (std::string_view line : lines) {
    tmpl::row r;
    r["x"] = line;
    // Rows with other columns: a tag must not take another row's column for its own.
    if (line.size() % 2 == 1) r["a"] = line;
    tmpl::loop items;
    for (std::string_view item : lines) {
      tmpl::row ir;
      ir["y"] = item;
      items.push_back(ir);
    }
    r["items"] = items;
    rows.push_back(r);
  }
  t["rows"] = rows;

  try {
    const std::string& out = t.process();
    if (!HasPrefix(text) && out != text) std::abort();
  } catch (const tmpl::syntax_ex&) {
  } catch (const tmpl::runtime_ex&) {
  }
  return 0;
}
