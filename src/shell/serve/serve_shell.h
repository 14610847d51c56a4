#pragma once
// The shell behind `tarnwick serve`: events go to the pages' event streams,
// dialogs are answered from a queue a test fills, windows are recorded.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/shell.h"

namespace tarnwick::serve {

class ServeShell final : public platform::Shell {
 public:
  void emit(std::string_view name, const std::optional<Json>& data) override;
  Result<std::string> dialog(const platform::DialogRequest& request) override;
  void setMenu(const platform::MenuBar& menu) override;
  void setWindowTitle(std::string_view title) override;
  void openBrowseWindow(const std::string& url, const std::string& title) override;
  void quit() override;
  Status openWithDefaultApp(const std::string& path) override;
  Status showInFileManager(const std::string& path) override;

  void addAnswers(const std::vector<std::string>& answers);
  // What a window would show, for tests.
  Json state() const;

  // One event stream: waits for the next event after `seen` (an index into
  // the event log), at most until `deadline`; nullopt when none came.
  std::optional<std::pair<size_t, Json>> nextEvent(size_t seen,
                                                   std::chrono::steady_clock::time_point deadline);
  size_t eventCount() const;
  bool quitting() const;
  void waitForQuit();

 private:
  mutable std::mutex mu_;
  std::condition_variable changed_;
  std::deque<std::string> answers_;
  std::vector<Json> events_;
  std::vector<Json> dialogs_;
  std::vector<Json> browse_;
  std::vector<Json> opened_;
  Json menu_;
  std::string title_ = "Tarnwick";
  bool quit_ = false;
};

}  // namespace tarnwick::serve
