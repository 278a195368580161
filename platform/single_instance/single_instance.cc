#include "platform/single_instance/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace single_instance {
namespace {

bool PrivateFolder(const std::string& folder) {
  struct stat st{};
  return lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

// The mutex name as a file name: path separators become "_".
std::string FileName(std::string_view name) {
  std::string file(name);
  for (char& c : file)
    if (c == '/' || c == '\\' || c == '\0') c = '_';
  return file + ".lock";
}

}  // namespace

std::string LockFolderName() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime && PrivateFolder(runtime))
    return std::string(runtime);
  std::string base = "/tmp";
  if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp == '/') {
    base = tmp;
    while (!base.empty() && base.back() == '/') base.pop_back();
  }
  return base + "/vbx-locks-" + std::to_string(geteuid());
}

std::optional<std::string> LockFolder() {
  std::string folder = LockFolderName();
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  if (!PrivateFolder(folder)) return std::nullopt;
  return folder;
}

SingleInstanceLock::SingleInstanceLock(std::string_view name) {
  std::optional<std::string> folder = LockFolder();
  if (!folder || name.empty()) return;
  std::string path = *folder + "/" + FileName(name);
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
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
