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

namespace tarnwick::test {

// A program left running while the test talks to it; killed when destroyed.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const ProcessOptions& options = {});
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // The next line of standard output (without its line feed), or "" when the
  // program ended or `timeoutMs` passed.
  std::string readLine(int timeoutMs = 10000);
  // Waits for the program to end by itself; its exit status, or -1 on time-out.
  int wait(int timeoutMs = 10000);

 private:
  int pid_ = -1;
  int out_ = -1;
  std::string buffer_;
};

}  // namespace tarnwick::test
