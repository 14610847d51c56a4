/*
 * Runs each task on a detached thread and counts running tasks under mu_. waitIdle blocks on idle_
 * until the count drops to zero or the limit passes.
 */
#include "shell/gtk/workers.h"

#include <exception>
#include <system_error>
#include <thread>

#include "platform/log.h"

namespace tarnwick::gtk {

bool Workers::run(std::function<void()> task) {
  {
    std::lock_guard lock(mu_);
    // Counted before the thread starts, so a waitIdle that begins right after run returns already
    // sees this task.
    ++running_;
  }
  auto body = [this, task = std::move(task)]() mutable {
    try {
      task();
    } catch (const std::exception& e) {
      log::error("Worker task failed", {{"error", e.what()}});
    } catch (...) {
      log::error("Worker task failed", {{"error", "unknown exception"}});
    }
    task = nullptr;  // what it holds goes before the group counts it as done
    std::lock_guard lock(mu_);
    if (--running_ == 0) idle_.notify_all();
  };
  try {
    std::thread(std::move(body)).detach();
    return true;
  } catch (const std::system_error& e) {
    log::error("No thread for a task", {{"error", e.what()}});
    std::lock_guard lock(mu_);
    // The thread never started, so the count taken above is undone, which can wake waitIdle.
    if (--running_ == 0) idle_.notify_all();
    return false;
  }
}

bool Workers::waitIdle(std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  return idle_.wait_for(lock, limit, [this] { return running_ == 0; });
}

}  // namespace tarnwick::gtk
