// The process's object-storage queue: uploaders hand it jobs, one worker uploads them one after
// the other (a pause after each) through COSSClient and reports each result to the registered
// callback.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "VbxExamProtect/exam_protect.h"

// The object-storage account of a user.
struct OSSInfo {
  std::string accessId;
  std::string accessKey;
  std::string host;
  std::string bucketName;
  bool IsComplete() const { return !accessId.empty() && !accessKey.empty() && !host.empty() && !bucketName.empty(); }
};

// One file for the store: its key is folder + object name; the folder is empty or ends in "/".
struct OSSUploadJob {
  OSSInfo info;
  std::string folder;
  std::string local_path;
  std::string object_name;
};

class IOSSPutObjectCallback {
 public:
  virtual void PutObjectResult(const std::string& path, bool success) = 0;
  virtual ~IOSSPutObjectCallback() = default;
};

// One account: each folder level of a key made as a folder object, then the file.
class COSSClient {
 public:
  COSSClient(std::string access_id, std::string access_key, std::string host);
  bool PutObject(const std::string& bucket, const std::string& folder, const std::string& local_path,
                 const std::string& object_name);

 private:
  std::string access_id_, access_key_, host_;
};

class COSSManager {
 public:
  // The process's queue, made (and its worker started) on first use.
  static COSSManager* GetInstance();
  ~COSSManager();

  void SetPutObjectCallback(IOSSPutObjectCallback* callback);
  // Queues the job under the path; a job already waiting for the path stays. Always true.
  bool PutObject(const std::string& path, const OSSUploadJob& job);
  // Drops the callback and the waiting jobs; the worker ends after the job it is in, unreported.
  void Stop();

 private:
  COSSManager();
  void ThreadFunc();

  std::atomic<bool> running_{true};
  std::map<std::string, OSSUploadJob> put_queue_;
  IOSSPutObjectCallback* put_callback_ = nullptr;
  std::mutex lock_;
  WakeEvent wake_;
  std::thread thread_;
};
