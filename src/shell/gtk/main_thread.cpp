/*
 * Queues tasks from any thread under mu_ and runs them on the GLib main loop through one idle
 * source at a time. scheduled_ records whether that source is pending, so posting to a non-empty
 * queue adds no second source. close stops any further posts and discards the tasks still queued.
 */
#include "shell/gtk/main_thread.h"

#include <glib.h>

#include <exception>

#include "platform/log.h"

namespace tarnwick::gtk {

MainThread::MainThread() : id_(std::this_thread::get_id()) {}

bool MainThread::post(std::function<void()> task) {
  std::lock_guard lock(mu_);
  if (!open_) return false;
  tasks_.push_back(std::move(task));
  if (!scheduled_) {
    scheduled_ = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, &MainThread::drain, this, nullptr);
  }
  return true;
}

// Each task runs outside the lock, so it may post more tasks, which then run in this same pass.
// scheduled_ is cleared under the lock only when the queue is found empty, so no posted task is
// left without a source.
int MainThread::drain(void* self) {
  auto* m = static_cast<MainThread*>(self);
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(m->mu_);
      if (m->tasks_.empty()) {
        m->scheduled_ = false;
        return G_SOURCE_REMOVE;
      }
      task = std::move(m->tasks_.front());
      m->tasks_.pop_front();
    }
    try {
      task();
    } catch (const std::exception& e) {
      // A std::exception from one task is logged, and draining goes on with the next task.
      log::error("Main loop task failed", {{"error", e.what()}});
    }
  }
}

void MainThread::close() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mu_);
    open_ = false;
    // The dropped tasks are destroyed only after the lock is released, when `dropped` goes out of
    // scope. Their destructors release any promises they hold.
    dropped.swap(tasks_);
  }
}

}  // namespace tarnwick::gtk
