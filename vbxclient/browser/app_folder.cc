#include "vbxclient/browser/app_folder.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/path/path.h"

namespace app_folder {
namespace {

namespace fs = std::filesystem;

bool Skipped(const std::string& name) { return name == "vbxclient" || name == "VbxExamProtect" || name == "renderer"; }

// A launcher's link: to NAME in an install's program folder, this one or another.
bool LauncherLink(const fs::path& target, const std::string& name) {
  static const std::string kProgramFolder = "/" VBX_INSTALL_APPDIR;
  const std::string parent = target.parent_path().string();
  return target.is_absolute() && target.filename() == name && parent.size() > kProgramFolder.size() &&
         parent.compare(parent.size() - kProgramFolder.size(), kProgramFolder.size(), kProgramFolder) == 0;
}

}  // namespace

std::string Prepare(const path::FsPath& folder, const path::FsPath& program) {
  const fs::path app = folder.fs();
  const fs::path own = program.fs();
  std::error_code ec;
  if (fs::equivalent(app, own, ec)) return "";  // the program keeps its files in its own folder
  fs::create_directories(app, ec);
  if (ec || !fs::is_directory(app, ec) || access(app.c_str(), W_OK | X_OK) != 0)
    return "无法写入应用程序文件夹 " + app.string() + (ec ? "（" + ec.message() + "）" : "");
  for (const fs::directory_entry& entry : fs::directory_iterator(own, ec)) {
    const std::string name = entry.path().filename();
    if (Skipped(name)) continue;
    const fs::path link = app / name;
    std::error_code status_ec;
    const fs::file_status status = fs::symlink_status(link, status_ec);
    if (fs::is_symlink(status)) {
      std::error_code read_ec;
      const fs::path target = fs::read_symlink(link, read_ec);
      if (!read_ec && target == entry.path()) continue;
      const bool dangling = !fs::exists(link, status_ec);
      if (!dangling && !LauncherLink(target, name)) continue;
      fs::remove(link, status_ec);
    } else if (fs::exists(status)) {
      continue;
    }
    std::error_code link_ec;
    fs::create_symlink(entry.path(), link, link_ec);
    if (link_ec)
      return "无法在应用程序文件夹 " + app.string() + " 中链接 " + entry.path().string() + "（" + link_ec.message() + "）";
  }
  if (ec) return "无法读取程序文件夹 " + own.string() + "（" + ec.message() + "）";
  // What an earlier install linked in and this one does not hold.
  for (const fs::directory_entry& entry : fs::directory_iterator(app, ec)) {
    std::error_code entry_ec;
    if (!entry.is_symlink(entry_ec)) continue;
    const std::string name = entry.path().filename();
    const fs::path target = fs::read_symlink(entry.path(), entry_ec);
    if (entry_ec || !LauncherLink(target, name) || Skipped(name)) continue;
    if (!fs::exists(fs::symlink_status(own / name, entry_ec))) fs::remove(entry.path(), entry_ec);
  }
  return "";
}

}  // namespace app_folder
