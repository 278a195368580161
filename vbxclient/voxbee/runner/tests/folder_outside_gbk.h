// A folder whose name the program's GBK text cannot hold, with the folder that text names beside it.
#pragma once

#include <array>
#include <filesystem>

#include "platform/path/path.h"

namespace runner_test {

// A folder the system names with characters GBK lacks ("Jörg Übungen/学校䶮") and, beside it, the
// folder its GBK text would name ("J?rg ?bungen/学校?").
inline std::array<std::filesystem::path, 2> FolderOutsideGbkAndItsLookalike(const std::filesystem::path& under) {
  return {under / "J\xC3\xB6rg \xC3\x9C" "bungen" / "\xE5\xAD\xA6\xE6\xA0\xA1\xE4\xB6\xAE",
          under / "J?rg ?bungen" / "\xE5\xAD\xA6\xE6\xA0\xA1?"};
}

// A third folder beside those two ("J䶮rg 䶮bungen/学校䶮") whose GBK text is theirs too, made the
// folder that text stands for (as the mapping of a folder set before would): the first folder then
// has no text of its own, and only a road on its own path reaches it. Empty when it could not be.
inline std::filesystem::path FolderThatTakesTheirText(const std::filesystem::path& under) {
  const std::filesystem::path other = under /
                                      "J\xE4\xB6\xAErg \xE4\xB6\xAE"
                                      "bungen" /
                                      "\xE5\xAD\xA6\xE6\xA0\xA1\xE4\xB6\xAE";
  const bool same = path::FromFs(other.string()) == path::FromFs(FolderOutsideGbkAndItsLookalike(under)[0].string());
  return same && !path::FromSystemFolder(other.string()).empty() ? other : std::filesystem::path();
}

}  // namespace runner_test
