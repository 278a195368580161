// The order in which the browser process starts and ends. The steps are the operations of a
// `ProcessSteps` object, so that the order is one piece of code whatever runs each step.
#pragma once

#include <string>

#include "platform/path/path.h"

class ProcessSteps {
 public:
  virtual ~ProcessSteps() = default;
  virtual void InstallCrashReporting() = 0;
  virtual void RemoveCrashReporting() = 0;
  virtual void CreateCommandLine() = 0;
  // 0 browser, 1 renderer, 3 other (creates the application object of the role).
  virtual int CreateApplication() = 0;
  // A sub-process's result (>= 0), or -1 in the browser process.
  virtual int ExecuteSubProcess() = 0;
  virtual void CreateTokenHolder() = 0;
  // True when another instance holds the single-instance lock.
  virtual bool CreateSingleInstanceLock() = 0;
  virtual void ForwardTokenToFirstInstance() = 0;
  virtual void CreateRunner() = 0;
  virtual void CreateMainContext() = 0;
  // Hands the version, token, application folder and service addresses to the runner and
  // initialises it; returns the application folder.
  virtual path::FsPath ConfigureRunner() = 0;
  virtual void InitAutoUpdate() = 0;
  virtual void PopulateSettings() = 0;
  virtual void CreateMessageLoop() = 0;
  virtual void InitializeBrowser() = 0;
  virtual void RegisterSchemeHandlers() = 0;
  virtual void CreateMainWindow() = 0;
  virtual void StartCompanion() = 0;
  virtual int RunMessageLoop() = 0;
  virtual void ShutdownMainContext() = 0;
  virtual void ShutdownRunner() = 0;
  virtual void DeleteMessageLoop() = 0;
  virtual void DeleteMainContext() = 0;
  virtual void CleanupAutoUpdate() = 0;
  // Deletes the cache files (CleanCacheFolder) of the application folder's "cache".
  virtual void CleanCache(const path::FsPath& app_folder) = 0;
  virtual void DeleteRunner() = 0;
  virtual void CloseSingleInstanceLock() = 0;
  virtual void DestroyTokenHolder() = 0;
  virtual void ReleaseApplication() = 0;
};

// Runs the process: the exit code of a sub-process, -1 for a second instance, else the
// message loop's result after the whole shut-down.
int RunMain(ProcessSteps& steps);

// Deletes "index", "Cookies", "Visited Links" and then every plain file of the folder, each
// step only when the one before found and deleted its files; sub-folders stay. The number
// of steps that succeeded.
int CleanCacheFolder(const path::FsPath& cache_folder);
