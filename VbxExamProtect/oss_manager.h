// The process's object-storage queue: uploaders hand it jobs, files to put and texts to append,
// and one worker carries them out one after the other (a pause after each) through COSSClient
// and reports each result to the callback registered for its kind.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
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
  path::FsPath local_path;
  std::string object_name;
};

// A text appended to the end of the object folder + object name (the job's local path unused).
struct OSSAppendJob {
  OSSUploadJob job;
  std::string text;
};

class IOSSPutObjectCallback {
 public:
  virtual void PutObjectResult(const std::string& path, bool success) = 0;
  virtual ~IOSSPutObjectCallback() = default;
};

class IOSSAppendObjectCallback {
 public:
  virtual void AppendObjectResult(const std::string& key, bool success) = 0;
  virtual ~IOSSAppendObjectCallback() = default;
};

// One account: each folder level of a key made as a folder object, then the file.
class COSSClient {
 public:
  COSSClient(std::string access_id, std::string access_key, std::string host);
  bool PutObject(const std::string& bucket, const std::string& folder, const path::FsPath& local_path,
                 const std::string& object_name);
  // The folder levels as for a put, then the text (not empty) appended at the object's end.
  bool AppendObject(const std::string& bucket, const std::string& folder, const std::string& object_name,
                    const std::string& text);

 private:
  std::string access_id_, access_key_, host_;
};

class COSSManager {
 public:
  // The process's queue, made (and its worker started) on first use.
  static COSSManager* GetInstance();
  // A queue of its own, its worker started (tests).
  COSSManager();
  ~COSSManager();

  // Sets the callback of the results (null for none); waits for a call of the one it replaces to
  // end, so that a role may go once it has taken its callback away. Not from inside a callback.
  void SetPutObjectCallback(IOSSPutObjectCallback* callback);
  void SetAppendObjectCallback(IOSSAppendObjectCallback* callback);
  // Queues the job under the path; a job already waiting for the path stays. Always true.
  bool PutObject(const std::string& path, const OSSUploadJob& job);
  // Queues the append under the key; one already waiting for the key stays. Always true.
  bool AppendObject(const std::string& key, const OSSAppendJob& job);
  // Drops both callbacks and the waiting jobs; the worker ends after the job it is in, unreported.
  void Stop();

 private:
  void ThreadFunc();
  // One job on the worker, then the pause; the result for the callback, nullopt when it threw.
  template <typename Job>
  std::optional<bool> Run(const char* what, Job job);

  std::atomic<bool> running_{true};
  std::map<std::string, OSSAppendJob> append_queue_;
  std::map<std::string, OSSUploadJob> put_queue_;
  IOSSAppendObjectCallback* append_callback_ = nullptr;
  IOSSPutObjectCallback* put_callback_ = nullptr;
  std::mutex calling_;  // held while a callback is called; taken before lock_
  std::mutex lock_;
  WakeEvent wake_;
  std::thread thread_;
};
