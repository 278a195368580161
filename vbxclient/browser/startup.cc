/*
 * Drives a process through one of three paths: a sub-process returns its result early, a second
 * instance passes its token on and leaves, and the first instance runs the message loop between
 * full set-up and shut-down. Every path releases the application object last.
 */
#include "vbxclient/browser/startup.h"

#include "vbxclient/voxbee/util/file_util.h"

int RunMain(ProcessSteps& s) {
  s.InstallCrashReporting();
  s.CreateCommandLine();
  s.CreateApplication();
  int sub_process_result = s.ExecuteSubProcess();
  if (sub_process_result >= 0) {
    s.RemoveCrashReporting();
    s.ReleaseApplication();
    return sub_process_result;
  }
  s.CreateTokenHolder();
  if (s.CreateSingleInstanceLock()) {
    // Crash reporting stays installed until this process ends.
    s.ForwardTokenToFirstInstance();
    s.CloseSingleInstanceLock();
    s.DestroyTokenHolder();
    s.ReleaseApplication();
    return -1;
  }
  s.CreateRunner();
  s.CreateMainContext();
  const path::FsPath app_folder = s.ConfigureRunner();
  s.InitAutoUpdate();
  s.PopulateSettings();  // after the runner knows its folder: the cache lies in it
  s.CreateMessageLoop();
  s.InitializeBrowser();
  s.RegisterSchemeHandlers();
  s.CreateMainWindow();
  s.StartCompanion();
  const int result = s.RunMessageLoop();

  s.ShutdownMainContext();
  s.ShutdownRunner();
  s.DeleteMessageLoop();
  s.DeleteMainContext();
  s.CleanupAutoUpdate();
  s.RemoveCrashReporting();
  // Runs after the main context is deleted but before the lock is closed, so no new start becomes
  // the first instance while the files are going.
  s.CleanCache(app_folder);
  s.DeleteRunner();
  s.CloseSingleInstanceLock();
  s.DestroyTokenHolder();
  s.ReleaseApplication();
  return result;
}

int CleanCacheFolder(const path::FsPath& cache_folder) {
  int done = 0;
  for (const char* pattern : {"index", "Cookies", "Visited Links", "*.*"}) {
    // A result of 2 means that "Visited Links" failed and "*.*" was not tried.
    if (!DeleteFiles(cache_folder, pattern)) break;
    ++done;
  }
  return done;
}
