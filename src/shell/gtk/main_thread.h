#pragma once
// The one thread that may touch GTK and WebKit: the thread running the main
// loop. Workers hand it tasks here, in order.
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>

namespace tarnwick::gtk {

class MainThread {
 public:
  // Made on the thread that will run the main loop.
  MainThread();

  bool isCurrent() const { return std::this_thread::get_id() == id_; }

  // Queues `task` for the main loop; tasks run in the order posted. False
  // once the loop has ended: the task is dropped.
  bool post(std::function<void()> task);

  // Runs `f` on the main loop and waits for its value (at once when called
  // there). nullopt when the loop ended before `f` ran.
  template <class F>
  auto call(F f) -> std::optional<
      std::conditional_t<std::is_void_v<std::invoke_result_t<F>>, bool, std::invoke_result_t<F>>>;

  // The loop has ended: tasks not yet run are dropped, so whoever waits for
  // one wakes up with nothing instead of waiting forever.
  void close();

 private:
  static int drain(void* self);

  std::thread::id id_;
  std::mutex mu_;
  std::deque<std::function<void()>> tasks_;
  bool scheduled_ = false;
  bool open_ = true;
};

template <class F>
auto MainThread::call(F f) -> std::optional<
    std::conditional_t<std::is_void_v<std::invoke_result_t<F>>, bool, std::invoke_result_t<F>>> {
  using R = std::invoke_result_t<F>;
  using Out = std::conditional_t<std::is_void_v<R>, bool, R>;
  auto run = [&f]() -> Out {
    if constexpr (std::is_void_v<R>) {
      f();
      return true;
    } else {
      return f();
    }
  };
  if (isCurrent()) return run();
  // A dropped task destroys the last owner of the promise: the future then
  // reports a broken promise rather than blocking.
  auto promise = std::make_shared<std::promise<Out>>();
  auto future = promise->get_future();
  if (!post([promise, run]() mutable { promise->set_value(run()); })) return std::nullopt;
  try {
    return future.get();
  } catch (const std::future_error&) {
    return std::nullopt;
  }
}

}  // namespace tarnwick::gtk
