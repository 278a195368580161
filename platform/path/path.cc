#include "platform/path/path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "platform/codepage/codepage.h"

namespace path {

std::string Native(std::string_view p) {
  std::string out(p);
  for (size_t i = 0; i < out.size(); ++i) {
    auto byte = static_cast<unsigned char>(out[i]);
    if (byte >= 0x81 && byte <= 0xFE && i + 1 < out.size()) {
      ++i;  // a GBK trail byte may be 0x5C: it is not a separator
    } else if (out[i] == '\\') {
      out[i] = kSeparator;
    }
  }
  return out;
}

std::string ToFs(std::string_view p) { return codepage::AnsiToUtf8(Native(p)); }

std::string FromFs(std::string_view p) { return codepage::Utf8ToAnsi(p); }

std::string Join(std::string_view base, std::string_view child) {
  std::string out = Native(base);
  std::string tail = Native(child);
  if (out.empty()) return tail;
  if (tail.empty()) return out;
  while (out.size() > 1 && out.back() == kSeparator) out.pop_back();
  size_t skip = tail.find_first_not_of(kSeparator);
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

std::string JoinUtf8(std::string_view base, std::string_view utf8_child) {
  return Join(base, codepage::Utf8ToAnsi(utf8_child));
}

std::string Parent(std::string_view p) {
  std::string n = Native(p);
  while (n.size() > 1 && n.back() == kSeparator) n.pop_back();
  size_t pos = n.rfind(kSeparator);
  if (pos == std::string::npos) return "";
  if (pos == 0) return "/";
  return n.substr(0, pos);
}

std::string ProgramFolder() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return Parent(FromFs(std::string_view(buf, size_t(n))));
}

std::string AppFolder() {
  const char* named = std::getenv("VBX_APP_DIR");
  if (named == nullptr || *named == '\0') return ProgramFolder();
  std::string folder = FromFs(named);
  while (folder.size() > 1 && folder.back() == kSeparator) folder.pop_back();
  return folder;
}

void KeepAppFolderPrivate() {
  umask(077);
  const std::string folder = AppFolder();
  if (folder.empty() || folder == ProgramFolder()) return;
  const std::string fs = ToFs(folder);
  struct stat st{};
  if (stat(fs.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return;
  if ((st.st_mode & 077) != 0) chmod(fs.c_str(), st.st_mode & 0700);
}

}  // namespace path
