// Shared by the end-to-end tests of queldra: running the DOS program with a virtual clock against a server
// on loopback. The helpers of the OS/2 program's tests (outputs, hosts, clock error) serve both.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "queldrap_e2e.h"
#include "testing/clock_file.h"
#include "testing/process.h"

namespace testing_support {

inline constexpr char kDosRefusal[] = "This program cannot be run under this version of DOS\r\n";

struct QueldraRun {
  std::string argument = "timesrv";
  std::string hosts;               // QUELDRA_HOSTS, unless empty
  std::string computer = "WKSTA";  // QUELDRA_COMPUTERNAME, unless empty
  std::string dos_version;         // QUELDRA_DOS_VERSION, unless empty
  bool redirector = true;          // QUELDRA_REDIRECTOR=off when false
  bool isolated_network = false;
};

inline ProgramRun RunQueldra(const ClockFile& clock, const QueldraRun& run) {
  ProgramOptions options;
  options.args = {run.argument};
  options.env = {{"QUELDRA_CLOCK", clock.path()}};
  if (!run.hosts.empty()) options.env.push_back({"QUELDRA_HOSTS", run.hosts});
  if (!run.computer.empty()) options.env.push_back({"QUELDRA_COMPUTERNAME", run.computer});
  if (!run.dos_version.empty()) options.env.push_back({"QUELDRA_DOS_VERSION", run.dos_version});
  if (!run.redirector) options.env.push_back({"QUELDRA_REDIRECTOR", "off"});
  options.isolated_network = run.isolated_network;
  return RunProgram(BuiltProgram("queldra"), options);
}

class QueldraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(BuiltProgram("queldra").empty()) << "queldra is not built under QUELDRA_BUILD_DIR";
  }
};

}  // namespace testing_support
