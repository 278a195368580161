// A folder whose name the program's GBK text cannot hold, with the folder that text names beside it.
#pragma once

#include <array>
#include <filesystem>

namespace runner_test {

// A folder the system names with characters GBK lacks ("Jörg Übungen/学校䶮") and, beside it, the
// folder its GBK text would name ("J?rg ?bungen/学校?").
inline std::array<std::filesystem::path, 2> FolderOutsideGbkAndItsLookalike(const std::filesystem::path& under) {
  return {under / "J\xC3\xB6rg \xC3\x9C" "bungen" / "\xE5\xAD\xA6\xE6\xA0\xA1\xE4\xB6\xAE",
          under / "J?rg ?bungen" / "\xE5\xAD\xA6\xE6\xA0\xA1?"};
}

}  // namespace runner_test
