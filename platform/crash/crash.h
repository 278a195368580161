// Crash reporting in place of the original crash-report library: handlers of the fatal
// signals write a crash record (program, version, signal, backtrace, the attached files)
// into a crash folder and copy the attached files beside it. Reports stay on this machine:
// nothing is uploaded.
#pragma once

#include <string>

namespace crash {

// Called inside the signal handler before the record is written; may attach files. False
// drops the record. It runs in a failing process: keep it short.
using CrashCallback = bool (*)();

struct InstallInfo {
  std::string app_name;
  std::string app_version;
  std::string crash_folder;  // created when missing
  CrashCallback callback = nullptr;
};

// Installs the handlers of SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT (on an alternate
// stack); a second install replaces the first. False when the folder cannot be made.
bool Install(const InstallInfo& info);
// Puts the previous handlers back and forgets the attached files.
void Uninstall();
bool IsInstalled();

// Attaches a file copied into the report at the time of the crash (at most 64 files, paths
// under 4096 bytes). Safe to call from the crash callback.
bool AddFile(const char* path, const char* description);

}  // namespace crash
