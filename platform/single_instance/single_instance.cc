/*
 * Holds an exclusive flock on a file in the application folder for as long as the object or its
 * process lives. The constructor does all the work and reports through two fields: fd_ when the
 * lock was taken, already_exists_ when somebody else has it, neither after another failure.
 */
#include "platform/single_instance/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/path/path.h"

namespace single_instance {
namespace {

std::optional<std::string> Folder(const path::FsPath& app_folder) {
  if (app_folder.empty()) return std::nullopt;
  const std::string& folder = app_folder.str();
  struct stat st{};
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return folder;
}

// The mutex name as a file name: path separators become "_".
std::string FileName(std::string_view name) {
  std::string file(name);
  // A NUL is replaced too, since it would end the path early in open. "a/../b\c" becomes
  // "a_.._b_c.lock".
  for (char& c : file)
    if (c == '/' || c == '\\' || c == '\0') c = '_';
  return file + ".lock";
}

}  // namespace

std::string LockFolderName() { return path::ShownUtf8(path::AppFolder()); }

std::optional<std::string> LockFolder() { return Folder(path::AppFolder()); }

SingleInstanceLock::SingleInstanceLock(std::string_view name) : SingleInstanceLock(name, path::AppFolder()) {}

SingleInstanceLock::SingleInstanceLock(std::string_view name, const path::FsPath& app_folder) {
  std::optional<std::string> folder = Folder(app_folder);
  if (!folder || name.empty()) return;
  std::string file = *folder + "/" + FileName(name);
  int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  // flock belongs to the open file, not the process, so a second object in the same process is
  // turned away as well. errno is read before close, which may change it.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    already_exists_ = errno == EWOULDBLOCK;
    close(fd);
    return;
  }
  fd_ = fd;
}

void SingleInstanceLock::Close() {
  if (fd_ < 0) return;
  close(fd_);  // releases the lock; the file stays for the next start
  fd_ = -1;
}

}  // namespace single_instance
