// Shared by the end-to-end tests of queldrap: running it against a server on loopback with a virtual clock.
#pragma once

#include <gtest/gtest.h>
#include <stdint.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testing/clock_file.h"
#include "testing/process.h"
#include "testing/sntp_responder.h"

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

// Whether a run ended as a run that keeps its time budget does. Outside the budget lie only the program's
// start and exit (milliseconds, more on a busy machine), and what this is to catch is a wait the budget does
// not end: one without end, or the default budget of 3000 ms where a smaller one was set. Twice the budget
// tells those apart without holding a start-up to a figure. `more_ms`: a wait the budget does not count
// (the alignment's, up to a second).
inline ::testing::AssertionResult KeptTheBudget(const ProgramRun& run, int budget_ms, int more_ms = 0) {
  ::testing::AssertionResult result = run.elapsed_ms() < 2.0 * budget_ms + more_ms
                                          ? ::testing::AssertionSuccess()
                                          : ::testing::AssertionFailure();
  return result << "run " << run.elapsed_ms() << " ms, budget " << budget_ms << " ms";
}

// The host times at which `server` took the requests of `run`.
inline std::vector<int64_t> TakenDuring(const SntpResponder& server, const ProgramRun& run) {
  std::vector<int64_t> taken;
  for (const SntpResponder::Request& r : server.requests()) {
    if (r.received_ns >= run.started_ns && r.received_ns <= run.started_ns + run.elapsed_ns) {
      taken.push_back(r.received_ns);
    }
  }
  return taken;
}

// Whether the workstation clock is where a run that set it from a server whose clock is `server_offset_ns`
// from the host's can have left it, judged only by what the test saw around the run, so that a busy machine
// widens the bound instead of failing it. The answer's offset is off by at most half of the exchange's round
// trip, and the request's part of that ended when the server took it. The clock is set after the answer,
// before the run ends. Aligned, it is set to a whole second of the server's later than the server took the
// request: behind by at most the time the run went on past the first such second. Unaligned, the second's
// fraction is dropped: up to a second behind, plus the time from the answer to the run's end.
// `taken_ns`: the host times at which the server took this run's requests, when the test knows them (else
// the run's start and end stand in).
inline ::testing::AssertionResult ClockSetFromServer(const ClockFile& clock, int64_t server_offset_ns,
                                                     const ProgramRun& run, bool align,
                                                     const std::vector<int64_t>& taken_ns = {}) {
  const std::optional<int64_t> offset = clock.OffsetNs();
  if (!offset) return ::testing::AssertionFailure() << "the clock file is malformed: " << clock.Content();
  const int64_t start = run.started_ns;
  const int64_t end = run.started_ns + run.elapsed_ns;
  const int64_t first_taken = taken_ns.empty() ? start : *std::min_element(taken_ns.begin(), taken_ns.end());
  const int64_t last_taken = taken_ns.empty() ? end : *std::max_element(taken_ns.begin(), taken_ns.end());
  // The program waits on the monotonic clock, the file holds real time: they may part by the kernel's
  // greatest slew, 500 ppm.
  const int64_t slew = run.elapsed_ns / 2000;
  const int64_t ahead_at_most = (last_taken - start) / 2 + slew;
  int64_t behind_at_most;
  if (align) {
    const int64_t server = first_taken + server_offset_ns;
    const int64_t first_whole = (server / kSecond + (server % kSecond > 0 ? 1 : 0)) * kSecond;
    behind_at_most = end - (first_whole - server_offset_ns) + slew;
  } else {
    behind_at_most = kSecond + (end - first_taken) + slew;
  }
  const int64_t error = *offset - server_offset_ns;
  ::testing::AssertionResult result = error <= ahead_at_most && -error <= behind_at_most
                                          ? ::testing::AssertionSuccess()
                                          : ::testing::AssertionFailure();
  return result << "clock error " << static_cast<double>(error) / 1e6 << " ms, bound ["
                << static_cast<double>(-behind_at_most) / 1e6 << ", "
                << static_cast<double>(ahead_at_most) / 1e6 << "] ms (run " << run.elapsed_ms() << " ms, "
                << (align ? "aligned" : "unaligned") << ")";
}

class QueldrapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(BuiltProgram("queldrap").empty()) << "queldrap is not built under QUELDRA_BUILD_DIR";
  }
};

}  // namespace testing_support
