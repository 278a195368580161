// Crash reporting in place of the original crash-report library: handlers of the fatal
// signals write a crash record (program, version, signal, backtrace, the attached files)
// into a crash folder and copy the attached files beside it. Reports stay on this machine:
// nothing is uploaded.
#pragma once

#include <string>

#include "platform/path/path.h"

namespace crash {

// Called before the record is written; may attach files. False drops the record. It runs on
// the reporter's own thread, not in the signal handler, so it may allocate and block; the
// failed thread waits for it at most callback_wait_ms and then writes the record without it
// (a lock the failed thread holds would otherwise hang the process).
using CrashCallback = bool (*)();

struct InstallInfo {
  std::string app_name;
  std::string app_version;
  path::FsPath crash_folder;  // made with its parents when missing
  CrashCallback callback = nullptr;
  int callback_wait_ms = 10000;
};

// Installs the handlers of SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT (on an alternate
// stack: the calling thread's, and one of its own for every thread started afterwards, so that
// a stack overflow on any of them is recorded); a second install replaces the first. False when
// the folder cannot be made (errno says why).
bool Install(const InstallInfo& info);
// Puts the previous handlers back and forgets the attached files.
void Uninstall();
bool IsInstalled();

// Attaches a file copied into the report at the time of the crash (at most 64 files, paths
// under 4096 bytes). Safe to call from the crash callback.
bool AddFile(const char* path, const char* description);

}  // namespace crash
