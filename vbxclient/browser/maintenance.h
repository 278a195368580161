// Crash reporting and the update check of the browser process.
#pragma once

#include <string>
#include <vector>

#include "platform/path/path.h"

// "9.9.2".
std::string GetClientVersion();

// Installs the crash handlers of this process; records go to "crash" in the program folder
// (made when missing) and stay on this machine. A folder that cannot be made is said on stderr
// and in the log; false then, and for an empty program folder.
bool InstallCrashHandler(const path::FsPath& program_folder);
void RemoveCrashHandler();
// The databases attached to a crash report: the plain files "*.db" directly in the folder
// but "utf.db", by full path, sorted.
std::vector<path::FsPath> CrashDatabases(const path::FsPath& program_folder);
// The crash callback: attaches the databases and tells the companion (2026).
bool OnCrash();

// Prepares the update checker without contacting anything.
void InitAutoUpdate();
// After a version reply: with an update address, stores the version facts in the runner and
// starts a check of that appcast. On the main thread.
void OnServerVersionInfo(int forced, const std::string& version_no, const std::string& update_url,
                         const std::string& remark);
// Cleans the checker up when a check was started.
void CleanupAutoUpdate();
