/*
 * Runs tasks posted from other threads on the GLib main loop. PostTask queues under mu_ and
 * schedules one idle source, whose callback, Drain, runs the whole batch; a delayed task goes back
 * through PostTask when its timeout fires. After Stop, that late PostTask fails and the task is
 * dropped.
 */
#include "embed/gtk/glib_runner.h"

namespace embed::gtk {

bool GlibRunner::PostTask(Task task) {
  std::lock_guard lock(mu_);
  if (stopped_) return false;
  ready_.push_back(std::move(task));
  if (!scheduled_) {
    scheduled_ = true;
    AddRef();  // released by Drain
    g_idle_add_full(G_PRIORITY_DEFAULT, &GlibRunner::Drain, this, nullptr);
  }
  return true;
}

bool GlibRunner::PostDelayedTask(Task task, int64_t delay_ms) {
  if (delay_ms <= 0) return PostTask(std::move(task));
  {
    std::lock_guard lock(mu_);
    if (stopped_) return false;
  }
  auto* pending = new std::pair<RefPtr<GlibRunner>, Task>(RefPtr(this), std::move(task));
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, guint(delay_ms),
      [](gpointer p) -> gboolean {
        auto* d = static_cast<std::pair<RefPtr<GlibRunner>, Task>*>(p);
        d->first->PostTask(std::move(d->second));
        return G_SOURCE_REMOVE;
      },
      pending, [](gpointer p) { delete static_cast<std::pair<RefPtr<GlibRunner>, Task>*>(p); });
  return true;
}

void GlibRunner::Stop() {
  // Outlives the lock, so the dropped tasks' destructors run with mu_ released.
  std::deque<Task> drop;
  std::lock_guard lock(mu_);
  stopped_ = true;
  drop.swap(ready_);
}

gboolean GlibRunner::Drain(gpointer p) {
  auto* self = static_cast<GlibRunner*>(p);
  std::deque<Task> batch;
  {
    std::lock_guard lock(self->mu_);
    batch.swap(self->ready_);
    // Cleared together with the swap, so a task posted while the batch runs schedules a new
    // source.
    self->scheduled_ = false;
  }
  for (auto& t : batch) RunTaskSafely(t);
  batch.clear();
  self->Release();
  return G_SOURCE_REMOVE;
}

}  // namespace embed::gtk
