// Shared by the end-to-end tests of queldrap: running it against a server on loopback with a virtual clock.
#pragma once

#include <gtest/gtest.h>
#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include "testing/clock_file.h"
#include "testing/process.h"

namespace testing_support {

inline constexpr int64_t kMs = 1'000'000;
inline constexpr int64_t kSecond = 1'000'000'000;
// A workstation clock that is plainly wrong before the run: two hours and a third of a second behind.
inline constexpr int64_t kWrongOffset = -7'200'333 * kMs;

inline std::string TimeSetOutput(const std::string& server) {
  return "\nCalling " + server + "\n\nTime Set\n";
}

inline std::string ErrorOutput(int error, const std::string& server) {
  return "\nCalling " + server + "\n\nError " + std::to_string(error) + " Trying to get the Time from " +
         server + "\n";
}

struct QueldrapRun {
  std::string argument = "timesrv";
  std::string hosts;   // QUELDRA_HOSTS, unless empty
  int timeout_ms = 0;  // QUELDRA_TIMEOUT_MS, unless 0
  bool align = true;   // QUELDRA_ALIGN=off when false
  bool isolated_network = false;
  std::vector<std::pair<std::string, std::string>> more_env;
};

inline ProgramRun RunQueldrap(const ClockFile& clock, const QueldrapRun& run) {
  ProgramOptions options;
  options.args = {run.argument};
  options.env = {{"QUELDRA_CLOCK", clock.path()}};
  if (!run.hosts.empty()) options.env.push_back({"QUELDRA_HOSTS", run.hosts});
  if (run.timeout_ms != 0) options.env.push_back({"QUELDRA_TIMEOUT_MS", std::to_string(run.timeout_ms)});
  if (!run.align) options.env.push_back({"QUELDRA_ALIGN", "off"});
  for (const auto& e : run.more_env) options.env.push_back(e);
  options.isolated_network = run.isolated_network;
  return RunProgram(BuiltProgram("queldrap"), options);
}

inline std::string Hosts(const std::string& name, uint16_t port, const std::string& address = "127.0.0.1") {
  return name + "=" + (address.find(':') == std::string::npos ? address : "[" + address + "]") + ":" +
         std::to_string(port);
}

// How far the workstation clock is from a server whose clock is `server_offset_ns` from the host's.
inline double ClockErrorMs(const ClockFile& clock, int64_t server_offset_ns) {
  const std::optional<int64_t> offset = clock.OffsetNs();
  EXPECT_TRUE(offset.has_value()) << clock.Content();
  return offset ? static_cast<double>(*offset - server_offset_ns) / 1e6 : 1e12;
}

class QueldrapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(BuiltProgram("queldrap").empty()) << "queldrap is not built under QUELDRA_BUILD_DIR";
  }
};

}  // namespace testing_support
