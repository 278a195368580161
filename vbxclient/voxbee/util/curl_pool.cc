#include "vbxclient/voxbee/util/curl_pool.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>

#include "platform/net/curl_request.h"
#include "vbxclient/voxbee/util/ptr_stack.h"

namespace {

struct Entry {
  CURL* handle;
  int free;
};

pthread_once_t g_init_once = PTHREAD_ONCE_INIT;
bool g_no_signal = false;  // written once under g_init_once, then only read

// Without asynchronous name resolution libcurl times out DNS with signals, which are not
// safe in a threaded program: every handle then gets CURLOPT_NOSIGNAL.
void CurlPoolInitOnce() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  g_no_signal = info == nullptr || (info->features & CURL_VERSION_ASYNCHDNS) == 0;
  if (g_no_signal) std::fputs("警告：libcurl 没有异步 DNS 的支持\n", stderr);
}

void Prepare(Entry* entry) {
  net::ResetHandle(entry->handle, g_no_signal);
  entry->free = 1;
}

// A new free entry, or null when libcurl or memory fails.
Entry* NewEntry() {
  CURL* handle = curl_easy_init();
  if (handle == nullptr) return nullptr;
  auto* entry = static_cast<Entry*>(std::malloc(sizeof(Entry)));
  if (entry == nullptr) {
    curl_easy_cleanup(handle);
    return nullptr;
  }
  entry->handle = handle;
  Prepare(entry);
  return entry;
}

void FreeEntry(Entry* entry) {
  curl_easy_cleanup(entry->handle);
  std::free(entry);
}

}  // namespace

struct CurlPool {
  pthread_mutex_t* mutex;
  int started;
  PtrStack* entries;
};

namespace {

// Holds the pool's lock for a scope; `locked` is false when taking it failed.
class PoolLock {
 public:
  explicit PoolLock(CurlPool* pool)
      : mutex_(pool == nullptr ? nullptr : pool->mutex),
        locked(mutex_ != nullptr && pthread_mutex_lock(mutex_) == 0) {}
  ~PoolLock() {
    if (locked) pthread_mutex_unlock(mutex_);
  }
  PoolLock(const PoolLock&) = delete;
  PoolLock& operator=(const PoolLock&) = delete;

 private:
  pthread_mutex_t* mutex_;

 public:
  const bool locked;
};

}  // namespace

CurlPool* CurlPoolCreate(int capacity) {
  pthread_once(&g_init_once, CurlPoolInitOnce);
  auto* pool = static_cast<CurlPool*>(std::calloc(1, sizeof(CurlPool)));
  if (pool == nullptr) return nullptr;
  pool->mutex = static_cast<pthread_mutex_t*>(std::malloc(sizeof(pthread_mutex_t)));
  pool->entries = PtrStackCreate(capacity);
  if (pool->mutex == nullptr || pool->entries == nullptr ||
      pthread_mutex_init(pool->mutex, nullptr) != 0) {
    std::free(pool->mutex);
    PtrStackFree(pool->entries);
    std::free(pool);
    return nullptr;
  }
  return pool;
}

bool CurlPoolStart(CurlPool* pool) {
  PoolLock lock(pool);
  if (!lock.locked || pool->started) return false;
  for (int i = 0; i < 2; ++i) {
    Entry* entry = NewEntry();
    if (entry == nullptr) continue;
    if (!PtrStackPush(pool->entries, entry)) FreeEntry(entry);
  }
  pool->started = 1;
  return true;
}

bool CurlPoolAcquire(CurlPool* pool, CURL** out) {
  PoolLock lock(pool);
  if (!lock.locked || !pool->started || out == nullptr) return false;
  int size = PtrStackSize(pool->entries);
  for (int i = 0; i < size; ++i) {
    auto* entry = static_cast<Entry*>(PtrStackAt(pool->entries, i));
    if (entry->free) {
      entry->free = 0;
      *out = entry->handle;
      return true;
    }
  }
  if (size < PtrStackCapacity(pool->entries)) {
    Entry* entry = NewEntry();
    if (entry != nullptr && PtrStackPush(pool->entries, entry)) {
      entry->free = 0;
      *out = entry->handle;
      return true;
    }
    if (entry != nullptr) FreeEntry(entry);
  }
  *out = nullptr;
  return false;
}

bool CurlPoolRelease(CurlPool* pool, CURL* handle) {
  PoolLock lock(pool);
  if (!lock.locked || !pool->started || handle == nullptr) return false;
  int size = PtrStackSize(pool->entries);
  for (int i = 0; i < size; ++i) {
    auto* entry = static_cast<Entry*>(PtrStackAt(pool->entries, i));
    if (entry->handle == handle) {
      Prepare(entry);
      return true;
    }
  }
  return false;
}

bool CurlPoolStop(CurlPool* pool) {
  PoolLock lock(pool);
  if (!lock.locked || !pool->started) return false;
  while (void* entry = PtrStackPop(pool->entries)) FreeEntry(static_cast<Entry*>(entry));
  pool->started = 0;
  return true;
}

void CurlPoolFree(CurlPool* pool) {
  if (pool == nullptr) return;
  if (pool->started) CurlPoolStop(pool);
  pthread_mutex_destroy(pool->mutex);
  std::free(pool->mutex);
  PtrStackFree(pool->entries);
  std::free(pool);
}
