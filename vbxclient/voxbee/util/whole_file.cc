#include "vbxclient/voxbee/util/whole_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/path/path.h"

namespace whole_file {

namespace {

std::atomic<FaultHook> g_hook{nullptr};
std::atomic<unsigned> g_sequence{0};

constexpr char kScratchEnd[] = ".part";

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
  return target + "." + std::to_string(getpid()) + "-" + std::to_string(g_sequence.fetch_add(1)) + kScratchEnd;
}

bool IsScratchName(std::string_view name, long* pid) {
  const size_t end_size = sizeof(kScratchEnd) - 1;
  if (name.size() <= end_size || name.substr(name.size() - end_size) != kScratchEnd) return false;
  if (pid != nullptr) {
    // "<target>.<pid>-<n>.part"; an older scratch name has no dash part.
    std::string_view stem = name.substr(0, name.size() - end_size);
    const size_t dash = stem.rfind('-');
    if (dash != std::string_view::npos) stem = stem.substr(0, dash);
    const size_t dot = stem.rfind('.');
    const std::string digits(dot == std::string_view::npos ? std::string_view() : stem.substr(dot + 1));
    *pid = !digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos && digits.size() < 10
               ? std::stol(digits)
               : 0;
  }
  return true;
}

bool IsLiveScratch(std::string_view name) {
  long pid = 0;
  if (!IsScratchName(name, &pid) || pid <= 0) return false;
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

int RemoveDeadScratch(const std::string& folder) {
  int removed = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(path::ToFs(folder), ec)) {
    std::error_code e;
    const std::string name = path::FromFs(entry.path().filename().string());
    if (!entry.is_regular_file(e) || !IsScratchName(name) || IsLiveScratch(name)) continue;
    if (Remove(path::Join(folder, name))) ++removed;
  }
  return removed;
}

namespace {

// Write on the file-system path fs_target, whose GBK text (for the hook) is target; make writes
// the scratch file, given as both.
bool WriteFs(const path::FsPath& fs_target, const std::string& target,
             const std::function<bool(const path::FsPath& fs_scratch, const std::string& scratch)>& make) {
  const std::string scratch = ScratchPath(target);
  const path::FsPath fs_scratch = path::FsPath::FromSystem(fs_target.str() + scratch.substr(target.size()));
  bool whole = false;
  try {
    whole = make(fs_scratch, scratch);
  } catch (...) {
    errno = EIO;
  }
  if (whole) whole = SyncFile(fs_scratch, scratch);
  if (whole) whole = StepAllowed(Step::kRename, target) && std::rename(fs_scratch.c_str(), fs_target.c_str()) == 0;
  if (whole) {
    SyncFolder(fs_target.str());
    return true;
  }
  const int error = errno;
  unlink(fs_scratch.c_str());
  errno = error;
  return false;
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

bool SameContent(const std::string& a, const std::string& b) {
  FILE* fa = std::fopen(path::ToFs(a).c_str(), "rb");
  FILE* fb = std::fopen(path::ToFs(b).c_str(), "rb");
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

bool Remove(const std::string& path) {
  const std::string fs_path = path::ToFs(path);
  struct stat st{};
  if (lstat(fs_path.c_str(), &st) != 0) return errno == ENOENT;
  if (S_ISDIR(st.st_mode)) return false;
  if (!StepAllowed(Step::kUnlink, path)) return false;
  return unlink(fs_path.c_str()) == 0 || errno == ENOENT;
}

}  // namespace whole_file
