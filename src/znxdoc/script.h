#pragma once
// A job script: a JSON array of steps {"tool", "args"} run in order in one
// job folder. Its outcome is a summary line on standard output, or a
// failure line on standard error.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nlohmann/json.hpp"

namespace tarnwick::znxdoc {

struct Outcome {
  int exitCode = 0;
  std::string stdoutText;  // the summary line (with its line feed) on success
  std::string stderrText;  // the failure line (with its line feed) otherwise
};

// Runs the script file `script` (relative to `root` unless absolute) in the
// folder `root`.
Outcome runScript(std::string_view script, std::string_view root, std::string_view version);

}  // namespace tarnwick::znxdoc
