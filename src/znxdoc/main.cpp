// znxdoc: Markdown with the ZNX extension to PDF and page images.
//
//   znxdoc --version
//   znxdoc run --script script.json --root DIR
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/embedded.h"
#include "znxdoc/script.h"

namespace {

std::string version() {
  auto raw = tarnwick::embedded::find(tarnwick::embedded::version_text(), "VERSION");
  std::string text(raw.value_or("0.0.0"));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

constexpr std::string_view kUsage =
    "Aufruf: znxdoc --version\n"
    "        znxdoc run --script script.json --root ORDNER\n";

}  // namespace

// Version and help need exactly one argument. run needs both --script and --root, each with a
// value; any other argument, or an option without its value, makes the call unknown. A repeated
// option keeps its last value. Unknown calls print the usage and exit with status 2.
int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.size() == 1 && (args[0] == "--version" || args[0] == "version")) {
    std::printf("znxdoc %s\n", version().c_str());
    return 0;
  }
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    // kUsage views a string literal, so data() ends in the null that fputs needs.
    std::fputs(kUsage.data(), stdout);
    return 0;
  }
  if (!args.empty() && args[0] == "run") {
    std::string_view script, root;
    bool ok = true;
    for (size_t i = 1; i < args.size(); ++i) {
      if (args[i] == "--script" && i + 1 < args.size()) script = args[++i];
      else if (args[i] == "--root" && i + 1 < args.size()) root = args[++i];
      else ok = false;
    }
    if (ok && !script.empty() && !root.empty()) {
      const auto outcome = tarnwick::znxdoc::runScript(script, root, version());
      std::fputs(outcome.stdoutText.c_str(), stdout);
      // Flushed before standard error is written, so the two keep their order when they share one
      // output.
      std::fflush(stdout);
      std::fputs(outcome.stderrText.c_str(), stderr);
      return outcome.exitCode;
    }
  }
  std::fputs(kUsage.data(), stderr);
  std::fputs("znxdoc: unbekannter Aufruf\n", stderr);
  return 2;
}
