#include "vbxclient/browser/maintenance.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/crash/crash.h"
#include "platform/path/path.h"
#include "platform/update/update.h"
#include "vbxclient/browser/arg_params.h"
#include "vbxclient/voxbee/runner/updates.h"
#include "vbxclient/voxbee/util/log_helper.h"

namespace {

path::FsPath g_crash_program_folder;  // set before the handlers, read only by them
std::atomic<bool> g_update_started{false};

}  // namespace

std::string GetClientVersion() { return "9.9.2"; }

bool InstallCrashHandler(const path::FsPath& program_folder) {
  if (program_folder.empty()) return false;  // said where the start checks the folder
  g_crash_program_folder = program_folder;
  const path::FsPath folder = path::Join(program_folder, "crash");
  if (crash::Install({kMainWindowTitle, GetClientVersion(), folder, OnCrash})) return true;
  const char* reason = std::strerror(errno);
  VBX_SETUP_FAILURE("%s",
                    ("不会记录崩溃：无法在 " + path::ShownUtf8(folder) + " 中安装崩溃处理（" + reason + "）").c_str());
  return false;
}

void RemoveCrashHandler() { crash::Uninstall(); }

std::vector<path::FsPath> CrashDatabases(const path::FsPath& program_folder) {
  std::vector<path::FsPath> out;
  if (program_folder.empty()) return out;
  DIR* dir = opendir(program_folder.c_str());
  if (!dir) return out;
  while (dirent* e = readdir(dir)) {
    const std::string_view name = e->d_name;
    if (name.size() < 4 || !name.ends_with(".db") || name == "utf.db") continue;
    path::FsPath full = path::JoinFs(program_folder, name);
    struct stat st{};
    if (stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode)) out.push_back(std::move(full));
  }
  closedir(dir);
  std::sort(out.begin(), out.end(), [](const path::FsPath& a, const path::FsPath& b) { return a.str() < b.str(); });
  return out;
}

bool OnCrash() {
  for (const path::FsPath& db : CrashDatabases(g_crash_program_folder)) crash::AddFile(db.c_str(), "db file");
  NotifyCompanion(kCopyDataCrashed);
  return true;
}

void InitAutoUpdate() {
  update::SetAppDetails("Voxbee", kMainWindowTitle, GetClientVersion());
  update::Init();
}

void OnServerVersionInfo(int forced, const std::string& version_no, const std::string& update_url,
                         const std::string& remark) {
  if (update_url.empty()) return;
  g_update_started.store(true);
  runner::SetUpdateInfo(forced == 1, version_no, remark);
  update::SetAppcastUrl(update_url);
  update::Init();
  update::CheckUpdateWithoutUi();
}

void CleanupAutoUpdate() {
  if (g_update_started.exchange(false)) update::Cleanup();
}
