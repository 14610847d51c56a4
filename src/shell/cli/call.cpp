/*
 * Implements `tarnwick call`. It reads the --answer and --log-level options, looks up the named
 * operation, and builds its JSON argument array from the remaining words or from standard input.
 * After checking the arguments, it runs the handler on a fresh app whose shell is a CallShell. The
 * result goes to standard output as compact JSON, while events, windows and opened paths go to
 * standard error. Exit status is 0 on success, 1 when the handler fails and 2 for usage problems.
 */
#include <deque>
#include <iostream>
#include <iterator>
#include <mutex>

#include "app/services.h"
#include "platform/log.h"
#include "shell/cli/cli.h"

namespace tarnwick::cli {
namespace {

constexpr int exitFailure = 1;
constexpr int exitUsage = 2;

std::string dump(const Json& v) {
  // Output is compact (indent -1), and invalid UTF-8 is replaced instead of throwing, so any value
  // can be printed.
  return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A shell for one command: events and windows become lines on standard
// error, dialogs are answered from --answer values in order.
class CallShell final : public platform::Shell {
 public:
  explicit CallShell(std::deque<std::string> answers) : answers_(std::move(answers)) {}

  void emit(std::string_view name, const std::optional<Json>& data) override {
    line("event " + std::string(name) + " " + (data ? dump(*data) : "null"));
  }
  // Each dialog takes the next --answer in command-line order, whatever kind of dialog it is, and
  // fails once the answers run out. The mutex guards both the queue and the output lines.
  Result<std::string> dialog(const platform::DialogRequest&) override {
    std::lock_guard lock(mu_);
    if (answers_.empty()) return fail("no dialog available");
    std::string a = std::move(answers_.front());
    answers_.pop_front();
    return a;
  }
  // There is no main window here: no title, no menu.
  void setWindowTitle(std::string_view) override {}
  void setMenu(const platform::MenuBar&) override {}
  void openBrowseWindow(const std::string& url, const std::string& title) override {
    line("window browse " + dump(Json{{"url", url}, {"title", title}}));
  }
  void quit() override {}
  Status openWithDefaultApp(const std::string& path) override {
    line("open " + dump(Json(path)));
    return {};
  }
  Status showInFileManager(const std::string& path) override {
    line("show " + dump(Json(path)));
    return {};
  }

 private:
  void line(const std::string& s) {
    std::lock_guard lock(mu_);
    std::cerr << s << '\n' << std::flush;
  }
  std::mutex mu_;
  std::deque<std::string> answers_;
};

int usage(const std::string& message) {
  std::cerr << "tarnwick call: " << message << "\n"
            << "usage: tarnwick call [--answer VALUE]... [--log-level LEVEL] NAME [ARG...]\n"
            << "       tarnwick call [options] NAME -   (one JSON array of arguments on stdin)\n";
  return exitUsage;
}

// One ARG: a JSON value, or the word itself as a JSON string.
Json argument(const std::string& word) {
  // Parsing runs without exceptions. `42`, `true` or `[1,2]` become JSON values, while `abc` fails
  // to parse and is kept as the string "abc". To pass 42 as a string, quote it as JSON.
  Json v = Json::parse(word, nullptr, /*allow_exceptions=*/false);
  return v.is_discarded() ? Json(word) : v;
}

}  // namespace

int runCall(const std::vector<std::string>& words) {
  std::deque<std::string> answers;
  std::vector<std::string> rest;
  bool optionsEnded = false;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    // Options may appear anywhere, even after NAME, until `--`. Every word after it, including a
    // second `--`, goes to rest.
    if (!optionsEnded && w == "--") {
      optionsEnded = true;
      continue;
    }
    auto valueOf = [&](std::string_view opt, std::string& out) -> int {
      // 1: matched, 0: not this option, -1: missing value
      if (w == opt) {
        if (i + 1 >= words.size()) return -1;
        out = words[++i];
        return 1;
      }
      if (w.starts_with(std::string(opt) + "=")) {
        out = w.substr(opt.size() + 1);
        return 1;
      }
      return 0;
    };
    std::string v;
    if (!optionsEnded) {
      if (int m = valueOf("--answer", v); m != 0) {
        if (m < 0) return usage("--answer needs a value");
        answers.push_back(v);
        continue;
      }
      if (int m = valueOf("--log-level", v); m != 0) {
        log::Level level;
        if (m < 0 || !log::parseLevel(v, level))
          return usage("--log-level takes debug, info, warning or error");
        log::setLevel(level);
        continue;
      }
    }
    rest.push_back(w);
  }
  if (rest.empty()) return usage("no operation named");
  const app::Operation* op = app::findOperation(rest[0]);
  if (!op) return usage("unknown operation: " + rest[0] + " (see 'tarnwick methods')");

  Json args = Json::array();
  // Exactly one word `-` after NAME switches to standard input, which must hold one JSON array. A
  // `-` among other words is an ordinary string argument.
  if (rest.size() == 2 && rest[1] == "-") {
    std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    args = Json::parse(input, nullptr, false);
    if (args.is_discarded() || !args.is_array())
      return usage("standard input must hold one JSON array of arguments");
  } else {
    for (size_t i = 1; i < rest.size(); ++i) args.push_back(argument(rest[i]));
  }
  if (auto problem = app::checkArguments(*op, args)) return usage(*problem);

  auto application = app::NewApp();
  CallShell shell(std::move(answers));
  application->setShell(&shell);
  auto result = op->handler(*application, args);
  // The shell is detached before this stack object is destroyed.
  application->setShell(nullptr);
  if (!result) {
    std::cerr << result.error().message << '\n';
    return exitFailure;
  }
  std::cout << dump(*result) << '\n';
  return 0;
}

int runMethods() {
  std::cout << app::describeOperations().dump(2) << '\n';
  return 0;
}

}  // namespace tarnwick::cli
