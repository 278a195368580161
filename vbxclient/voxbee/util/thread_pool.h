// Up to `thread_count` worker threads fed from a bounded ring queue of tasks; a worker is
// started when a task finds no idle one, and then stays. Taking a task allocates nothing.
// Tasks run outside the pool's lock, in queue order, concurrently on up to `thread_count`
// workers.
#pragma once

struct ThreadPool;

using ThreadPoolTask = void (*)(void* argument);

// Result codes of the operations.
enum ThreadPoolResult : int {
  kThreadPoolOk = 0,
  kThreadPoolInvalid = -1,        // null pool or task, or a call from the pool's own worker
  kThreadPoolLockFailure = -2,    // a mutex or condition call failed
  kThreadPoolQueueFull = -3,
  kThreadPoolShutdown = -4,       // destruction has begun
  kThreadPoolThreadFailure = -5,  // a worker could not be started or joined
  kThreadPoolTimedOut = -6,       // ThreadPoolWaitIdle's time ran out
};

// The running pool, or null when a count is not positive or anything fails. Flags are
// ignored (pass 0).
ThreadPool* ThreadPoolCreate(int thread_count, int queue_size, int flags);

// Queues the task. On any code but kThreadPoolOk the task was not queued and the caller
// still owns the argument. A full queue is reported before a shutdown; kThreadPoolThreadFailure
// when the pool has no worker and none can be started.
int ThreadPoolAdd(ThreadPool* pool, ThreadPoolTask task, void* argument);

// Waits until no task is queued or running, at most `timeout_ms` (negative: no limit).
// kThreadPoolOk when idle, kThreadPoolTimedOut, kThreadPoolShutdown once destruction has
// begun, or kThreadPoolInvalid from a worker of this pool (it would wait for itself). The
// owner calls it before ThreadPoolDestroy, never at the same time, when queued tasks must
// not be dropped.
int ThreadPoolWaitIdle(ThreadPool* pool, int timeout_ms);

// Stops the workers and frees the pool. Running tasks finish first; tasks still queued are
// dropped without being run, and nothing is done with their arguments. When a worker cannot
// be joined the result is kThreadPoolThreadFailure and the pool stays allocated.
int ThreadPoolDestroy(ThreadPool* pool, int flags);

// Frees a pool whose workers have all ended: kThreadPoolInvalid for null or while workers
// are still counted as running.
int ThreadPoolFree(ThreadPool* pool);
