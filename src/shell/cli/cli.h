#pragma once
// The command-line front end: `tarnwick call`, `tarnwick methods`.
#include <string>
#include <vector>

namespace tarnwick::cli {

// Runs `tarnwick call ...` with the words after "call"; returns the exit status.
int runCall(const std::vector<std::string>& args);

// Prints the service table; returns the exit status.
int runMethods();

}  // namespace tarnwick::cli
