// The object-storage role: the client's messages arrive here first and are passed on to the
// score and evaluation-log roles. It keeps the user, the account and the current exam, backs up
// the exam's recordings and answer files, and drives its uploader. The running exam is kept in
// its own file (exam_current.json beside examination.db, written whole at the exam's begin,
// removed at the logout): a role revived mid-exam while the client of that login is still there
// takes the exam up again and files the rest of it under the same test and exam folder.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "VbxExamProtect/account.h"
#include "VbxExamProtect/exam_protect.h"
#include "VbxExamProtect/oss_manager.h"
#include "VbxExamProtect/upload_book.h"

// A file waiting for the store or on its way. fileType: 1 answer file, 2 recording, 3 found file.
struct UploadFileRecord {
  int userId = 0;
  int testId = 0;
  std::string itemId;
  std::string fileUploadDir;
  std::string filePath;
  int fileType = 0;
  int uploadState = 0;  // 0 loaded, 1 queued, 3 failed
};

// The uploader of the object-storage role.
class CDetectUpload : public IOSSPutObjectCallback, public IRoleUploader {
 public:
  explicit CDetectUpload(CExamProtect& role) : role_(role) {}
  ~CDetectUpload() override;

  bool Init(const path::FsPath& work_folder) override;
  void Stop() override;
  void SetWorkDir(const path::FsPath& work_folder) override;
  void SetOSSInfo(const OSSInfo& info) override;
  int GetClientState() override;
  void SetExamState(int state);
  void SetSessionState(int state) override { SetExamState(state); }
  void SetClientState(int state) override;
  void PutObjectResult(const std::string& path, bool success) override;

  void LoadUploadFile();
  void SetUploaded(const std::string& path);
  void DetectUploadFiles(const path::FsPath& folder, const std::string& extension);
  // The object key's folder of a record: "exam_not_evaluate/<test>/<user>/[<dir>/]" for a recording.
  static std::string ObjectFolder(const UploadFileRecord& record);

  size_t PendingCount() const { return files_.PendingCount(); }
  size_t InFlightCount() const { return files_.InFlightCount(); }

 private:
  void CreateBackupDirs(const path::FsPath& work_folder);
  void ExamEndScan();
  void StartScan();
  void Pass();

  CExamProtect& role_;
  int exam_state_ = 0;
  int client_state_ = 0;
  OSSInfo account_;
  std::atomic<bool> first_run_{false};
  path::FsPath work_folder_;
  UploadBook<UploadFileRecord> files_{role_};
  PassWorker worker_;
  std::mutex lock_;
};

class CExamProtectOSS : public CAccountRole {
 public:
  explicit CExamProtectOSS(path::FsPath exe_folder = {});
  ~CExamProtectOSS() override;

  bool ExamInterrupt() override;
  bool RecoverEarlierExams(const path::FsPath& work_folder) override;
  int OnCopyData(const ExamMessage& message) override;
  int ForwardMessage(uint64_t code, std::string_view payload) override;

  int OnLogin(std::string_view text) override;
  int OnLogout(std::string_view text) override;
  int OnExaminationBegin(std::string_view text);
  int OnExaminationFinish(std::string_view text, bool evaluation);
  int OnRecordingInfo(std::string_view text);
  int OnUploadFiles(std::string_view text);
  int OnUploadFinish(std::string_view text);

  CDetectUpload& uploader() { return upload_; }
  const path::FsPath& work_folder() const { return work_folder_; }
  std::string exam_uuid();
  int test_id() const { return test_id_; }

 protected:
  IRoleUploader& Uploader() override { return upload_; }
  void RestoreSession() override;

 private:
  struct Recording {
    std::string itemId;
    std::string mp3;
  };

  path::FsPath ExamFile() const;
  void KeepExam();

  int test_id_ = 0, test_type_ = 0, test_item_count_ = 0;
  std::string exam_uuid_;
  std::mutex uuid_lock_;
  std::vector<Recording> recordings_;
  CDetectUpload upload_;
};
