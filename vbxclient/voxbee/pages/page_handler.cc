#include "vbxclient/voxbee/pages/page_handler.h"

#include <vector>

namespace {

// The non-empty pieces of text between separators.
std::vector<std::string_view> Pieces(std::string_view text, char separator) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(separator, start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace

std::map<std::string, std::string> PageHandler::ParseQueryString(std::string_view query) {
  std::map<std::string, std::string> out;
  for (std::string_view piece : Pieces(query, '&')) {
    std::vector<std::string_view> parts = Pieces(piece, '=');
    if (parts.size() == 2) out.emplace(std::string(parts[0]), std::string(parts[1]));
  }
  return out;
}
