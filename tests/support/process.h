#pragma once
// Runs a program as a child process: arguments, environment additions,
// working folder and standard input in; exit status and both outputs back.
#include <map>
#include <string>
#include <vector>

namespace tarnwick::test {

struct ProcessResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

struct ProcessOptions {
  std::string cwd;                         // empty: the current folder
  std::map<std::string, std::string> env;  // set (or, with an empty value, unset) in the child
  std::string input;                       // fed to standard input
};

ProcessResult run(const std::vector<std::string>& argv, const ProcessOptions& options = {});

}  // namespace tarnwick::test
