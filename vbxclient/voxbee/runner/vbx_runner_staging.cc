#include "vbxclient/voxbee/runner/vbx_runner_staging.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/path/path.h"
#include "platform/whole_file/whole_file.h"
#include "vbxclient/voxbee/audio/mp3_encoder.h"
#include "vbxclient/voxbee/audio/record_files.h"
#include "vbxclient/voxbee/util/file_util.h"

namespace runner_staging {

namespace fs = std::filesystem;

void EmptyFolder(const path::FsPath& folder) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder.str(), ec)) {
    std::error_code e;
    if (entry.is_symlink(e) || entry.is_regular_file(e))
      whole_file::Remove(path::JoinFs(folder, entry.path().filename().string()));
  }
}

void RemoveUploadFolder(const path::FsPath& folder) {
  EmptyFolder(folder);
  std::error_code ec;
  if (fs::is_empty(folder.str(), ec) && !ec) fs::remove(folder.str(), ec);
}

void PruneFolder(const std::string& folder, const std::set<std::string>& keep) {
  PruneFolder(path::ToFs(folder), keep);
}

void PruneFolder(const path::FsPath& folder, const std::set<std::string>& keep) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder.str(), ec)) {
    std::error_code e;
    if (!entry.is_symlink(e) && !entry.is_regular_file(e)) continue;
    const std::string fs_name = entry.path().filename().string();
    const path::FsPath file = path::JoinFs(folder, fs_name);
    const std::string name = path::FromFs(fs_name);
    if (keep.count(name) != 0 || (whole_file::IsScratchName(name) && whole_file::IsLiveScratch(file))) continue;
    whole_file::Remove(file);
  }
  if (fs::is_empty(folder.str(), ec) && !ec) fs::remove(folder.str(), ec);
}

bool CopyWhole(const std::string& source, const std::string& target) {
  if (FileExists(target) && whole_file::SameContent(source, target)) return true;
  if (whole_file::Copy(source, target)) return true;
  NoteWriteFailure(target, errno);  // a copy that found no room is named
  return false;
}

bool CopyWhole(const path::FsPath& source, const path::FsPath& target) {
  if (FileExists(target) && whole_file::SameContent(source, target)) return true;
  if (whole_file::Copy(source, target)) return true;
  NoteWriteFailure(path::FromFs(target), errno);  // a copy that found no room is named
  return false;
}

Made MakeUploadFile(const path::FsPath& app, const std::string& stem, const path::FsPath& target, Blank blank_use) {
  const path::FsPath source = path::Join(app, {"temp", stem + ".wav"});
  if (IsPlainName(stem)) {
    const FileState recording = GetFileState(source);
    if (recording.exists()) return EncodeUploadMp3(source, target) ? Made::kMade : Made::kFailed;
    if (recording.failed()) return Made::kFailed;  // a recording that cannot be told is not absent
  }
  if (blank_use == Blank::kNever) return Made::kNothing;
  const path::FsPath blank = path::Join(app, "blank.mp3");
  const FileState placeholder = GetFileState(blank), kept = GetFileState(target);
  if (placeholder.failed() || kept.failed()) return Made::kFailed;
  if (placeholder.missing()) return Made::kNothing;
  if (kept.exists()) return Made::kMade;  // a blank never replaces a kept recording
  if (whole_file::Copy(blank, target)) return Made::kMade;
  NoteWriteFailure(path::FromFs(target), errno);
  return Made::kFailed;
}

}  // namespace runner_staging
