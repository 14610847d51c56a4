#pragma once
// The desktop program: `tarnwick [FILE]` and `tarnwick --self-test`.
#include <string>
#include <vector>

namespace tarnwick::gtk {

// Runs the program until its last window closes; the exit status. `args`
// are the words after the program's name; the first names the file to show
// at start-up, the rest are ignored.
int runDesktop(const std::vector<std::string>& args);

// Runs the program with its self-test page and checks; 0 when all passed.
int runSelfTest();

}  // namespace tarnwick::gtk
