// Zip extraction of unit packages: the three extractions of an archive, each into a fresh
// folder; nothing may be written outside it.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz/fuzz_files.h"
#include "vbxclient/voxbee/util/zip_util.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  const std::string archive = vbx_fuzz::WriteInput("in.zip", data, size);
  const std::string target = vbx_fuzz::Folder() + "/out";
  for (int way = 0; way < 3; ++way) {
    std::error_code ec;
    fs::remove_all(target, ec);
    fs::create_directory(target);
    if (way == 0) UnzipToFolder(archive, target);
    if (way == 1) UnzipToFolderWithPassword(archive, target, "secret");
    if (way == 2) UnzipToFolderFlat(archive, target);
    // Only the archive and the target folder are in the fuzz folder.
    for (const auto& entry : fs::directory_iterator(vbx_fuzz::Folder())) {
      const std::string name = entry.path().filename().string();
      if (name != "in.zip" && name != "out") std::abort();
    }
  }
  std::error_code ec;
  fs::remove_all(target, ec);
  return 0;
}
