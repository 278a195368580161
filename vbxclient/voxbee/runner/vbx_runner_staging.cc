#include "vbxclient/voxbee/runner/vbx_runner_staging.h"

#include <filesystem>
#include <system_error>

#include "platform/path/path.h"
#include "vbxclient/voxbee/audio/mp3_encoder.h"
#include "vbxclient/voxbee/audio/record_files.h"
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

void RemoveUploadFolder(const std::string& folder) {
  EmptyFolder(folder);
  std::error_code ec;
  if (fs::is_empty(path::ToFs(folder), ec) && !ec) fs::remove(path::ToFs(folder), ec);
}

void ClearOrCreateFolder(const std::string& folder) {
  if (DirectoryExists(folder)) EmptyFolder(folder);
  else CreateDirectoryRecursive(folder);
}

bool CopyNoOverwrite(const std::string& source, const std::string& target) {
  if (FileExists(target)) return true;
  // A copy cut short (a full disk) is not left as the file; one that found no room is named.
  return CopyFileWhole(source, target, false) == 0;
}

Made MakeUploadFile(const std::string& app, const std::string& stem, const std::string& target) {
  const std::string source = path::Join(app, {"temp", stem + ".wav"});
  if (IsPlainName(stem) && FileExists(source)) return EncodeUploadMp3(source, target) ? Made::kMade : Made::kFailed;
  const std::string blank = path::Join(app, "blank.mp3");
  if (!FileExists(blank)) return Made::kNothing;
  return CopyNoOverwrite(blank, target) ? Made::kMade : Made::kFailed;
}

}  // namespace runner_staging
