// File and folder helpers for the application's working folders, recordings and pictures.
// Paths are narrow (GBK) texts, absolute or relative to the current folder, with "\" or "/"
// between parts; each call converts them to the file system's form, and names read back from
// it come back as GBK. A path the system gave (a dialog's answer) is taken as a path::FsPath by
// the functions that have such a form, and used as it is. No function throws or shows anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/path/path.h"

bool FileExists(std::string_view path);       // a file or a folder; false also when it cannot be told
// What a look at a path found: it is there (a file or a folder), it is missing (ENOENT, and the
// folder above was opened and holds no entry of its name, or is missing itself), or it cannot be
// told (any other failure: a folder without search permission, a link to nothing or to a file, a
// disk that is not there) with the errno of it.
struct FileState {
  enum class Kind { kExists, kMissing, kError };
  Kind kind = Kind::kError;
  int error = 0;  // errno when kError
  bool exists() const { return kind == Kind::kExists; }
  bool missing() const { return kind == Kind::kMissing; }
  bool failed() const { return kind == Kind::kError; }
};
FileState GetFileState(std::string_view path);
FileState GetFileState(const path::FsPath& path);
bool DirectoryExists(std::string_view path);
bool FileExists(const path::FsPath& path);
bool DirectoryExists(const path::FsPath& path);
// "无法写入 <path>: <reason of errno error>" (ANSI): the failure text of a file that cannot be
// written, for the log and the page.
std::string CannotWriteText(const std::string& path, int error);
// True for the errors of a write that found no room: a full disk, a full quota, a file-size limit.
bool IsNoRoomError(int error);
// A write of path failed with error: when for want of room, its CannotWriteText is logged and
// kept as this thread's last such failure. Database writes are noted here too.
void NoteWriteFailure(const std::string& path, int error);
// Watches this thread's writes while it lives: failure() is the CannotWriteText of the last write
// that failed for want of room since the watch began ("" when none). Watches nest: an outer one
// also sees what an inner one saw.
class NoRoomWatch {
 public:
  NoRoomWatch();
  ~NoRoomWatch();
  NoRoomWatch(const NoRoomWatch&) = delete;
  NoRoomWatch& operator=(const NoRoomWatch&) = delete;
  std::string failure() const;

 private:
  std::string before_;
};
// Creates every missing folder of the path; true when it is a folder afterwards.
bool CreateDirectoryRecursive(std::string_view path);
bool CreateDirectoryRecursive(const path::FsPath& path);
// The size of a file in bytes; 0 when it cannot be read.
uint64_t GetFileSize64(std::string_view path);
uint64_t GetFileSize64(const path::FsPath& path);
// Deletes the folder (or file) with everything in it. Symbolic links inside are removed as
// links, never followed. 0 on success, another value on failure (also when nothing is there).
int DeleteFolder(std::string_view path);
int DeleteFolder(const path::FsPath& path);
// Copies the files and sub-folders of source into target (created when missing, one level),
// replacing files of the same name. Sub-folders whose name begins with "." and symbolic links
// are skipped, and nothing is written through a link in the target. False only when the source
// cannot be listed.
bool CopyFolder(std::string_view source, std::string_view target);
bool CopyFolder(const path::FsPath& source, const path::FsPath& target);
// Deletes the plain files of the folder whose names match the pattern ("*" and "?"). A pattern
// holding a separator matches nothing. False when nothing matches or a deletion fails.
bool DeleteFiles(std::string_view folder, std::string_view pattern);
bool DeleteFiles(const path::FsPath& folder, std::string_view pattern);
// Appends the path (folder joined with the name) and the bare name of every plain file directly
// in the folder.
void ListFolderFiles(std::string_view folder, std::vector<std::string>& paths, std::vector<std::string>& names);
// Appends the whole file to out when it holds at most max_bytes: its size is checked before
// the read and the read stops at the bound, so a larger file costs nothing, nor one that grows
// meanwhile. False, out unchanged, when it cannot be opened or read (errno tells why), EFBIG
// (and a log line) when it is larger.
bool ReadFileToString(std::string_view path, std::string& out, size_t max_bytes);
bool ReadFileToString(const path::FsPath& path, std::string& out, size_t max_bytes);
// Whole seconds of an audio file libsndfile reads (frames / rate, fraction dropped); 0 on failure.
double GetWavDuration(std::string_view path);
double GetWavDuration(const path::FsPath& path);
// True when the file starts like a BMP, JPEG, GIF or PNG picture.
bool GetImageType(std::string_view path);
bool GetImageType(const path::FsPath& path);
