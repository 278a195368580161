#include "vbxclient/voxbee/util/thread_pool.h"

#include <pthread.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "vbxclient/voxbee/util/log_helper.h"

namespace {

struct Task {
  ThreadPoolTask function;
  void* argument;
};

}  // namespace

struct ThreadPool {
  pthread_mutex_t lock;
  pthread_cond_t notify;  // a task was queued, or shutdown
  pthread_cond_t idle;    // the queue is empty and no task runs (monotonic clock)
  bool lock_ready;
  bool notify_ready;
  bool idle_ready;
  pthread_t* threads;
  Task* queue;
  int thread_count;
  int queue_size;
  int head;
  int tail;
  int count;
  int shutdown;
  int started;  // workers running
  int spawned;  // entries of `threads` that hold a started thread
  int waiting;  // workers waiting for a task
  int active;   // tasks being run
};

namespace {

void* ThreadPoolWorker(void* p);

// Starts one more worker; called with the lock held.
bool SpawnWorkerLocked(ThreadPool* pool) {
  if (pthread_create(&pool->threads[pool->spawned], nullptr, ThreadPoolWorker, pool) != 0) return false;
  ++pool->spawned;
  ++pool->started;
  return true;
}

bool IsWorker(const ThreadPool* pool) {
  pthread_t self = pthread_self();
  for (int i = 0; i < pool->spawned; ++i) {
    if (pthread_equal(pool->threads[i], self)) return true;
  }
  return false;
}

void* ThreadPoolWorker(void* p) {
  auto* pool = static_cast<ThreadPool*>(p);
  for (;;) {
    pthread_mutex_lock(&pool->lock);
    ++pool->waiting;
    while (pool->count == 0 && !pool->shutdown) pthread_cond_wait(&pool->notify, &pool->lock);
    --pool->waiting;
    if (pool->shutdown) break;
    Task task = pool->queue[pool->head];
    pool->head = (pool->head + 1) % pool->queue_size;
    --pool->count;
    ++pool->active;
    pthread_mutex_unlock(&pool->lock);

    try {
      task.function(task.argument);
    } catch (...) {
      // An exception must not end the worker or cross into the pool.
      VBX_LOG("thread pool task ended with an exception");
    }

    pthread_mutex_lock(&pool->lock);
    --pool->active;
    if (pool->count == 0 && pool->active == 0) pthread_cond_broadcast(&pool->idle);
    pthread_mutex_unlock(&pool->lock);
  }
  --pool->started;
  pthread_mutex_unlock(&pool->lock);
  return nullptr;
}

}  // namespace

ThreadPool* ThreadPoolCreate(int thread_count, int queue_size, int /*flags*/) {
  if (thread_count <= 0 || queue_size <= 0) return nullptr;
  auto* pool = static_cast<ThreadPool*>(std::calloc(1, sizeof(ThreadPool)));
  if (pool == nullptr) return nullptr;
  pool->thread_count = thread_count;
  pool->queue_size = queue_size;
  pool->threads = static_cast<pthread_t*>(std::calloc(static_cast<size_t>(thread_count),
                                                      sizeof(pthread_t)));
  pool->queue = static_cast<Task*>(std::calloc(static_cast<size_t>(queue_size), sizeof(Task)));
  pool->lock_ready = pthread_mutex_init(&pool->lock, nullptr) == 0;
  pool->notify_ready = pthread_cond_init(&pool->notify, nullptr) == 0;
  pthread_condattr_t attr;
  if (pthread_condattr_init(&attr) == 0) {
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pool->idle_ready = pthread_cond_init(&pool->idle, &attr) == 0;
    pthread_condattr_destroy(&attr);
  }
  if (pool->threads == nullptr || pool->queue == nullptr || !pool->lock_ready ||
      !pool->notify_ready || !pool->idle_ready) {
    ThreadPoolFree(pool);
    return nullptr;
  }
  return pool;
}

int ThreadPoolAdd(ThreadPool* pool, ThreadPoolTask task, void* argument) {
  if (pool == nullptr || task == nullptr) return kThreadPoolInvalid;
  if (pthread_mutex_lock(&pool->lock) != 0) return kThreadPoolLockFailure;
  int result = kThreadPoolOk;
  if (pool->count == pool->queue_size) {
    result = kThreadPoolQueueFull;
  } else if (pool->shutdown) {
    result = kThreadPoolShutdown;
  } else {
    // Workers start as tasks need them, so that an idle pool costs no threads.
    if (pool->waiting < pool->count + 1 && pool->spawned < pool->thread_count && !SpawnWorkerLocked(pool) &&
        pool->spawned == 0) {
      result = kThreadPoolThreadFailure;
    } else {
      pool->queue[pool->tail] = Task{task, argument};
      pool->tail = (pool->tail + 1) % pool->queue_size;
      ++pool->count;
      if (pthread_cond_signal(&pool->notify) != 0) result = kThreadPoolLockFailure;
    }
  }
  if (pthread_mutex_unlock(&pool->lock) != 0) result = kThreadPoolLockFailure;
  return result;
}

int ThreadPoolWaitIdle(ThreadPool* pool, int timeout_ms) {
  if (pool == nullptr) return kThreadPoolInvalid;
  if (pthread_mutex_lock(&pool->lock) != 0) return kThreadPoolLockFailure;
  if (IsWorker(pool) || pool->shutdown) {
    int result = pool->shutdown ? kThreadPoolShutdown : kThreadPoolInvalid;
    pthread_mutex_unlock(&pool->lock);
    return result;
  }
  timespec deadline{};
  if (timeout_ms >= 0) {
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += timeout_ms / 1000;
    deadline.tv_nsec += static_cast<long>(timeout_ms % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
      deadline.tv_sec += 1;
      deadline.tv_nsec -= 1000000000L;
    }
  }
  int result = kThreadPoolOk;
  while (pool->count > 0 || pool->active > 0) {
    int rc = timeout_ms < 0 ? pthread_cond_wait(&pool->idle, &pool->lock)
                            : pthread_cond_timedwait(&pool->idle, &pool->lock, &deadline);
    if (rc == ETIMEDOUT) {
      if (pool->count > 0 || pool->active > 0) result = kThreadPoolTimedOut;
      break;
    }
    if (rc != 0) {
      result = kThreadPoolLockFailure;
      break;
    }
  }
  pthread_mutex_unlock(&pool->lock);
  return result;
}

int ThreadPoolDestroy(ThreadPool* pool, int /*flags*/) {
  if (pool == nullptr) return kThreadPoolInvalid;
  if (pthread_mutex_lock(&pool->lock) != 0) return kThreadPoolLockFailure;
  if (pool->shutdown) {
    pthread_mutex_unlock(&pool->lock);
    return kThreadPoolShutdown;
  }
  pool->shutdown = 1;
  int result = kThreadPoolOk;
  if (pthread_cond_broadcast(&pool->notify) != 0) result = kThreadPoolLockFailure;
  int spawned = pool->spawned;
  if (pthread_mutex_unlock(&pool->lock) != 0) result = kThreadPoolLockFailure;
  if (result != kThreadPoolOk) return result;

  for (int i = 0; i < spawned; ++i) {
    if (pthread_join(pool->threads[i], nullptr) != 0) result = kThreadPoolThreadFailure;
  }
  if (result == kThreadPoolOk) ThreadPoolFree(pool);
  return result;
}

int ThreadPoolFree(ThreadPool* pool) {
  if (pool == nullptr || pool->started > 0) return kThreadPoolInvalid;
  std::free(pool->threads);
  std::free(pool->queue);
  // Every worker has been joined: nobody holds or waits on these any more.
  if (pool->lock_ready) pthread_mutex_destroy(&pool->lock);
  if (pool->notify_ready) pthread_cond_destroy(&pool->notify);
  if (pool->idle_ready) pthread_cond_destroy(&pool->idle);
  std::free(pool);
  return kThreadPoolOk;
}
