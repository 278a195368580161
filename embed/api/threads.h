// Named task threads. Objects live on one thread and threads talk by posting tasks.
// UI is the browser's main loop, IO and FILE are serial task threads of our own (each runs
// one task at a time, in posting order), RENDERER is a renderer's main loop. A backend
// installs a runner for each thread it has; posting to a thread without one fails.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "embed/api/ref_counted.h"

namespace embed {

enum class ThreadId { kUI, kIO, kFILE, kRenderer };
inline constexpr int kThreadCount = 4;

using Task = std::function<void()>;

class TaskRunner : public RefCounted {
 public:
  // Both are callable from any thread; tasks posted without delay run in posting order.
  virtual bool PostTask(Task task) = 0;
  virtual bool PostDelayedTask(Task task, int64_t delay_ms) = 0;
  virtual bool RunsTasksOnCurrentThread() const = 0;
};

bool PostTask(ThreadId thread, Task task);
bool PostDelayedTask(ThreadId thread, Task task, int64_t delay_ms);
bool CurrentlyOn(ThreadId thread);
// Runs task at once when already on thread (or when this process has no runner for it),
// otherwise posts it there.
void RunOrPostTask(ThreadId thread, Task task);
RefPtr<TaskRunner> GetTaskRunner(ThreadId thread);
// Installs (or, with null, removes) the runner of a thread of this process.
void SetTaskRunner(ThreadId thread, RefPtr<TaskRunner> runner);

// Runs a task, keeping any exception it throws on this side of the thread boundary.
void RunTaskSafely(const Task& task) noexcept;

// A thread of our own that runs posted tasks one at a time, in order; delayed tasks run
// when due, in order of their due time and then of posting.
class TaskThread : public TaskRunner {
 public:
  static RefPtr<TaskThread> Start(std::string name);

  bool PostTask(Task task) override;
  bool PostDelayedTask(Task task, int64_t delay_ms) override;
  bool RunsTasksOnCurrentThread() const override;

  // Runs the tasks already queued without delay, drops delayed ones, joins the thread.
  // Called from another thread; later posts fail.
  void Stop();
  // True when nothing is running and no task is due.
  bool IsIdle() const;
  const std::string& name() const { return name_; }

 private:
  explicit TaskThread(std::string name) : name_(std::move(name)) {}
  ~TaskThread() override;
  void Run();

  using Clock = std::chrono::steady_clock;
  const std::string name_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Task> ready_;
  std::multimap<Clock::time_point, Task> delayed_;
  bool running_task_ = false;
  bool stopping_ = false;
  std::thread thread_;
  std::thread::id thread_id_;
};

}  // namespace embed
