#include "shell/desktop_module.h"

#include <dlfcn.h>

#include <filesystem>
#include <iostream>
#include <system_error>

namespace tarnwick::desktop {

namespace stdfs = std::filesystem;

std::vector<std::string> moduleCandidates(const std::string& programPath) {
  stdfs::path dir = stdfs::path(programPath).parent_path();
  return {(dir / kModuleName).string(),
          (dir.parent_path() / "lib" / "tarnwick" / kModuleName).string()};
}

int run(const std::vector<std::string>& args, bool selfTest) {
  std::error_code ec;
  stdfs::path program = stdfs::read_symlink("/proc/self/exe", ec);
  if (ec) {
    std::cerr << "tarnwick: cannot find the program's own folder: " << ec.message() << "\n";
    return 1;
  }
  std::string tried;
  for (const std::string& candidate : moduleCandidates(program.string())) {
    if (!stdfs::exists(candidate, ec)) {
      tried += "\n  " + candidate + ": missing";
      continue;
    }
    // RTLD_NOW: a module that does not fit this program fails here, with the
    // missing name, rather than in the middle of a session.
    void* module = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
      tried += "\n  " + candidate + ": " + dlerror();
      continue;
    }
    using Entry = int (*)(const std::vector<std::string>*, int);
    auto entry = reinterpret_cast<Entry>(dlsym(module, kEntryName));
    if (!entry) {
      tried += "\n  " + candidate + ": no entry " + kEntryName;
      continue;
    }
    // The module stays loaded: its threads may outlive the call.
    return entry(&args, selfTest ? 1 : 0);
  }
  std::cerr << "tarnwick: the desktop program is not installed completely (its module "
            << kModuleName << " cannot be loaded):" << tried << "\n";
  return 1;
}

}  // namespace tarnwick::desktop
