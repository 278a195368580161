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
#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/util/log_helper.h"

namespace {

std::string g_crash_program_folder;  // set before the handlers, read only by them
std::atomic<bool> g_update_started{false};

}  // namespace

std::string GetClientVersion() { return "9.9.2"; }

bool InstallCrashHandler(const std::string& program_folder) {
  if (program_folder.empty()) return false;  // said where the start checks the folder
  g_crash_program_folder = program_folder;
  const std::string folder = path::Join(program_folder, "crash");
  if (crash::Install({kMainWindowTitle, GetClientVersion(), path::ToFs(folder), OnCrash})) return true;
  const char* reason = std::strerror(errno);
  VBX_SETUP_FAILURE(
      "%s",
      ("不会记录崩溃：无法在 " + path::ShownUtf8(path::ToFs(folder)) + " 中安装崩溃处理（" + reason + "）").c_str());
  return false;
}

void RemoveCrashHandler() { crash::Uninstall(); }

std::vector<std::string> CrashDatabases(const std::string& program_folder) {
  std::vector<std::string> out;
  if (program_folder.empty()) return out;
  DIR* dir = opendir(path::ToFs(program_folder).c_str());
  if (!dir) return out;
  while (dirent* e = readdir(dir)) {
    std::string name = path::FromFs(e->d_name);
    if (name.size() < 4 || name.compare(name.size() - 3, 3, ".db") != 0 || name == "utf.db") continue;
    std::string full = path::Join(program_folder, name);
    struct stat st{};
    if (stat(path::ToFs(full).c_str(), &st) == 0 && S_ISREG(st.st_mode)) out.push_back(full);
  }
  closedir(dir);
  std::sort(out.begin(), out.end());
  return out;
}

bool OnCrash() {
  for (const std::string& db : CrashDatabases(g_crash_program_folder)) crash::AddFile(path::ToFs(db).c_str(), "db file");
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
  if (VbxRunner* runner = VbxRunner::Get()) runner->SetUpdateInfo(forced == 1, version_no, remark);
  update::SetAppcastUrl(update_url);
  update::Init();
  update::CheckUpdateWithoutUi();
}

void CleanupAutoUpdate() {
  if (g_update_started.exchange(false)) update::Cleanup();
}
