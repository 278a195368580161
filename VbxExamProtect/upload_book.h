// The files of an uploader by path: those waiting for the store and those on their way, with the
// steps both uploaders take on them. Record has filePath and uploadState (0 loaded, 1 queued,
// 3 failed). A failed file waits for the uploader's next pass; once the client has gone it is
// left for the next start (its row stays marked), so that an uploader can end.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "VbxExamProtect/companion_util.h"
#include "VbxExamProtect/exam_protect.h"
#include "VbxExamProtect/oss_manager.h"
#include "vbxclient/voxbee/util/file_util.h"

template <typename Record>
class UploadBook {
 public:
  // The role whose folder the records' paths are found under.
  explicit UploadBook(const CExamProtect& role) : role_(role) {}

  // Adds the records whose path is neither waiting nor on its way; true when one was added.
  bool AddNew(std::map<std::string, Record>& found) {
    std::lock_guard<std::mutex> lock(mutex_);
    bool added = false;
    for (auto& [path, record] : found) {
      if (pending_.count(path) != 0 || in_flight_.count(path) != 0) continue;
      pending_.emplace(path, std::move(record));
      added = true;
    }
    return added;
  }

  // Hands the waiting files to the store, queued, in path order (those that failed only with
  // retry_failed); job_of makes a file's job.
  template <typename JobOf>
  void QueuePending(JobOf job_of, bool retry_failed) {
    std::map<std::string, Record> taken;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (auto it = pending_.begin(); it != pending_.end();) {
        if (!retry_failed && it->second.uploadState == 3) {
          ++it;
          continue;
        }
        in_flight_[it->first] = it->second;
        taken.insert(pending_.extract(it++));
      }
    }
    for (auto& [path, record] : taken) {
      const OSSUploadJob job = job_of(record);
      record.uploadState = 1;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        in_flight_[path] = record;
      }
      COSSManager::GetInstance()->PutObject(path, job);
    }
  }

  // The store's result for a path: a failed file that still exists (or that cannot be looked at
  // now) waits again, for the next pass (never at once: an unreachable store is not asked again
  // and again); a success or a file that is gone (ENOENT) is marked uploaded. The record (empty when the path was not on its way) for
  // the log line.
  template <typename Accept, typename SetUploaded>
  Record Settle(const std::string& path, bool success, Accept accept, SetUploaded set_uploaded) {
    Record record;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = in_flight_.find(path);
      if (it != in_flight_.end()) {
        record = it->second;
        in_flight_.erase(it);
      }
    }
    if (record.filePath.empty() || !accept(record)) return record;
    if (success) {
      set_uploaded(record.filePath);
      return record;
    }
    if (record.uploadState == 1) record.uploadState = 3;
    if (PathFound(role_.RecordedFile(record.filePath)) == false) {
      set_uploaded(record.filePath);  // a missing file is never tried again
    } else {
      // There, or it cannot be told now (a folder without search permission): it waits.
      std::lock_guard<std::mutex> lock(mutex_);
      pending_[record.filePath] = record;
    }
    return record;
  }

  // Whether the client is there at this pass: when it has just gone, the failed files waiting
  // get one more attempt.
  void FollowClient(bool present) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!present && client_seen_) {
      for (auto& [path, record] : pending_) {
        if (record.uploadState == 3) record.uploadState = 0;
      }
    }
    client_seen_ = present;
  }
  // Nothing is on its way and no waiting file is left to try: each has failed, or none can be
  // uploaded at all (can_upload false: no complete account).
  bool Settled(bool can_upload) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!in_flight_.empty()) return false;
    for (const auto& [path, record] : pending_) {
      if (can_upload && record.uploadState != 3) return false;
    }
    return true;
  }
  size_t PendingCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pending_.size();
  }
  size_t InFlightCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return in_flight_.size();
  }

 private:
  const CExamProtect& role_;
  mutable std::mutex mutex_;
  std::map<std::string, Record> pending_;
  std::map<std::string, Record> in_flight_;
  bool client_seen_ = false;
};
