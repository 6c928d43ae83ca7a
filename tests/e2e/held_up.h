// Both programs held up by the host while the server's answer waits in their socket (SIGSTOP, then SIGCONT):
// within the budget the clock is set to the server's time as it was when the answer arrived; past the
// budget the answer is not trusted.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "queldrap_e2e.h"
#include "testing/holding_server.h"
#include "testing/process.h"

namespace testing_support {

inline ProgramRun RunHeldUp(const std::string& program, const ClockFile& clock, const HoldingServer& server,
                            int budget_ms) {
  ProgramOptions options;
  options.args = {"timesrv"};
  options.env = {{"QUELDRA_CLOCK", clock.path()},
                 {"QUELDRA_HOSTS", Hosts("timesrv", server.port())},
                 {"QUELDRA_COMPUTERNAME", "WKSTA"},
                 {"QUELDRA_TIMEOUT_MS", std::to_string(budget_ms)}};
  return RunProgram(BuiltProgram(program), options);
}

inline constexpr int64_t kHeldUpServerOffset = 3 * 3600 * kSecond;

// Counted from its read, the answer would set the clock half the hold behind the server; a quarter of the
// hold leaves room for a busy machine.
inline void ExpectHeldUpWithinTheBudgetSetsTheServersTime(const std::string& program) {
  constexpr int64_t kHold = 1000 * kMs;
  HoldingServer server(kHeldUpServerOffset, kHold);
  ASSERT_TRUE(server.ok());
  ClockFile clock(kWrongOffset);
  const ProgramRun run = RunHeldUp(program, clock, server, 3000);
  ASSERT_TRUE(server.held());
  EXPECT_EQ(run.out, TimeSetOutput("\\\\TIMESRV")) << run.err;
  const double error_ms = ClockErrorMs(clock, kHeldUpServerOffset);
  ::testing::Test::RecordProperty("clock_error_ms", static_cast<int>(error_ms));
  EXPECT_LT(std::abs(error_ms), static_cast<double>(kHold / kMs) / 4) << error_ms << " ms";
}

inline void ExpectHeldUpPastTheBudgetIsNoAnswer(const std::string& program) {
  HoldingServer server(kHeldUpServerOffset, 1200 * kMs);
  ASSERT_TRUE(server.ok());
  ClockFile clock(kWrongOffset);
  const std::string before = clock.Content();
  const ProgramRun run = RunHeldUp(program, clock, server, 600);
  ASSERT_TRUE(server.held());
  EXPECT_EQ(run.out, ErrorOutput(121, "\\\\TIMESRV")) << run.err;
  EXPECT_EQ(clock.Content(), before);
}

}  // namespace testing_support
