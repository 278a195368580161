#include "vbxclient/voxbee/util/file_util.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <filesystem>

#include <system_error>
#include <utility>
#include <vector>

#include "platform/path/path.h"
#include "platform/whole_file/whole_file.h"
#include "vbxclient/voxbee/util/log_helper.h"

namespace fs = std::filesystem;

namespace {

// The GBK path in the file system's form.
fs::path FsPath(std::string_view p) { return fs::path(path::ToFs(p).str()); }

bool IsFsDirectory(const std::string& fs_path) {
  struct stat st{};
  return stat(fs_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsSymlink(const fs::path& p) {
  std::error_code ec;
  return fs::is_symlink(fs::symlink_status(p, ec));
}

// Copies the entries of source into the existing folder target; links on either side are
// neither followed nor written through.
void CopyEntries(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  fs::directory_iterator it(source, ec);
  if (ec) return;
  for (const fs::directory_entry& entry : it) {
    const std::string name = entry.path().filename().string();
    const fs::path to = target / name;
    fs::file_status st = entry.symlink_status(ec);
    if (ec || IsSymlink(to)) continue;
    if (fs::is_regular_file(st)) {
      // Written whole; a copy that found no room is named with its reason.
      const path::FsPath target_file = path::FsPath::FromSystem(to.string());
      if (!whole_file::Copy(path::FsPath::FromSystem(entry.path().string()), target_file))
        NoteWriteFailure(path::FromFs(target_file), errno);
    } else if (fs::is_directory(st) && name[0] != '.') {
      fs::create_directory(to, ec);
      if (fs::is_directory(fs::symlink_status(to, ec))) CopyEntries(entry.path(), to);
    }
  }
}

}  // namespace

namespace {

FileState Found(FileState::Kind kind, int error = 0) { return FileState{kind, error}; }

FileState FsState(std::string fs_path) {
  while (fs_path.size() > 1 && fs_path.back() == '/') fs_path.pop_back();
  struct stat st{};
  if (stat(fs_path.c_str(), &st) == 0) return Found(FileState::Kind::kExists);
  if (errno != ENOENT) return Found(FileState::Kind::kError, errno);
  // ENOENT is "missing" only when the folder above was opened and has no entry of the name.
  const size_t slash = fs_path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : fs_path.substr(0, slash);
  const std::string name = slash == std::string::npos ? fs_path : fs_path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return Found(FileState::Kind::kError, ENOENT);
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) {
    const int error = errno;
    if (error != ENOENT || folder == "." || folder == "/") return Found(FileState::Kind::kError, error);
    const FileState above = FsState(folder);
    return above.missing() ? above : Found(FileState::Kind::kError, above.failed() ? above.error : ENOENT);
  }
  const int found = fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW);
  const int error = errno;
  close(dir);
  if (found != 0) return Found(error == ENOENT ? FileState::Kind::kMissing : FileState::Kind::kError, error);
  // An entry that cannot be followed (a link to nothing); one that came meanwhile is there.
  if (S_ISLNK(st.st_mode) && stat(fs_path.c_str(), &st) != 0) return Found(FileState::Kind::kError, ENOENT);
  return Found(FileState::Kind::kExists);
}

}  // namespace

FileState GetFileState(std::string_view p) {
  if (p.empty()) return Found(FileState::Kind::kError, ENOENT);
  return FsState(path::ToFs(p).str());
}

FileState GetFileState(const path::FsPath& p) {
  if (p.empty()) return Found(FileState::Kind::kError, ENOENT);
  return FsState(p.str());
}

bool FileExists(std::string_view p) { return FileExists(path::ToFs(p)); }

bool FileExists(const path::FsPath& p) {
  struct stat st{};
  return stat(p.c_str(), &st) == 0;
}

bool DirectoryExists(std::string_view p) { return IsFsDirectory(path::ToFs(p).str()); }

bool DirectoryExists(const path::FsPath& p) { return IsFsDirectory(p.str()); }

bool CreateDirectoryRecursive(std::string_view p) {
  return CreateDirectoryRecursive(path::ToFs(p.substr(0, PATH_MAX - 1)));
}

bool CreateDirectoryRecursive(const path::FsPath& p) {
  std::string buffer = p.str().substr(0, PATH_MAX - 1);
  if (buffer.empty() || buffer.back() != '/') buffer.push_back('/');
  // The root of an absolute path is there already.
  size_t start = buffer.find_first_not_of('/');
  for (size_t i = start == std::string::npos ? buffer.size() : start; i < buffer.size(); ++i) {
    if (buffer[i] != '/') continue;
    std::string prefix = buffer.substr(0, i);
    if (!IsFsDirectory(prefix) && mkdir(prefix.c_str(), 0777) != 0 && !IsFsDirectory(prefix)) return false;
  }
  return IsFsDirectory(p.str());
}

uint64_t GetFileSize64(std::string_view p) { return GetFileSize64(path::ToFs(p)); }

uint64_t GetFileSize64(const path::FsPath& p) {
  struct stat st{};
  if (stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<uint64_t>(st.st_size);
}

int DeleteFolder(std::string_view p) { return DeleteFolder(path::ToFs(p)); }

int DeleteFolder(const path::FsPath& p) {
  const fs::path target = p.fs();
  std::error_code ec;
  if (target.empty() || !fs::exists(fs::symlink_status(target, ec))) return ENOENT;
  fs::remove_all(target, ec);
  return ec ? (ec.value() != 0 ? ec.value() : EIO) : 0;
}

bool CopyFolder(std::string_view source, std::string_view target) {
  return CopyFolder(path::ToFs(source), path::ToFs(target));
}

bool CopyFolder(const path::FsPath& source, const path::FsPath& target) {
  const fs::path from = source.fs(), to = target.fs();
  std::error_code ec;
  fs::directory_iterator probe(from, ec);
  if (ec) return false;
  if (!fs::is_directory(to, ec)) fs::create_directory(to, ec);
  if (fs::is_directory(to, ec)) CopyEntries(from, to);
  return true;
}

bool DeleteFiles(std::string_view folder, std::string_view pattern) { return DeleteFiles(path::ToFs(folder), pattern); }

bool DeleteFiles(const path::FsPath& folder, std::string_view pattern) {
  // Matched against the names as the file system holds them (a "\" became "/" on the way).
  const std::string glob = path::ToFs(pattern == "*.*" ? "*" : pattern).str();
  if (glob.find('/') != std::string::npos) return false;
  std::error_code ec;
  fs::directory_iterator it(folder.fs(), ec);
  if (ec) return false;
  bool matched = false, ok = true;
  for (const fs::directory_entry& entry : it) {
    const std::string name = entry.path().filename().string();
    if (fnmatch(glob.c_str(), name.c_str(), 0) != 0) continue;
    matched = true;
    if (!fs::is_regular_file(entry.symlink_status(ec))) continue;
    if (unlink(entry.path().c_str()) != 0) ok = false;
  }
  return matched && ok;
}

void ListFolderFiles(std::string_view folder, std::vector<std::string>& paths, std::vector<std::string>& names) {
  std::error_code ec;
  fs::directory_iterator it(FsPath(folder), ec);
  if (ec) return;
  for (const fs::directory_entry& entry : it) {
    if (!entry.is_regular_file(ec)) continue;
    std::string name = path::FromFs(entry.path().filename().string());
    paths.push_back(path::Join(folder, name));
    names.push_back(std::move(name));
  }
}

bool ReadFileToString(std::string_view p, std::string& out, size_t max_bytes) {
  return ReadFileToString(path::ToFs(p), out, max_bytes);
}

bool ReadFileToString(const path::FsPath& p, std::string& out, size_t max_bytes) {
  const int fd = open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const size_t start = out.size();
  struct stat st{};
  bool ok = fstat(fd, &st) == 0;
  int error = ok ? 0 : errno;
  // The size the file has now is refused before a byte is read; one that grows meanwhile is
  // stopped at the bound.
  if (ok && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > max_bytes) {
    ok = false;
    error = EFBIG;
  }
  if (ok && S_ISREG(st.st_mode)) out.reserve(start + static_cast<size_t>(st.st_size));
  char block[1 << 16];
  while (ok) {
    const size_t room = max_bytes - (out.size() - start);
    const ssize_t n = read(fd, block, std::min(sizeof block, room == 0 ? size_t{1} : room));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      error = errno;
    } else if (n == 0) {
      break;
    } else if (static_cast<size_t>(n) > room) {
      ok = false;
      error = EFBIG;
    } else {
      out.append(block, static_cast<size_t>(n));
    }
  }
  close(fd);
  if (ok) return true;
  out.resize(start);
  if (error == EFBIG) VBX_LOG("not read, larger than %zu bytes: %s", max_bytes, path::FromFs(p).c_str());
  errno = error;
  return false;
}

double GetWavDuration(std::string_view p) { return GetWavDuration(path::ToFs(p)); }

double GetWavDuration(const path::FsPath& p) {
  SF_INFO info{};
  SNDFILE* file = sf_open(p.c_str(), SFM_READ, &info);
  if (file == nullptr) return 0;
  sf_close(file);
  if (info.samplerate <= 0) return 0;
  return static_cast<double>(info.frames / info.samplerate);
}

bool GetImageType(std::string_view p) { return GetImageType(path::ToFs(p)); }

bool GetImageType(const path::FsPath& p) {
  FILE* f = std::fopen(p.c_str(), "rb");
  if (f == nullptr) return false;
  unsigned char head[2];
  size_t n = std::fread(head, 1, 2, f);
  std::fclose(f);
  if (n < 2) return false;
  return (head[0] == 'B' && head[1] == 'M') || (head[0] == 0xFF && head[1] == 0xD8) ||
         (head[0] == 'G' && head[1] == 'I') || (head[0] == 0x89 && head[1] == 0x50);
}

std::string CannotWriteText(const std::string& path, int error) {
  return "\xCE\xDE\xB7\xA8\xD0\xB4\xC8\xEB " + path + ": " + std::generic_category().message(error);
}

bool IsNoRoomError(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

namespace {
thread_local std::string t_no_room;
}  // namespace

void NoteWriteFailure(const std::string& path, int error) {
  if (!IsNoRoomError(error)) return;
  std::string text = CannotWriteText(path, error);
  // A failed transaction fails statement after statement: the same text is logged once.
  if (text != t_no_room) VBX_LOG("not written: %s", text.c_str());
  t_no_room = std::move(text);
}

NoRoomWatch::NoRoomWatch() : before_(std::exchange(t_no_room, std::string())) {}

NoRoomWatch::~NoRoomWatch() {
  if (t_no_room.empty()) t_no_room = std::move(before_);
}

std::string NoRoomWatch::failure() const { return t_no_room; }
