// Runs part of a test in a child process, for code that may end the process (DOS's terminate), and
// reports how it ended and what it wrote.
#pragma once

#include <functional>
#include <string>

namespace int21_double {

struct ChildRun {
  int exit_status = -1;  // the exit code, or 128 + the signal that ended the child
  std::string out;       // its standard output
  std::string err;       // its standard error
};

// `body`'s result is the child's exit status when it returns.
ChildRun RunInChild(const std::function<int()>& body);

}  // namespace int21_double
