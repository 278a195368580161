#include "embed/api/threads.h"

#include <cstdio>
#include <exception>
#include <shared_mutex>

namespace embed {
namespace {

struct Registry {
  std::shared_mutex mu;
  RefPtr<TaskRunner> runners[kThreadCount];
};

Registry& registry() {
  static Registry* r = new Registry;  // outlives every thread that might still post
  return *r;
}

}  // namespace

RefPtr<TaskRunner> GetTaskRunner(ThreadId thread) {
  auto& r = registry();
  std::shared_lock lock(r.mu);
  return r.runners[static_cast<int>(thread)];
}

void SetTaskRunner(ThreadId thread, RefPtr<TaskRunner> runner) {
  auto& r = registry();
  RefPtr<TaskRunner> old;
  {
    std::unique_lock lock(r.mu);
    old = std::exchange(r.runners[static_cast<int>(thread)], std::move(runner));
  }
}

bool PostTask(ThreadId thread, Task task) {
  auto runner = GetTaskRunner(thread);
  return runner && runner->PostTask(std::move(task));
}

bool PostDelayedTask(ThreadId thread, Task task, int64_t delay_ms) {
  auto runner = GetTaskRunner(thread);
  return runner && runner->PostDelayedTask(std::move(task), delay_ms);
}

bool CurrentlyOn(ThreadId thread) {
  auto runner = GetTaskRunner(thread);
  return runner && runner->RunsTasksOnCurrentThread();
}

void RunOrPostTask(ThreadId thread, Task task) {
  if (CurrentlyOn(thread) || !GetTaskRunner(thread))
    task();
  else
    PostTask(thread, std::move(task));
}

void RunTaskSafely(const Task& task) noexcept {
  try {
    if (task) task();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "embed: task threw: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "embed: task threw\n");
  }
}

RefPtr<TaskThread> TaskThread::Start(std::string name) {
  RefPtr<TaskThread> t(new TaskThread(std::move(name)));
  std::unique_lock lock(t->mu_);
  t->thread_ = std::thread([raw = t.get()] { raw->Run(); });
  t->thread_id_ = t->thread_.get_id();
  return t;
}

TaskThread::~TaskThread() {
  if (thread_.joinable()) {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    cv_.notify_all();
    if (std::this_thread::get_id() == thread_.get_id())
      thread_.detach();
    else
      thread_.join();
  }
}

bool TaskThread::PostTask(Task task) {
  {
    std::lock_guard lock(mu_);
    if (stopping_) return false;
    ready_.push_back(std::move(task));
  }
  cv_.notify_one();
  return true;
}

bool TaskThread::PostDelayedTask(Task task, int64_t delay_ms) {
  if (delay_ms <= 0) return PostTask(std::move(task));
  {
    std::lock_guard lock(mu_);
    if (stopping_) return false;
    delayed_.emplace(Clock::now() + std::chrono::milliseconds(delay_ms), std::move(task));
  }
  cv_.notify_one();
  return true;
}

bool TaskThread::RunsTasksOnCurrentThread() const {
  std::lock_guard lock(mu_);
  return std::this_thread::get_id() == thread_id_;
}

bool TaskThread::IsIdle() const {
  std::lock_guard lock(mu_);
  return !running_task_ && ready_.empty() && (delayed_.empty() || delayed_.begin()->first > Clock::now());
}

void TaskThread::Stop() {
  {
    std::lock_guard lock(mu_);
    if (stopping_ && !thread_.joinable()) return;
    stopping_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable() && std::this_thread::get_id() != thread_.get_id()) thread_.join();
}

void TaskThread::Run() {
  std::unique_lock lock(mu_);
  for (;;) {
    // Move due delayed tasks behind the ready ones, keeping their order.
    auto now = Clock::now();
    while (!delayed_.empty() && delayed_.begin()->first <= now && !stopping_) {
      ready_.push_back(std::move(delayed_.begin()->second));
      delayed_.erase(delayed_.begin());
    }
    if (!ready_.empty()) {
      Task task = std::move(ready_.front());
      ready_.pop_front();
      running_task_ = true;
      lock.unlock();
      RunTaskSafely(task);
      task = nullptr;  // captured state is released on this thread
      lock.lock();
      running_task_ = false;
      continue;
    }
    if (stopping_) break;
    if (delayed_.empty())
      cv_.wait(lock);
    else
      cv_.wait_until(lock, delayed_.begin()->first);
  }
  delayed_.clear();
}

}  // namespace embed
