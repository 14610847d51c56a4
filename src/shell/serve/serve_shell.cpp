/*
 * Stands in for a window. Every Shell call is recorded as JSON under one mutex, and state()
 * returns it all for tests. Events go into a log that only grows, and each event stream walks it
 * by index through nextEvent. emit and quit notify changed_, which wakes waiting streams and
 * waitForQuit. Dialogs are answered in order from answers_, which addAnswers fills.
 */
#include "shell/serve/serve_shell.h"

#include "app/menu.h"

namespace tarnwick::serve {

void ServeShell::emit(std::string_view name, const std::optional<Json>& data) {
  {
    std::lock_guard l(mu_);
    events_.push_back(
        Json{{"name", name}, {"data", data.value_or(nullptr)}, {"hasData", data.has_value()}});
  }
  changed_.notify_all();
}

Result<std::string> ServeShell::dialog(const platform::DialogRequest& r) {
  std::lock_guard l(mu_);
  // Indexed by the numeric value of r.kind, so the entries line up with the enum's order.
  static constexpr const char* kinds[] = {"open", "save", "folder"};
  Json filters = Json::array();
  for (const auto& f : r.filters) filters.push_back(Json{{"name", f.name}, {"pattern", f.pattern}});
  // Every request is recorded, including one that then fails for lack of an answer.
  dialogs_.push_back(Json{{"kind", kinds[static_cast<int>(r.kind)]},
                          {"title", r.title},
                          {"filters", filters},
                          {"defaultName", r.defaultName},
                          {"startDir", r.startDir}});
  // When the queue is empty the call fails, as it does when a test queued fewer answers than there
  // are dialogs.
  if (answers_.empty()) return fail("no dialog available");
  std::string a = std::move(answers_.front());
  answers_.pop_front();
  if (r.kind == platform::DialogRequest::Kind::save) return platform::withDefaultExtension(a, r.defaultExtension);
  return a;
}

void ServeShell::setMenu(const platform::MenuBar& menu) {
  std::lock_guard l(mu_);
  menu_ = app::menuToJson(menu);
}

void ServeShell::setWindowTitle(std::string_view title) {
  std::lock_guard l(mu_);
  title_ = title;
}

void ServeShell::openBrowseWindow(const std::string& url, const std::string& title) {
  std::lock_guard l(mu_);
  browse_.push_back(Json{{"url", url}, {"title", title}});
}

void ServeShell::quit() {
  {
    std::lock_guard l(mu_);
    quit_ = true;
  }
  changed_.notify_all();
}

Status ServeShell::openWithDefaultApp(const std::string& path) {
  std::lock_guard l(mu_);
  opened_.push_back(Json(path));
  return {};
}

// Recorded in the same opened list, so state() does not tell the two calls apart.
Status ServeShell::showInFileManager(const std::string& path) { return openWithDefaultApp(path); }

void ServeShell::addAnswers(const std::vector<std::string>& answers) {
  std::lock_guard l(mu_);
  answers_.insert(answers_.end(), answers.begin(), answers.end());
}

Json ServeShell::state() const {
  std::lock_guard l(mu_);
  return Json{{"title", title_},   {"menu", menu_},       {"browse", browse_},
              {"events", events_}, {"dialogs", dialogs_}, {"opened", opened_}};
}

std::optional<std::pair<size_t, Json>> ServeShell::nextEvent(
    size_t seen, std::chrono::steady_clock::time_point deadline) {
  std::unique_lock l(mu_);
  changed_.wait_until(l, deadline, [&] { return events_.size() > seen || quit_; });
  // Returns the event at index seen, with seen+1 as the caller's next index. On timeout, or on
  // quit with nothing new, it returns nullopt.
  if (events_.size() > seen) return std::pair{seen + 1, events_[seen]};
  return std::nullopt;
}

size_t ServeShell::eventCount() const {
  std::lock_guard l(mu_);
  return events_.size();
}

bool ServeShell::quitting() const {
  std::lock_guard l(mu_);
  return quit_;
}

void ServeShell::waitForQuit() {
  std::unique_lock l(mu_);
  // Returns at once if quit already ran, because the predicate is checked before waiting.
  changed_.wait(l, [&] { return quit_; });
}

}  // namespace tarnwick::serve
