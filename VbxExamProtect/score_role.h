// The score role: test results and points left undelivered in the client's user databases are
// copied into examination.db and sent to the school service, also after the client has gone.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "VbxExamProtect/exam_protect.h"

class CExamProtectScore;

// The worker of the score role.
class CDetectScore {
 public:
  explicit CDetectScore(CExamProtectScore& role) : role_(role) {}
  ~CDetectScore();

  bool Init(const path::FsPath& folder);
  void Stop();
  int GetClientState();
  void SetClientState(int state);

  // The three scans of the user databases; false when an error was caught.
  bool DetectTestScoreCrash(const path::FsPath& folder);
  bool DetectTestScore(const path::FsPath& folder);
  bool DetectIntegral(const path::FsPath& folder);
  // Sends the pending rows of exam_evaluationscore; the number still pending.
  int DeliverPending(const path::FsPath& folder);
  // One pass and its end check, as the worker runs it.
  void Pass();

 private:

  CExamProtectScore& role_;
  int client_state_ = 0;
  std::atomic<bool> first_run_{false};
  path::FsPath folder_;
  PassWorker worker_;
  std::mutex lock_;
};

class CExamProtectScore : public CExamProtect {
 public:
  explicit CExamProtectScore(path::FsPath exe_folder = {});
  ~CExamProtectScore() override;

  bool Initialize() override;
  bool Uninitialize() override;
  int OnCopyData(const ExamMessage& message) override;

  int OnLogin(std::string_view text);
  int OnLogout(std::string_view text);
  int OnClientClose(bool crashed);
  int OnProcessRestart();

  int current_user() const { return user_id_; }
  int previous_user() const { return previous_user_id_; }
  CDetectScore& worker() { return worker_; }
  // The service base the worker sends to (the setting ServerUrl unless set).
  std::string service_base;

 private:
  std::atomic<int> user_id_{0};
  std::atomic<int> previous_user_id_{0};
  std::string user_name_, timestamp_, access_token_, login_time_;
  path::FsPath work_folder_;
  CDetectScore worker_;
};
