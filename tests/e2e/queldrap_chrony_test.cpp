// queldrap against a real NTP server: chronyd on a loopback port of its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "queldrap_e2e.h"
#include "testing/chrony_server.h"

namespace testing_support {
namespace {

// Each test gets its own fixture object, hence its own server_, which stays unstarted until the
// test calls Start with the options it needs.
class QueldrapAgainstChrony : public QueldrapTest {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp, so without chronyd neither the base class's check nor the
    // test body runs.
    if (ChronyServer::Chronyd().empty()) GTEST_SKIP() << "chronyd is not installed (.ci/run installs chrony)";
    QueldrapTest::SetUp();
  }
  void Start(const ChronyOptions& options = {}) {
    std::string error;
    ASSERT_TRUE(server_.Start(options, &error)) << error;
  }
  ChronyServer server_;
};

TEST_F(QueldrapAgainstChrony, SetsTheClockToTheServersTime) {
  Start();
  double worst_ms = 0;
  for (int i = 0; i < 3; ++i) {
    // A new clock file for each run, set wrong again, so that no run can pass on what the one
    // before it wrote.
    ClockFile clock(kWrongOffset);
    const ProgramRun run = RunQueldrap(clock, {.hosts = Hosts("timesrv", server_.port())});
    EXPECT_EQ(run.out, TimeSetOutput("\\\\TIMESRV")) << run.err;
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_TRUE(ClockSetFromServer(clock, 0, run, true));
    const double error_ms = ClockErrorMs(clock, 0);
    // The absolute value lets a clock left behind count as much as one left ahead. The figure is
    // only recorded and printed; no expectation here limits it.
    worst_ms = std::max(worst_ms, std::abs(error_ms));
  }
  // Kept in whole microseconds, since the cast would cut a fraction of a millisecond to 0: 0.417
  // ms is recorded as 417.
  RecordProperty("worst_clock_error_us", static_cast<int>(worst_ms * 1000));
  std::printf("clock error against chronyd, worst of 3 aligned runs: %.3f ms\n", worst_ms);
}

TEST_F(QueldrapAgainstChrony, FarOffServerSetsItsTimeNotTheHosts) {
  // Unlike a missing chronyd, a missing libfaketime fails the test instead of skipping it.
  ASSERT_TRUE(ChronyServer::FaketimeAvailable()) << "libfaketime is missing (.ci/run installs faketime)";
  Start({.faketime = "+3d"});
  ClockFile clock(0);
  const ProgramRun run = RunQueldrap(clock, {.hosts = Hosts("timesrv", server_.port())});
  EXPECT_EQ(run.out, TimeSetOutput("\\\\TIMESRV")) << run.err;
  EXPECT_EQ(run.exit_status, 0);
  // The expected offset, 3 * 86400 = 259200 seconds, must match the "+3d" given to the server.
  EXPECT_TRUE(ClockSetFromServer(clock, 3 * 86400 * kSecond, run, true));
  const double error_ms = ClockErrorMs(clock, 3 * 86400 * kSecond);
  std::printf("clock error against chronyd three days ahead: %.3f ms\n", error_ms);
  // libfaketime's shared memory and semaphore, named after the server, go with it.
  const std::string id = std::to_string(server_.pid());
  // The names are checked only after the stop, with the pid read beforehand.
  server_.Stop();
  for (const std::string& left : {"/dev/shm/faketime_shm_" + id, "/dev/shm/sem.faketime_sem_" + id})
    EXPECT_NE(access(left.c_str(), F_OK), 0) << left << " is left behind";
}

TEST_F(QueldrapAgainstChrony, UnsynchronizedServerIsABadAnswer) {
  Start({.synchronized = false});
  ClockFile clock(kWrongOffset);
  const std::string before = clock.Content();
  const ProgramRun run = RunQueldrap(clock, {.hosts = Hosts("timesrv", server_.port()), .timeout_ms = 1000});
  // An answer that can't be used gives 59, while silence gives 121 in the next test.
  EXPECT_EQ(run.out, ErrorOutput(59, "\\\\TIMESRV")) << run.err;
  EXPECT_EQ(clock.Content(), before);
  EXPECT_TRUE(KeptTheBudget(run, 1000));
}

TEST_F(QueldrapAgainstChrony, SilentServerIsNoAnswerWithinTheBudget) {
  Start();
  server_.Pause();
  ClockFile clock(kWrongOffset);
  const std::string before = clock.Content();
  const ProgramRun run = RunQueldrap(clock, {.hosts = Hosts("timesrv", server_.port()), .timeout_ms = 1000});
  server_.Resume();
  EXPECT_EQ(run.out, ErrorOutput(121, "\\\\TIMESRV")) << run.err;
  EXPECT_EQ(clock.Content(), before);
  // With the check above, this bounds the run from both sides; 900 leaves 100 ms below the budget.
  EXPECT_TRUE(KeptTheBudget(run, 1000));
  // It waited for the server rather than giving up at once.
  EXPECT_GE(run.elapsed_ms(), 900);
}

}  // namespace
}  // namespace testing_support
