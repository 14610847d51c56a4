#pragma once
// The command-line front end: `tarnwick call`, `tarnwick methods`, `tarnwick lint`.
#include <string>
#include <vector>

namespace tarnwick::cli {

// Runs `tarnwick call ...` with the words after "call"; returns the exit status.
int runCall(const std::vector<std::string>& args);

// Prints the service table; returns the exit status.
int runMethods();

// Checks the ZNX documents among the Markdown files below the given paths;
// 0 clean, 1 errors found, 2 usage problem or unreadable path.
int runLint(const std::vector<std::string>& args);

}  // namespace tarnwick::cli
