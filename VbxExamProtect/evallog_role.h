// The evaluation-log role: each evaluation log of the client is kept with an MP3 of its
// recording and a copy of the engine's data file (a file of the unit packages), recorded in
// exam_evaluationlog: the row first, then the files, each written whole. Its uploader puts both
// files in the store under "debugData/" and reports the keys and the score.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "VbxExamProtect/account.h"
#include "VbxExamProtect/exam_protect.h"
#include "VbxExamProtect/oss_manager.h"
#include "VbxExamProtect/upload_book.h"

struct EvalLogFileRecord {
  std::string filePath;
  int uploadState = 0;  // 0 loaded, 1 queued, 3 failed
};

class CEvalLogUpload : public IOSSPutObjectCallback, public IRoleUploader {
 public:
  explicit CEvalLogUpload(CExamProtect& role) : role_(role) {}
  ~CEvalLogUpload() override;

  bool Init(const path::FsPath& work_folder) override;
  void Stop() override;
  void SetWorkDir(const path::FsPath& work_folder) override;
  void SetOSSInfo(const OSSInfo& info) override;
  void SetLoginState(int state);
  void SetSessionState(int state) override { SetLoginState(state); }
  void SetClientState(int state) override;
  int GetClientState() override;
  void PutObjectResult(const std::string& path, bool success) override;

  // Takes the rows' files for upload; a file that is not there (ENOENT) is taken off its row, one
  // that cannot be looked at now waits for the next pass.
  void LoadUploadFile();
  // The start's repair: the scratch files a killed write left, then the rows' files.
  void RepairAtStart(const path::FsPath& work_folder);
  // Held while a row is written and its files made: the uploader never takes a file off a row
  // whose file is still being made.
  std::mutex& rows_lock() { return rows_lock_; }
  void SetUploaded(const std::string& path);
  // Reports the keys and scores not yet accepted; true when a request failed.
  bool UploadEvaluationLog();
  void Pass();

  // The service base of the reports (the setting ServerUrl unless set).
  std::string service_base;

 private:
  void CreateLogDirs(const path::FsPath& work_folder);

  CExamProtect& role_;
  int login_state_ = 0;
  int client_state_ = 0;
  OSSInfo account_;
  std::string os_name_;
  std::string os_description_;
  path::FsPath work_folder_;
  UploadBook<EvalLogFileRecord> files_{role_};
  PassWorker worker_;
  std::mutex lock_;
  std::mutex rows_lock_;
};

// The values of a message 110 as the role reads them.
struct EvalLogRecord {
  int userId = 0;
  std::string unitType, unitId, senId, wavFileName, datFileName;
  double score = 0;
  int evalType = 0, spendTime = 0;
  std::string actionType, taskId, recordId;
  bool has_evalModel = false;
  int evalModel = -1, openEvalType = -1, questionType = -1, scoreType = 0;
};

// The MP3 file name of a log (forms A, B and C) and the data file's copy name.
std::string EvalLogMp3Name(const EvalLogRecord& r, const std::string& log_uuid, const std::string& time);
std::string EvalLogDatName(const EvalLogRecord& r, const std::string& log_uuid);

class CExamProtectEvalLog : public CAccountRole {
 public:
  explicit CExamProtectEvalLog(path::FsPath exe_folder = {});
  ~CExamProtectEvalLog() override;

  int OnCopyData(const ExamMessage& message) override;

  int OnEvalLog(std::string_view text);

  CEvalLogUpload& uploader() { return upload_; }

 protected:
  IRoleUploader& Uploader() override { return upload_; }

 private:
  CEvalLogUpload upload_;
};
