// One running instance per application folder, in place of a named mutex: an exclusive flock on a
// lock file named after the mutex in the application folder, whatever runtime folder a start
// has (with XDG_RUNTIME_DIR or without). The lock goes with the process, so a crashed instance
// never blocks the next start.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/path/path.h"

namespace single_instance {

// The application folder (path::AppFolder, the system's bytes) when it is a folder;
// nullopt otherwise.
std::optional<std::string> LockFolder();
// The folder LockFolder takes, a folder or not, as UTF-8 text: what a refusal names.
std::string LockFolderName();

class SingleInstanceLock {
 public:
  // Takes the lock of that name in the application folder at once, without waiting.
  explicit SingleInstanceLock(std::string_view name);
  // The same in another folder (as the system names it): a companion's own.
  SingleInstanceLock(std::string_view name, const path::FsPath& app_folder);
  ~SingleInstanceLock() { Close(); }
  SingleInstanceLock(const SingleInstanceLock&) = delete;
  SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

  // True exactly when another holder has the lock. Any other failure leaves no lock and
  // reports false, so the caller runs as the first instance.
  bool AlreadyExists() const { return already_exists_; }
  bool Held() const { return fd_ >= 0; }
  // Releases the lock; a second call does nothing.
  void Close();

 private:
  int fd_ = -1;
  bool already_exists_ = false;
};

}  // namespace single_instance
