#pragma once
// Threads for the page's calls and requests: one per task, so a call that
// waits for the user (a dialog) never holds up the others. The group counts
// them, so the program can let running calls finish before it exits.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace tarnwick::gtk {

class Workers {
 public:
  // Starts `task` on a thread of its own; false when no thread could be
  // started (the task did not run). An exception the task throws is logged.
  [[nodiscard]] bool run(std::function<void()> task);

  // Waits until no task runs, at most `limit`; true when none does.
  bool waitIdle(std::chrono::milliseconds limit);

 private:
  std::mutex mu_;
  std::condition_variable idle_;
  int running_ = 0;
};

}  // namespace tarnwick::gtk
