// Running a built program as a user would: arguments, an environment, and what it printed and returned.
#pragma once

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

namespace testing_support {

struct ProgramOptions {
  std::vector<std::string> args;
  // Set on top of the test's own environment, from which every QUELDRA_* variable is removed first so that
  // the caller's shell cannot change a test.
  std::vector<std::pair<std::string, std::string>> env;
  // Run in a network namespace of its own, which has no interface up: nothing it sends leaves the process.
  bool isolated_network = false;
  // The program is killed after this long; the run then reports timed_out.
  int64_t kill_after_ms = 30000;
};

struct ProgramRun {
  int exit_status = -1;  // the exit code, or 128 + the signal that ended it
  bool timed_out = false;
  std::string out;
  std::string err;
  int64_t started_ns = 0;  // the host's real time just before the program was started
  int64_t elapsed_ns = 0;  // from start to exit, on the monotonic clock
  double elapsed_ms() const { return static_cast<double>(elapsed_ns) / 1e6; }
};

ProgramRun RunProgram(const std::string& path, const ProgramOptions& options);

// The built program `name` under QUELDRA_BUILD_DIR; empty when it is not there.
std::string BuiltProgram(const std::string& name);

// Whether this process may make network namespaces (it needs the privilege to).
bool CanIsolateNetwork();

// Looks a command up on PATH and in the sbin folders; empty when absent.
std::string FindCommand(const std::string& name);

// A fresh folder under the temporary folder, removed with its content when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);

}  // namespace testing_support
