// Files written whole or not at all: made under a scratch name in the target's folder, synced and
// renamed into place only when complete, so that a kill, a full disk or a failed step never leaves a
// cut file under its final name. Every file the program writes whole (kept recordings, downloads)
// is placed here, and a test may fail or end the process at any write, sync, rename and unlink.
// Paths are GBK texts but where a file-system path is taken.
#pragma once

#include <sys/types.h>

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
// other writer of the program uses (an earlier unit download's "<target>.<uuid>.part" is not one).
std::string ScratchPath(const std::string& target);
// Whether a file name is a scratch name (also the short ".dl-<8 hex digits>.part" and the earlier
// "<target>.<digits>-<digits>.part").
bool IsScratchName(std::string_view name);

// A file as its folder holds it; known is false where there is none.
struct FileId {
  bool known = false;
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const FileId& o) const { return known && o.known && dev == o.dev && ino == o.ino; }
};
// The file at path itself (a link is not followed).
FileId IdOf(const path::FsPath& path);

// What a scratch file may take the place of at its target: whatever is there, nothing (the name
// must be free), or only the file `only` (one the student confirmed replacing).
struct Replace {
  enum class Kind { kAny, kNothing, kOnly } kind = Kind::kAny;
  FileId only;
  static Replace Any() { return {}; }
  static Replace Nothing() { return {Kind::kNothing, {}}; }
  static Replace Only(const FileId& id) { return {Kind::kOnly, id}; }
};

// A scratch file of its writer: made under a new ScratchPath of target and locked (flock) while it
// lives, so that every other process and thread sees it written, whatever pid or PID namespace the
// writer has. The writer appends to it, or opens path() by name and rewrites it in place. The file
// is removed at the end unless it was committed.
class Scratch {
 public:
  explicit Scratch(const std::string& target);
  // The same for a target the system named (fs_target), whose GBK text target is told to the hook;
  // the file is made with permissions mode (less the umask).
  Scratch(const path::FsPath& fs_target, const std::string& target, mode_t mode = 0666);
  // A scratch file of the short form in fs_folder, for a target whose own name may be as long as a
  // folder takes (a download's).
  struct InFolder {};
  Scratch(InFolder, const path::FsPath& fs_folder);
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  // False when the file could not be made (errno tells why).
  bool ok() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }
  const path::FsPath& fs_path() const { return fs_path_; }
  // Writes size bytes at the end of what was written (errno kept on failure).
  bool Append(const void* data, size_t size);
  // Places the written file at fs_target (its GBK text target is told to the hook): synced, renamed
  // there as replace allows and the folder synced; afterwards the file is no longer this scratch.
  // False with errno (EEXIST: the name is taken by a file replace keeps) and the scratch file kept.
  bool Commit(const path::FsPath& fs_target, const std::string& target, const Replace& replace = Replace::Any());
  bool Commit(const path::FsPath& fs_target, const Replace& replace = Replace::Any());
  // Removes the scratch file now (a failed or cancelled writer's).
  void Abandon();

 private:
  // Makes and locks the file fs_path_; false with errno.
  bool Create();
  // The file went to its final name: the lock ends, nothing is removed.
  void Renamed();

  std::string path_;
  path::FsPath fs_path_;
  mode_t mode_ = 0666;
  int fd_ = -1;
};

// Whether the scratch file at path is being written: its lock is held (by any process).
bool IsLiveScratch(const std::string& path);
bool IsLiveScratch(const path::FsPath& path);
// Removes the folder's scratch files whose lock nobody holds (what a kill left); answers how many
// went.
int RemoveDeadScratch(const std::string& folder);
int RemoveDeadScratch(const path::FsPath& folder);

// Writes target through make, which writes the file it is given (the scratch path) and answers
// whether it is whole. The file is synced, renamed over target and the folder synced; on any
// failure the scratch file is removed, target is left as it was and errno tells why.
bool Write(const std::string& target, const std::function<bool(const std::string& scratch)>& make);
// The same for a file-system path; the hook is told the GBK text of target and scratch.
bool Write(const path::FsPath& target, const std::function<bool(const path::FsPath& scratch)>& make);
// Writes size bytes as the file fs_target, made with permissions mode (less the umask), the way
// Write does; the hook is told its GBK text. False with errno, target left as it was.
bool WriteBytes(const path::FsPath& fs_target, const void* data, size_t size, mode_t mode = 0666);
// Writes size bytes to the open file as one step of a Write (errno kept on failure).
bool WriteChunk(int fd, const void* data, size_t size, const std::string& path);
// Copies source over target with Write; the reason of a failure is in errno.
bool Copy(const std::string& source, const std::string& target);
// The same for file-system paths (a folder the student chose); the hook is told their GBK text.
bool Copy(const path::FsPath& source, const path::FsPath& target);
// Whether both files hold the same bytes.
bool SameContent(const std::string& a, const std::string& b);
bool SameContent(const path::FsPath& a, const path::FsPath& b);
// Removes a file or link (never a folder); true when it is gone afterwards.
bool Remove(const std::string& path);
bool Remove(const path::FsPath& path);

}  // namespace whole_file
