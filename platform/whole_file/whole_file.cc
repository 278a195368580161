#include "platform/whole_file/whole_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/path/path.h"

namespace whole_file {

namespace {

std::atomic<FaultHook> g_hook{nullptr};
std::atomic<unsigned> g_sequence{0};

constexpr char kScratchEnd[] = ".whole-part";
constexpr char kOldScratchEnd[] = ".part";
// The short form: ".dl-<8 hex digits>.part".
constexpr char kShortStart[] = ".dl-";
constexpr size_t kShortDigits = 8;

uint64_t RandomBits() {
  uint64_t random = 0;
  if (getrandom(&random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
    random = (static_cast<uint64_t>(getpid()) << 32) ^ static_cast<uint64_t>(time(nullptr));
  return random ^ g_sequence.fetch_add(1);
}

bool IsHex(std::string_view s) { return s.find_first_not_of("0123456789abcdef") == std::string_view::npos; }

// The folder part of a file-system path ("." for a bare name).
std::string FolderOf(const std::string& fs_path) {
  const size_t slash = fs_path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : fs_path.substr(0, slash);
}

void SyncFolder(const std::string& fs_path) {
  const int fd = open(FolderOf(fs_path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// Whether the regular file open at fd is still the one named fs_path.
bool StillNamed(int fd, const char* fs_path) {
  struct stat held{}, named{};
  return fstat(fd, &held) == 0 && lstat(fs_path, &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino && S_ISREG(named.st_mode);
}

// Syncs a written file's data to the disk; the hook is told the GBK text.
bool SyncFile(const path::FsPath& fs_path, const std::string& path) {
  if (!StepAllowed(Step::kSync, path)) return false;
  const int fd = open(fs_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = fsync(fd) == 0;
  const int error = errno;
  close(fd);
  errno = error;
  return synced;
}

}  // namespace

void SetFaultHook(FaultHook hook) { g_hook.store(hook); }

bool StepAllowed(Step step, const std::string& path) {
  const FaultHook hook = g_hook.load();
  if (hook == nullptr || hook(step, path)) return true;
  errno = EIO;
  return false;
}

std::string ScratchPath(const std::string& target) {
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(RandomBits()));
  return target + "." + hex + kScratchEnd;
}

bool IsScratchName(std::string_view name) {
  auto ends = [&](std::string_view end) {
    return name.size() > end.size() && name.substr(name.size() - end.size()) == end;
  };
  auto field = [&](size_t end_size) {
    const std::string_view stem = name.substr(0, name.size() - end_size);
    const size_t dot = stem.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? std::string_view() : stem.substr(dot + 1);
  };
  if (ends(kScratchEnd)) {
    const std::string_view hex = field(sizeof(kScratchEnd) - 1);
    return hex.size() == 16 && IsHex(hex);
  }
  const size_t short_size = sizeof(kShortStart) - 1 + kShortDigits + sizeof(kOldScratchEnd) - 1;
  if (name.size() == short_size && name.starts_with(kShortStart) && ends(kOldScratchEnd))
    return IsHex(name.substr(sizeof(kShortStart) - 1, kShortDigits));
  // The earlier form "<target>.<pid>-<n>.part" (an earlier cache download's "<target>.<job>.part" is not).
  if (!ends(kOldScratchEnd)) return false;
  const std::string_view old = field(sizeof(kOldScratchEnd) - 1);
  const size_t dash = old.find('-');
  if (dash == std::string_view::npos) return false;
  const std::string_view pid = old.substr(0, dash), n = old.substr(dash + 1);
  auto digits = [](std::string_view s) {
    return !s.empty() && s.size() < 11 && s.find_first_not_of("0123456789") == std::string_view::npos;
  };
  return digits(pid) && digits(n);
}

Scratch::Scratch(const std::string& target) : Scratch(path::ToFs(target), target) {}

Scratch::Scratch(const path::FsPath& fs_target, const std::string& target, mode_t mode) : mode_(mode) {
  for (int tries = 0; tries < 8; ++tries) {
    path_ = ScratchPath(target);
    fs_path_ = path::FsPath::FromSystem(fs_target.str() + path_.substr(target.size()));
    if (Create() || errno != EEXIST) break;
  }
}

Scratch::Scratch(InFolder, const path::FsPath& fs_folder) {
  for (int tries = 0; tries < 16; ++tries) {
    char name[sizeof(kShortStart) + kShortDigits + sizeof(kOldScratchEnd)];
    std::snprintf(name, sizeof name, "%s%08x%s", kShortStart, static_cast<unsigned>(RandomBits()), kOldScratchEnd);
    fs_path_ = path::JoinFs(fs_folder, name);
    path_ = path::FromFs(fs_path_);
    if (Create() || errno != EEXIST) break;
  }
}

bool Scratch::Create() {
  fd_ = open(fs_path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode_);
  if (fd_ < 0) return false;
  if (flock(fd_, LOCK_EX) != 0) {
    const int error = errno;
    unlink(fs_path_.c_str());
    close(fd_);
    fd_ = -1;
    errno = error;
    return false;
  }
  // A cleaner may have taken the file for a dead one before the lock was ours, and removed it.
  if (StillNamed(fd_, fs_path_.c_str())) return true;
  close(fd_);
  fd_ = -1;
  errno = EEXIST;  // a new name is tried
  return false;
}

Scratch::~Scratch() { Abandon(); }

void Scratch::Renamed() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool Scratch::Append(const void* data, size_t size) {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  return WriteChunk(fd_, data, size, path_);
}

namespace {

// Renames scratch to target as replace allows; errno on failure (EEXIST: the name is kept).
bool PlaceFile(const path::FsPath& scratch, const path::FsPath& target, const Replace& replace) {
  const char* from = scratch.c_str();
  const char* to = target.c_str();
  if (replace.kind == Replace::Kind::kAny) return std::rename(from, to) == 0;
  if (replace.kind == Replace::Kind::kOnly && replace.only.known &&
      renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE) == 0) {
    if (IdOf(scratch) == replace.only) {
      unlink(from);
      return true;
    }
    // Another file took the name since it was confirmed: it goes back.
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE) != 0) return false;
  }
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
  // A file system that cannot rename so: a new link fails where the name is taken.
  if (errno != EINVAL || link(from, to) != 0) return false;
  unlink(from);
  return true;
}

}  // namespace

bool Scratch::Commit(const path::FsPath& fs_target, const std::string& target, const Replace& replace) {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  if (!SyncFile(fs_path_, path_) || !StepAllowed(Step::kRename, target) || !PlaceFile(fs_path_, fs_target, replace))
    return false;  // errno kept
  Renamed();
  SyncFolder(fs_target.str());
  return true;
}

bool Scratch::Commit(const path::FsPath& fs_target, const Replace& replace) {
  return Commit(fs_target, path::FromFs(fs_target), replace);
}

void Scratch::Abandon() {
  if (fd_ < 0) return;
  const int error = errno;
  unlink(fs_path_.c_str());
  close(fd_);
  fd_ = -1;
  errno = error;
}

FileId IdOf(const path::FsPath& path) {
  struct stat st{};
  if (lstat(path.c_str(), &st) != 0) return {};
  return {true, st.st_dev, st.st_ino};
}

namespace {

enum class Liveness { kLive, kDead, kUnknown };

// Whether anyone holds the lock of the scratch file; with kDead, *fd holds the lock and the file
// it was taken on is still the one at the path.
Liveness ScratchLiveness(const std::string& fs_path, int* fd) {
  *fd = open(fs_path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (*fd < 0) return Liveness::kUnknown;
  if (flock(*fd, LOCK_EX | LOCK_NB) != 0) {
    const Liveness liveness = errno == EWOULDBLOCK ? Liveness::kLive : Liveness::kUnknown;
    close(*fd);
    *fd = -1;
    return liveness;
  }
  if (StillNamed(*fd, fs_path.c_str())) return Liveness::kDead;
  close(*fd);
  *fd = -1;
  return Liveness::kUnknown;
}

}  // namespace

bool IsLiveScratch(const std::string& path) { return IsLiveScratch(path::ToFs(path)); }

bool IsLiveScratch(const path::FsPath& path) {
  int fd = -1;
  const Liveness liveness = ScratchLiveness(path.str(), &fd);
  if (fd >= 0) close(fd);
  return liveness == Liveness::kLive;
}

int RemoveDeadScratch(const std::string& folder) { return RemoveDeadScratch(path::ToFs(folder)); }

int RemoveDeadScratch(const path::FsPath& folder) {
  int removed = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder.str(), ec)) {
    std::error_code e;
    const std::string fs_name = entry.path().filename().string();
    if (entry.is_symlink(e) || !entry.is_regular_file(e) || !IsScratchName(fs_name)) continue;
    const path::FsPath file = path::JoinFs(folder, fs_name);
    int fd = -1;
    // Removed while its lock is held here: no writer can take it up meanwhile.
    if (ScratchLiveness(file.str(), &fd) == Liveness::kDead && StepAllowed(Step::kUnlink, path::FromFs(file)) &&
        unlink(file.c_str()) == 0)
      ++removed;
    if (fd >= 0) close(fd);
  }
  return removed;
}

namespace {

// Write on the file-system path fs_target, whose GBK text (for the hook) is target; make writes
// the scratch file, given as both.
bool WriteFs(const path::FsPath& fs_target, const std::string& target,
             const std::function<bool(const path::FsPath& fs_scratch, const std::string& scratch)>& make) {
  Scratch scratch(fs_target, target);
  if (!scratch.ok()) return false;
  bool whole = false;
  try {
    whole = make(scratch.fs_path(), scratch.path());
  } catch (...) {
    errno = EIO;
  }
  // On failure the scratch file goes with its lock, errno kept.
  return whole && scratch.Commit(fs_target, target);
}

// Copies the file source into the new file scratch (its GBK text for the hook); errno on failure.
bool CopyInto(const path::FsPath& source, const path::FsPath& fs_scratch, const std::string& scratch) {
  const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  const int out = open(fs_scratch.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out < 0) {
    const int error = errno;
    close(in);
    errno = error;
    return false;
  }
  std::vector<char> buffer(64 * 1024);
  bool copied = true;
  for (;;) {
    const ssize_t n = read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) copied = false;
    if (n <= 0) break;
    if (!WriteChunk(out, buffer.data(), static_cast<size_t>(n), scratch)) {
      copied = false;
      break;
    }
  }
  int error = errno;
  close(in);
  if (close(out) != 0 && copied) {
    copied = false;
    error = errno;
  }
  errno = error;
  return copied;
}

}  // namespace

bool Write(const std::string& target, const std::function<bool(const std::string& scratch)>& make) {
  return WriteFs(path::ToFs(target), target,
                 [&](const path::FsPath&, const std::string& scratch) { return make(scratch); });
}

bool Write(const path::FsPath& target, const std::function<bool(const path::FsPath& scratch)>& make) {
  return WriteFs(target, path::FromFs(target),
                 [&](const path::FsPath& fs_scratch, const std::string&) { return make(fs_scratch); });
}

bool WriteBytes(const path::FsPath& fs_target, const void* data, size_t size, mode_t mode) {
  const std::string target = path::FromFs(fs_target);
  Scratch scratch(fs_target, target, mode);
  return scratch.ok() && scratch.Append(data, size) && scratch.Commit(fs_target, target);
}

bool WriteChunk(int fd, const void* data, size_t size, const std::string& path) {
  const char* at = static_cast<const char*>(data);
  while (size > 0) {
    if (!StepAllowed(Step::kWrite, path)) return false;
    const ssize_t n = ::write(fd, at, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    at += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool Copy(const std::string& source, const std::string& target) {
  const path::FsPath fs_source = path::ToFs(source);
  return Write(target, [&](const std::string& scratch) { return CopyInto(fs_source, path::ToFs(scratch), scratch); });
}

bool Copy(const path::FsPath& source, const path::FsPath& target) {
  return WriteFs(target, path::FromFs(target), [&](const path::FsPath& fs_scratch, const std::string& scratch) {
    return CopyInto(source, fs_scratch, scratch);
  });
}

bool SameContent(const std::string& a, const std::string& b) { return SameContent(path::ToFs(a), path::ToFs(b)); }

bool SameContent(const path::FsPath& a, const path::FsPath& b) {
  FILE* fa = std::fopen(a.c_str(), "rb");
  FILE* fb = std::fopen(b.c_str(), "rb");
  bool same = fa != nullptr && fb != nullptr;
  std::vector<char> ba(64 * 1024), bb(64 * 1024);
  while (same) {
    const size_t na = std::fread(ba.data(), 1, ba.size(), fa);
    const size_t nb = std::fread(bb.data(), 1, bb.size(), fb);
    same = na == nb && std::memcmp(ba.data(), bb.data(), na) == 0 && !std::ferror(fa) && !std::ferror(fb);
    if (na < ba.size()) break;
  }
  if (fa != nullptr) std::fclose(fa);
  if (fb != nullptr) std::fclose(fb);
  return same;
}

namespace {

// Remove on the file-system path fs_path, whose GBK text (for the hook) is path.
bool RemoveFs(const path::FsPath& fs_path, const std::string& path) {
  struct stat st{};
  if (lstat(fs_path.c_str(), &st) != 0) return errno == ENOENT;
  if (S_ISDIR(st.st_mode)) return false;
  if (!StepAllowed(Step::kUnlink, path)) return false;
  return unlink(fs_path.c_str()) == 0 || errno == ENOENT;
}

}  // namespace

bool Remove(const std::string& path) { return RemoveFs(path::ToFs(path), path); }

bool Remove(const path::FsPath& path) { return RemoveFs(path, path::FromFs(path)); }

}  // namespace whole_file
