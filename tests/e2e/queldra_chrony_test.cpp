// queldra against a real NTP server: chronyd on a loopback port of its own, reached through the stand-in
// redirector.
#include <gtest/gtest.h>

#include <cmath>

#include "queldra_e2e.h"
#include "testing/chrony_server.h"

namespace testing_support {
namespace {

TEST_F(QueldraTest, SetsTheClockFromChrony) {
  if (ChronyServer::Chronyd().empty()) GTEST_SKIP() << "chronyd is not installed (.ci/run installs chrony)";
  ChronyServer server;
  std::string error;
  ASSERT_TRUE(server.Start({}, &error)) << error;
  ClockFile clock(kWrongOffset);
  const ProgramRun run = RunQueldra(clock, {.hosts = Hosts("timesrv", server.port())});
  EXPECT_EQ(run.out, TimeSetOutput("\\\\TIMESRV")) << run.err;
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_TRUE(ClockSetFromServer(clock, 0, run, true));
  const double error_ms = ClockErrorMs(clock, 0);
  std::printf("queldra clock error against chronyd: %.3f ms\n", error_ms);
}

}  // namespace
}  // namespace testing_support
