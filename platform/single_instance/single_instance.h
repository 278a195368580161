// One running instance per user session, in place of a named mutex: an exclusive flock on a
// lock file named after the mutex in the user's runtime folder. The lock goes with the
// process, so a crashed instance never blocks the next start.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace single_instance {

// $XDG_RUNTIME_DIR when it is this user's private folder, else $TMPDIR/vbx-locks-<uid> (/tmp
// without TMPDIR; made with mode 0700); nullopt when neither is usable (a folder or link another
// account made first is never used).
std::optional<std::string> LockFolder();
// The folder LockFolder takes, made or not: what a refusal names.
std::string LockFolderName();

class SingleInstanceLock {
 public:
  // Takes the lock of that name at once, without waiting.
  explicit SingleInstanceLock(std::string_view name);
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
