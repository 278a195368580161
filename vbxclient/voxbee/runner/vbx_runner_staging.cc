#include "vbxclient/voxbee/runner/vbx_runner_staging.h"

#include <filesystem>
#include <system_error>

#include "platform/path/path.h"
#include "vbxclient/voxbee/util/file_util.h"

namespace runner_staging {

namespace fs = std::filesystem;

void EmptyFolder(const std::string& folder) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(path::ToFs(folder), ec)) {
    std::error_code e;
    if (entry.is_symlink(e) || entry.is_regular_file(e)) fs::remove(entry.path(), e);
  }
}

void ClearOrCreateFolder(const std::string& folder) {
  if (DirectoryExists(folder)) EmptyFolder(folder);
  else CreateDirectoryRecursive(folder);
}

bool CopyNoOverwrite(const std::string& source, const std::string& target) {
  if (FileExists(target)) return true;
  std::error_code ec;
  fs::copy_file(path::ToFs(source), path::ToFs(target), fs::copy_options::skip_existing, ec);
  if (ec) {
    // A copy cut short (a full disk) is not left as the file.
    std::error_code ignored;
    fs::remove(path::ToFs(target), ignored);
    return false;
  }
  return FileExists(target);
}

}  // namespace runner_staging
