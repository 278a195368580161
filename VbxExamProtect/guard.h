// The guard: starts the three working roles as processes of the same program, revives those
// wanted whose window is gone, and ends once the object-storage and score roles have closed.
// A role process that ended by itself (exit code 0) counts as closed even when its report did
// not arrive, a role whose process still runs is not started again, and the guard ends when its
// program is gone (ENOENT, not any failed look), so that it never revives in vain.
#pragma once

#include <sys/types.h>

#include <array>
#include <atomic>
#include <string>
#include <thread>

#include "VbxExamProtect/exam_protect.h"

class CExamProtectGuard : public CExamProtect {
 public:
  explicit CExamProtectGuard(path::FsPath exe_folder = {});
  ~CExamProtectGuard() override;

  bool Initialize() override;
  bool Uninitialize() override;
  int OnCopyData(const ExamMessage& message) override;

  // Starts role 2, 3 or 4 with its switch; false when it could not be started.
  bool StartProtect(int role);
  int OnProcessClose(int sender, std::string_view text);
  int OnProcessRestart(int sender, std::string_view text);
  // The role no longer wanted; the guard closes once the storage and score roles are not.
  void RoleClosed(int role);

  int KeepAlive(int role) const { return role >= 2 && role <= 4 ? keep_alive_[role - 2].load() : 0; }
  // The process last started for the role while it runs, 0 once reaped.
  pid_t RoleProcess(int role) const { return role >= 2 && role <= 4 ? pids_[role - 2].load() : 0; }
  // Reaps the ended role processes; one that exited with 0 without its report had closed itself.
  void ReapRoles();
  // The program started for the roles (the running one unless set).
  void SetProgram(std::string program) { program_ = std::move(program); }

 private:
  void ThreadFunc();

  std::array<std::atomic<int>, 3> keep_alive_{};
  std::array<std::atomic<pid_t>, 3> pids_{};
  // The running process of the role reported its close (taken when the report came).
  std::array<std::atomic<bool>, 3> close_reported_{};
  std::atomic<bool> watchdog_running_{false};
  WakeEvent watchdog_event_;
  std::thread watchdog_;
  std::string program_;
};
