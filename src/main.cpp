// Mode dispatch only: the desktop program, or one of the command-line modes.
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "app/app.h"
#include "platform/log.h"
#include "shell/cli/cli.h"
#include "shell/desktop_module.h"
#include "shell/serve/serve.h"

using namespace tarnwick;

int main(int argc, char** argv) {
  // A write past the file size limit fails with an error the save reports;
  // the default action of this signal would end the program and lose every
  // unsaved tab.
  std::signal(SIGXFSZ, SIG_IGN);
  std::vector<std::string> args(argv + 1, argv + argc);
  // A leading --log-level applies to every mode.
  while (!args.empty() && args[0].starts_with("--log-level")) {
    std::string value;
    if (args[0] == "--log-level" && args.size() > 1) {
      value = args[1];
      args.erase(args.begin(), args.begin() + 2);
    } else if (args[0].starts_with("--log-level=")) {
      value = args[0].substr(12);
      args.erase(args.begin());
    } else {
      value = "?";
      args.erase(args.begin());
    }
    log::Level level;
    if (!log::parseLevel(value, level)) {
      std::cerr << "tarnwick: --log-level takes debug, info, warning or error\n";
      return 2;
    }
    log::setLevel(level);
  }

  if (!args.empty()) {
    const std::string& mode = args[0];
    if (mode == "--version") {
      std::cout << app::versionText() << '\n';
      return 0;
    }
    if (mode == "methods") return cli::runMethods();
    if (mode == "call") return cli::runCall({args.begin() + 1, args.end()});
    if (mode == "lint") return cli::runLint({args.begin() + 1, args.end()});
    if (mode == "serve") return serve::run({args.begin() + 1, args.end()});
    if (mode == "--self-test") return desktop::run({}, true);
  }
  return desktop::run(args, false);
}
