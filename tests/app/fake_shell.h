#pragma once
// A shell for tests of the core: records events, dialogs and windows, and
// answers dialogs from a queue as a user would.
#include <deque>
#include <mutex>

#include "platform/shell.h"

namespace tarnwick::test {

class FakeShell final : public platform::Shell {
 public:
  struct Event {
    std::string name;
    std::optional<Json> data;
  };

  std::deque<Result<std::string>> answers;  // empty queue: the dialog fails
  std::vector<platform::DialogRequest> dialogs;
  std::vector<Event> events;
  std::vector<std::pair<std::string, std::string>> browseWindows;  // url, title
  std::string title;
  std::vector<platform::MenuBar> menus;
  int quits = 0;
  std::vector<std::string> opened;  // files given to the desktop's default application

  void emit(std::string_view name, const std::optional<Json>& data) override {
    std::lock_guard l(mu);
    events.push_back({std::string(name), data});
  }
  Result<std::string> dialog(const platform::DialogRequest& r) override {
    std::lock_guard l(mu);
    dialogs.push_back(r);
    if (answers.empty()) return fail("no dialog available");
    auto a = answers.front();
    answers.pop_front();
    return a;
  }
  void setWindowTitle(std::string_view t) override { title = t; }
  void setMenu(const platform::MenuBar& m) override { menus.push_back(m); }
  void openBrowseWindow(const std::string& url, const std::string& t) override {
    browseWindows.emplace_back(url, t);
  }
  void quit() override { ++quits; }
  Status openWithDefaultApp(const std::string& path) override {
    std::lock_guard l(mu);
    opened.push_back(path);
    return {};
  }
  Status showInFileManager(const std::string&) override { return {}; }

 private:
  std::mutex mu;
};

}  // namespace tarnwick::test
