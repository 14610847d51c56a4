#pragma once
// `tarnwick --self-test`: the real program checks itself on a real display.
// The page runs its own checks through the bridge and reports them; then the
// native side drives both windows' pages through the same bridge and checks
// what GTK shows: menu, title, events, file drops, the browse window and the
// close guard. It prints each failed check, then "N passed, N failed".
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/json.h"
#include "platform/result.h"

namespace tarnwick::gtk {

class GtkShell;
class MainThread;

class SelfTest {
 public:
  // Where the main window starts: the page then runs its checks.
  static constexpr const char* startTarget = "/?selftest=1";

  SelfTest(GtkShell& shell, MainThread& main);
  ~SelfTest();
  SelfTest(const SelfTest&) = delete;
  SelfTest& operator=(const SelfTest&) = delete;

  // Main thread, before the page loads: listens for the page's report.
  void attach();
  // Main thread, once the main window is open: the checks begin.
  void start();
  // Main thread, after the application's loop has returned.
  void loopEnded();
  // Waits for the checks, prints them; the exit status (0: all passed).
  int finish();

 private:
  enum class Page { main, browse };
  struct Event {
    std::string name;
    std::string data;
    bool hasData = false;
  };

  void drive();
  void pageReport();
  void checkWindow();
  void checkBridge();
  void checkMenu();
  void checkTitleAndEvents();
  void checkFileDrop();
  void checkBrowseWindow();
  void checkCloseGuard();

  void check(const std::string& name, bool ok, const std::string& detail = "");
  Result<std::string> script(Page page, const std::string& body, const Json& args = Json::object());
  Result<Json> post(Page page, const std::string& message);
  Result<Json> call(Page page, const std::string& name, Json args = Json::array());
  bool record(Page page);
  std::vector<Event> events(Page page);
  std::vector<Event> waitForEvents(Page page, const std::string& name, size_t count);
  bool pageLoaded(Page page, const std::string& uri = "");

  GtkShell& shell_;
  MainThread& main_;
  std::thread driver_;
  std::promise<Json> report_;
  bool reported_ = false;  // main thread
  std::promise<void> ended_;
  std::shared_future<void> endedFuture_;

  int passed_ = 0;
  int failed_ = 0;
  std::vector<std::string> lines_;
};

}  // namespace tarnwick::gtk
