#pragma once
// Opens the desktop shell, a module of its own (see CMakeLists.txt: loading
// GTK and WebKit costs the command-line modes most of their start-up).
#include <string>
#include <vector>

namespace tarnwick::desktop {

// The name the module exports its entry under:
// int entry(const std::vector<std::string>* args, int selfTest).
inline constexpr const char* kEntryName = "tarnwick_desktop_run";
inline constexpr const char* kModuleName = "libtarnwick-desktop.so";

// Where the module is looked for, in this order: beside the program (a build
// folder), then in lib/tarnwick next to the program's bin folder (installed).
std::vector<std::string> moduleCandidates(const std::string& programPath);

// Runs the desktop program (or its self-test) through the module; the exit
// status. A module that is missing or broken is reported on standard error.
int run(const std::vector<std::string>& args, bool selfTest);

}  // namespace tarnwick::desktop
