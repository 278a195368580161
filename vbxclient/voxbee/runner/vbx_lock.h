// A lock over one critical section, re-entrant on the thread that holds it, and its scoped guard.
#pragma once

#include <mutex>

class CLock {
 public:
  CLock() = default;
  CLock(const CLock&) = delete;
  CLock& operator=(const CLock&) = delete;

  void Lock() { mutex_.lock(); }
  void Unlock() { mutex_.unlock(); }

 private:
  std::recursive_mutex mutex_;
};

// Holds the lock for its scope; built with null it locks nothing.
class CAutoLock {
 public:
  explicit CAutoLock(CLock* lock) : lock_(lock) {
    if (lock_ != nullptr) lock_->Lock();
  }
  ~CAutoLock() {
    if (lock_ != nullptr) lock_->Unlock();
  }
  CAutoLock(const CAutoLock&) = delete;
  CAutoLock& operator=(const CAutoLock&) = delete;

 private:
  CLock* lock_;
};
