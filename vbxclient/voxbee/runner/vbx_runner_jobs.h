// Job records of the runner's seven pools and the pool frame that files them: a handler builds a
// record, the pool files it under a fresh job id and queues the job function with that id; the
// job finds its record by the id, does its work, answers the record's browser and removes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "embed/api/browser.h"
#include "platform/path/path.h"
#include "vbxclient/voxbee/runner/vbx_lock.h"
#include "vbxclient/voxbee/util/thread_pool.h"

// libcurl's easy handle, declared as <curl/curl.h> declares it for its users: the runner's headers
// pass handles along without bringing libcurl; the sources that call libcurl include it.
typedef void CURL;

struct CurlPool;

using JobBrowser = embed::RefPtr<embed::Browser>;
// A job function: runs on a pool worker with the job id as its only argument (JobIdOf).
using JobFunction = ThreadPoolTask;

inline void* JobArgument(int job_id) { return reinterpret_cast<void*>(static_cast<intptr_t>(job_id)); }
inline int JobIdOf(void* argument) { return static_cast<int>(reinterpret_cast<intptr_t>(argument)); }

// The header of every record but the interface-cache one.
struct VbxJob {
  int jobId = 0;
  std::string messageName;  // the replies carry it; empty for exam messages
  JobBrowser browser;       // holds its own reference; null for exam messages
  virtual ~VbxJob() = default;

  // Sends a reply of the browser process to the job's page. False, and nothing sent, without a
  // browser or when the browser has closed meanwhile.
  bool Reply(const embed::RefPtr<embed::ProcessMessage>& message) const {
    return browser && message && browser->SendProcessMessage(embed::ProcessId::kRenderer, message);
  }
};

struct UploadJobRecord : VbxJob {
  int userId = 0;
  std::string uuid;
  std::string localPath;
  path::FsPath localFile;  // the file as the system named it (a picked file), else empty
  std::wstring fileText;  // argument 1 of the replies
  int uploadId = 0;       // argument 0 of the replies
};

struct UzfDownloadJobRecord : VbxJob {
  int unitType = 0;
  int unitId = 0;
  std::string remotePath;
  std::string parasExt;
};

// One record for the three evaluation forms; a shorter form leaves the later fields at their defaults.
struct EvalJobRecord : VbxJob {
  int unitType = 0;
  int unitId = 0;
  std::string recordName;  // base name of the WAV file in "temp"
  std::string recKey;      // sentence id of the unit's "list.xml"
  int evalModel = 0;
  int taskId = 0;
  int actionType = 0;
  int priority = 0;
  int questionId = 0;
  int partId = 0;
  std::string keypoints;
  std::string keypointsWeight;
  std::string negativeRefText;
  std::string negativeKeypoints;
  int scoreType = 0;
};

struct RecordingJobRecord : VbxJob {
  std::string replyTag;  // argument 1 of every reply
  int echoValue = 0;     // argument 2 of every reply
  double seconds = 0;
};

// The unit form fills files to secondInDubbing; the activity form files, activityName, delay and the two ints.
struct RecordPostJobRecord : VbxJob {
  std::string files;
  int unitType = 0;
  int unitId = 0;
  float delay = 0;
  int firstInUnit = 0;
  int secondInDubbing = 0;
  std::string activityName;
};

struct ExamMessageJobRecord : VbxJob {
  int msgId = 0;
  std::string text;
};

// Sends no reply, so it has no header.
struct IfcDownloadJobRecord {
  int jobId = 0;
  int requestNumber = 0;
  std::string url;
};

// The workers, the curl handles and the job map of one pool, all under the pool's lock. The
// workers are told to stop outside the lock, since a running job needs it to find and remove
// its record.
class JobPoolBase {
 public:
  JobPoolBase() = default;
  JobPoolBase(const JobPoolBase&) = delete;
  JobPoolBase& operator=(const JobPoolBase&) = delete;

  // Creates the workers; true when the pool runs afterwards. The handle pool is made and
  // started by the first AcquireCurl (libcurl and its handles cost start-up time).
  bool Start(int threads, int queue_length, int curl_capacity);
  bool IsStarted();
  // Waits until no task is queued or running, at most timeout_ms; true when idle.
  bool Drain(int timeout_ms);
  // Stops the workers (queued tasks never run), frees the handles and deletes the remaining
  // records. A pool never started is left as it is.
  void Stop();

  // A free curl handle of the pool, null when none is free or the pool does not run.
  CURL* AcquireCurl();
  // True when the handle belonged to the pool; it is reset for its next user.
  bool ReleaseCurl(CURL* handle);

 protected:
  ~JobPoolBase() = default;
  // Hands the task to the workers; called with the lock held.
  bool QueueLocked(JobFunction function, int job_id);
  virtual void DeleteAllRecordsLocked() = 0;

  CLock lock_;

 private:
  ThreadPool* threads_ = nullptr;
  CurlPool* curl_ = nullptr;
  int curl_capacity_ = 0;
};

template <typename Record>
class JobPool final : public JobPoolBase {
 public:
  JobPool() = default;
  ~JobPool() { Stop(); }

  // Files the record and queues the function with its id; a refused record is deleted at once.
  bool Add(std::unique_ptr<Record> record, JobFunction function) {
    const int job_id = record->jobId;
    CAutoLock guard(&lock_);
    jobs_[job_id] = std::move(record);
    if (QueueLocked(function, job_id)) return true;
    jobs_.erase(job_id);
    return false;
  }
  // The record of the id, null when there is none; it stays filed, and only its job removes it.
  Record* Find(int job_id) {
    CAutoLock guard(&lock_);
    auto it = jobs_.find(job_id);
    return it == jobs_.end() ? nullptr : it->second.get();
  }
  void Remove(int job_id) {
    CAutoLock guard(&lock_);
    jobs_.erase(job_id);
  }
  size_t Count() {
    CAutoLock guard(&lock_);
    return jobs_.size();
  }

 private:
  void DeleteAllRecordsLocked() override { jobs_.clear(); }

  std::map<int, std::unique_ptr<Record>> jobs_;
};
