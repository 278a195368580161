/*
 * Turns GBK text paths into the bytes the file system takes and back, joins and splits them, and
 * finds the program's folders from the environment and /proc. Text passes through Native first, so
 * later steps see a single kind of separator. ToFs and FromFs share one process-wide table, filled
 * by FromSystemFolder, that pairs a folder's lossy text with its real bytes. Such a folder has to
 * be registered before its text is converted, or the "?" in the text stays in the path. Joins onto
 * an FsPath convert the child alone and need no table.
 */
#include "platform/path/path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

#include "platform/codepage/codepage.h"

namespace path {

std::string Native(std::string_view p) {
  std::string out(p);
  for (size_t i = 0; i < out.size(); ++i) {
    auto byte = static_cast<unsigned char>(out[i]);
    // A lead byte takes the next byte with it: in D5 5C 5C the first 5C is skipped and the second
    // becomes "/". A lead byte at the very end has no trail byte and stays as it is.
    if (byte >= 0x81 && byte <= 0xFE && i + 1 < out.size()) {
      ++i;  // a GBK trail byte may be 0x5C: it is not a separator
    } else if (out[i] == '\\') {
      out[i] = kSeparator;
    }
  }
  return out;
}

namespace {

// The system folders whose GBK text is not their own: (text, file-system bytes), longest text
// first. Only added to; read on every conversion once one is there.
struct SystemFolders {
  std::shared_mutex mutex;
  std::vector<std::pair<std::string, std::string>> folders;
  // Lets conversions skip the lock while the table is empty; never cleared once set.
  std::atomic<bool> any{false};
};

SystemFolders& Folders() {
  static SystemFolders folders;
  return folders;
}

// Whether p is the folder or a path under it.
bool Under(std::string_view p, std::string_view folder) {
  // The prefix must end at a part boundary: "/a/j?rg" covers "/a/j?rg/x" but not "/a/j?rg2". A p
  // shorter than the folder fails the comparison, so the index stays in range.
  return p.substr(0, folder.size()) == folder && (p.size() == folder.size() || p[folder.size()] == kSeparator);
}

// A lone "/" is kept, so the root does not become an empty path.
std::string TrimmedFolder(std::string folder) {
  while (folder.size() > 1 && folder.back() == kSeparator) folder.pop_back();
  return folder;
}

}  // namespace

FsPath ToFs(std::string_view p) {
  const std::string n = Native(p);
  SystemFolders& f = Folders();
  if (f.any.load(std::memory_order_acquire)) {
    std::shared_lock lock(f.mutex);
    // With the longest text first, the first match is the innermost folder. Its stored bytes
    // replace the prefix and only the rest is converted.
    for (const auto& [text, fs] : f.folders)
      if (Under(n, text)) return FsPath::FromSystem(fs + codepage::AnsiToUtf8(std::string_view(n).substr(text.size())));
  }
  return FsPath::FromSystem(codepage::AnsiToUtf8(n));
}

std::string FromFs(std::string_view p) {
  SystemFolders& f = Folders();
  if (f.any.load(std::memory_order_acquire)) {
    std::shared_lock lock(f.mutex);
    // The table is ordered by text length, not byte length ("ö" is two bytes in UTF-8 but one "?"
    // in the text), so the longest byte match is searched for.
    const std::pair<std::string, std::string>* best = nullptr;
    for (const auto& entry : f.folders)
      if (Under(p, entry.second) && (!best || entry.second.size() > best->second.size())) best = &entry;
    if (best) return best->first + codepage::Utf8ToAnsi(p.substr(best->second.size()));
  }
  return codepage::Utf8ToAnsi(p);
}

std::string FromFs(const FsPath& p) { return FromFs(std::string_view(p.str())); }

std::string ShownUtf8(const FsPath& p) { return codepage::WideToUtf8(codepage::Utf8ToWide(p.str())); }

std::string FromSystemFolder(std::string_view fs_folder) {
  const std::string fs = TrimmedFolder(std::string(fs_folder));
  std::string text = FromFs(fs);
  // A folder whose text already leads back to its bytes needs no entry; this also covers one
  // registered before. ToFs locks the same non-recursive mutex, so the check has to come before
  // the lock below.
  if (fs.empty() || ToFs(text).str() == fs) return text;
  SystemFolders& f = Folders();
  std::unique_lock lock(f.mutex);
  // Another thread may have added this text since the check above, so the table is searched again
  // under the exclusive lock.
  for (const auto& [known, known_fs] : f.folders) {
    if (known != text) continue;
    if (known_fs == fs) return text;
    std::fprintf(stderr, "%s: 文件夹 %s 在 GBK 中没有自己的名称：%s 已经代表 %s\n",
                 program_invocation_short_name, fs.c_str(), codepage::AnsiToUtf8(text).c_str(), known_fs.c_str());
    return {};
  }
  // Inserting after all texts of equal or greater length keeps the order ToFs relies on.
  auto at = f.folders.begin();
  while (at != f.folders.end() && at->first.size() >= text.size()) ++at;
  f.folders.emplace(at, text, fs);
  f.any.store(true, std::memory_order_release);
  return text;
}

std::string Join(std::string_view base, std::string_view child) {
  std::string out = Native(base);
  std::string tail = Native(child);
  if (out.empty()) return tail;
  if (tail.empty()) return out;
  while (out.size() > 1 && out.back() == kSeparator) out.pop_back();
  size_t skip = tail.find_first_not_of(kSeparator);
  // Leading separators of the child are dropped, so "/app" and "/x" give "/app/x"; a child of
  // separators alone adds nothing.
  if (skip == std::string::npos) return out;
  if (out.back() != kSeparator) out.push_back(kSeparator);
  out.append(tail, skip);
  return out;
}

std::string Join(std::string_view base, std::initializer_list<std::string_view> children) {
  std::string out(base);
  for (std::string_view child : children) out = Join(out, child);
  return out;
}

FsPath Join(const FsPath& base, std::string_view child) {
  return JoinFs(base, codepage::AnsiToUtf8(Native(child)));
}

FsPath Join(const FsPath& base, std::initializer_list<std::string_view> children) {
  FsPath out = base;
  for (std::string_view child : children) out = Join(out, child);
  return out;
}

FsPath JoinFs(const FsPath& base, std::string_view fs_child) {
  // Bytes of the file system: a "\" is a character of a name there, never a separator.
  std::string out = base.str();
  if (out.empty()) return FsPath::FromSystem(std::string(fs_child));
  const size_t skip = fs_child.find_first_not_of(kSeparator);
  if (skip == std::string_view::npos) return base;
  while (out.size() > 1 && out.back() == kSeparator) out.pop_back();
  if (out.back() != kSeparator) out.push_back(kSeparator);
  out.append(fs_child.substr(skip));
  return FsPath::FromSystem(std::move(out));
}

std::string JoinUtf8(std::string_view base, std::string_view utf8_child) {
  return Join(base, codepage::Utf8ToAnsi(utf8_child));
}

std::string Parent(std::string_view p) {
  std::string n = Native(p);
  while (n.size() > 1 && n.back() == kSeparator) n.pop_back();
  size_t pos = n.rfind(kSeparator);
  if (pos == std::string::npos) return "";
  // The root is its own parent, so a loop that climbs with Parent has to stop there.
  if (pos == 0) return "/";
  return n.substr(0, pos);
}

FsPath UserDataFolder() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg != nullptr && *xdg != '\0') return FsPath::FromSystem(xdg);
  const char* home = std::getenv("HOME");
  return JoinFs(FsPath::FromSystem(home != nullptr ? home : ""), ".local/share");
}

FsPath ProgramFolder() {
  char buf[PATH_MAX];
  // readlink writes no terminating null; only the returned length bounds the text.
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  const std::string_view exe(buf, size_t(n));
  const size_t slash = exe.rfind(kSeparator);
  if (slash == std::string_view::npos) return {};
  // For a program directly under the root, slash is 0 and the folder is "/", not an empty path.
  return FsPath::FromSystem(std::string(slash == 0 ? exe.substr(0, 1) : exe.substr(0, slash)));
}

FsPath AppFolder() {
  const char* named = std::getenv("VBX_APP_DIR");
  if (named == nullptr || *named == '\0') return ProgramFolder();
  return FsPath::FromSystem(TrimmedFolder(named));
}

void KeepAppFolderPrivate() {
  // Comes before the early returns, so new files are private even when no folder is changed.
  umask(077);
  const FsPath fs = AppFolder();
  if (fs.empty() || fs == ProgramFolder()) return;
  struct stat st{};
  if (stat(fs.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return;
  // Keeps the owner's bits and clears the rest: 0755 becomes 0700, 0550 becomes 0500.
  if ((st.st_mode & 077) != 0) chmod(fs.c_str(), st.st_mode & 0700);
}

}  // namespace path
