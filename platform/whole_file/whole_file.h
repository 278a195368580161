// Files written whole or not at all: made under a scratch name in the target's folder, synced and
// renamed into place only when complete, so that a kill, a full disk or a failed step never leaves a
// cut file under its final name. Every write, sync, rename and unlink of a kept recording goes
// through here, and a test may fail or end the process at any of those steps. Paths are GBK texts
// but where a file-system path is taken.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/path/path.h"

namespace whole_file {

enum class Step { kWrite, kSync, kRename, kUnlink };

// Asked before each step on path: false fails the step with EIO (the test's full disk or failed
// call); a hook may also end the process there. Null: every step runs.
using FaultHook = bool (*)(Step step, const std::string& path);
void SetFaultHook(FaultHook hook);
// True when the step may run; false with errno EIO when the hook refused it.
bool StepAllowed(Step step, const std::string& path);

// A new scratch name of target, in its folder: "<target>.<16 hex digits>.whole-part", a form no
// other writer of the program uses (a download's "<target>.<uuid>.part" is not one).
std::string ScratchPath(const std::string& target);
// Whether a file name is a scratch name (also the earlier "<target>.<digits>-<digits>.part").
bool IsScratchName(std::string_view name);

// A scratch file of its writer: made under a new ScratchPath of target and locked (flock) while it
// lives, so that every other process and thread sees it written, whatever pid or PID namespace the
// writer has. The writer opens path() by name and rewrites it in place. The file is removed at the
// end unless Renamed was called after it was renamed into place.
class Scratch {
 public:
  explicit Scratch(const std::string& target);
  // The same for a target the system named (fs_target), whose GBK text target is told to the hook.
  Scratch(const path::FsPath& fs_target, const std::string& target);
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  // False when the file could not be made (errno tells why).
  bool ok() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }
  const path::FsPath& fs_path() const { return fs_path_; }
  // The file went to its final name: the lock ends, nothing is removed.
  void Renamed();

 private:
  std::string path_;
  path::FsPath fs_path_;
  int fd_ = -1;
};

// Whether the scratch file at path is being written: its lock is held (by any process).
bool IsLiveScratch(const std::string& path);
// Removes the folder's scratch files whose lock nobody holds (what a kill left); answers how many
// went.
int RemoveDeadScratch(const std::string& folder);

// Writes target through make, which writes the file it is given (the scratch path) and answers
// whether it is whole. The file is synced, renamed over target and the folder synced; on any
// failure the scratch file is removed, target is left as it was and errno tells why.
bool Write(const std::string& target, const std::function<bool(const std::string& scratch)>& make);
// Writes size bytes to the open file as one step of a Write (errno kept on failure).
bool WriteChunk(int fd, const void* data, size_t size, const std::string& path);
// Copies source over target with Write; the reason of a failure is in errno.
bool Copy(const std::string& source, const std::string& target);
// The same for file-system paths (a folder the student chose); the hook is told their GBK text.
bool Copy(const path::FsPath& source, const path::FsPath& target);
// Whether both files hold the same bytes.
bool SameContent(const std::string& a, const std::string& b);
// Removes a file or link (never a folder); true when it is gone afterwards.
bool Remove(const std::string& path);

}  // namespace whole_file
