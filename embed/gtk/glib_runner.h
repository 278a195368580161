// The task runner of a GLib main loop (UI in the browser process, RENDERER in a web
// process). Tasks posted without delay run in posting order from one idle source.
#pragma once

#include <glib.h>

#include <deque>
#include <mutex>
#include <thread>

#include "embed/api/threads.h"

namespace embed::gtk {

class GlibRunner : public TaskRunner {
 public:
  // Runs tasks on the default main context, owned by the calling thread.
  GlibRunner() : owner_(std::this_thread::get_id()) {}
  bool PostTask(Task task) override;
  bool PostDelayedTask(Task task, int64_t delay_ms) override;
  bool RunsTasksOnCurrentThread() const override { return std::this_thread::get_id() == owner_; }
  // Later posts fail; queued tasks are dropped.
  void Stop();

 private:
  static gboolean Drain(gpointer self);
  std::thread::id owner_;
  std::mutex mu_;
  std::deque<Task> ready_;
  bool scheduled_ = false, stopped_ = false;
};

}  // namespace embed::gtk
