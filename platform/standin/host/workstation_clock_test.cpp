/*
 * Exercises the file-backed workstation clock against the host's real time. Each test gets a
 * temporary folder of its own, and the clock file does not exist there until the test writes it or
 * a successful SetNs does. The file holds an offset in nanoseconds that is added to the host's
 * time, so clocks are compared within 1e8 ns, a tenth of a second, to absorb what passes between
 * two readings. Refusals show as a null clock or a false SetNs, with the reason as text.
 */
#include "standin/workstation_clock.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "standin/clock_file.h"
#include "standin/host_clock.h"
#include "standin/settings.h"

namespace {

class VirtualClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/clock-test-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    file_ = dir_ + "/clock";
  }
  // Both results are ignored, since a test may have removed the file and the folder already.
  void TearDown() override {
    unlink(file_.c_str());
    rmdir(dir_.c_str());
  }
  void Write(const std::string& text) { std::ofstream(file_) << text; }
  std::string dir_, file_;
};

TEST_F(VirtualClockTest, MissingFileIsOffsetZero) {
  std::string error;
  auto clock = standin::OpenWorkstationClock(file_, &error);
  ASSERT_NE(clock, nullptr) << error;
  EXPECT_NEAR(static_cast<double>(clock->NowNs() - standin::HostRealtimeNs()), 0.0, 1e8);
}

TEST_F(VirtualClockTest, SetWritesOneLineWithTheOffsetAndAReopenSeesIt) {
  std::string error;
  auto clock = standin::OpenWorkstationClock(file_, &error);
  ASSERT_NE(clock, nullptr);
  const int64_t target = standin::HostRealtimeNs() - 86'400'000'000'000LL * 365;
  ASSERT_TRUE(clock->SetNs(target));
  std::ifstream in(file_);
  std::string line, rest;
  std::getline(in, line);
  EXPECT_FALSE(std::getline(in, rest));
  const int64_t offset = std::stoll(line);
  EXPECT_NEAR(static_cast<double>(offset), -86'400e9 * 365, 1e8);
  EXPECT_EQ(standin::ReadClockOffset(file_), offset);
  auto again = standin::OpenWorkstationClock(file_, &error);
  EXPECT_NEAR(static_cast<double>(again->NowNs() - target), 0.0, 1e8);
  // Nothing but the clock file is left in its folder (TearDown's rmdir would fail otherwise).
  EXPECT_EQ(unlink(file_.c_str()), 0);
  EXPECT_EQ(rmdir(dir_.c_str()), 0);
}

TEST_F(VirtualClockTest, MalformedFilesAreRefused) {
  // In turn: no digits, a trailing letter, a second line, leading blanks, and about 1e20, past the
  // int64 limit of roughly 9.2e18.
  for (const char* text : {"", "12x\n", "1\n2\n", "  5\n", "99999999999999999999\n"}) {
    Write(text);
    std::string error;
    EXPECT_EQ(standin::OpenWorkstationClock(file_, &error), nullptr) << '"' << text << '"';
    EXPECT_EQ(error.rfind("QUELDRA_CLOCK: " + file_ + " is not a clock file", 0), 0u) << error;
  }
  Write("-42\n");
  EXPECT_EQ(standin::ReadClockOffset(file_), -42);
  Write("17");
  EXPECT_EQ(standin::ReadClockOffset(file_), 17);
  // mkfifo fails on a path that exists, so the plain file has to go first.
  unlink(file_.c_str());
  ASSERT_EQ(mkfifo(file_.c_str(), 0600), 0);
  std::string error;
  EXPECT_EQ(standin::OpenWorkstationClock(file_, &error), nullptr);
  EXPECT_EQ(error, "QUELDRA_CLOCK: " + file_ + " is not a regular file");
}

TEST_F(VirtualClockTest, TimesBeyondTheOffsetRangeAreRefused) {
  std::string error;
  auto clock = standin::OpenWorkstationClock(file_, &error);
  ASSERT_NE(clock, nullptr) << error;
  const int64_t now = standin::HostRealtimeNs();
  // The extra second keeps the offset out of range even if SetNs reads the host's time a little
  // later than `now`.
  EXPECT_FALSE(clock->SetNs(now + standin::kMaxClockOffsetNs + 1'000'000'000));
  EXPECT_FALSE(clock->SetNs(INT64_MIN));
  EXPECT_EQ(access(file_.c_str(), F_OK), -1);
  // The largest offset the file may hold still reads a time without overflow.
  Write("4000000000000000000\n");
  clock = standin::OpenWorkstationClock(file_, &error);
  ASSERT_NE(clock, nullptr) << error;
  // With a host time of 1.8e18 ns, for example, the sum is 5.8e18, below the int64 limit of about
  // 9.2e18.
  EXPECT_GT(clock->NowNs(), standin::kMaxClockOffsetNs);
}

TEST_F(VirtualClockTest, UnwritableClockRefusesAndKeepsItsTime) {
  std::string error;
  // Opening succeeds because a missing file means offset zero, even when its folder is missing
  // too; the refusal comes from SetNs.
  auto clock = standin::OpenWorkstationClock(dir_ + "/no/such/dir", &error);
  ASSERT_NE(clock, nullptr);
  EXPECT_FALSE(clock->SetNs(0));
  EXPECT_EQ(clock->refusal(),
            dir_ + "/no/such/dir cannot be written, its folder cannot be opened: " + strerror(ENOENT));
  EXPECT_NEAR(static_cast<double>(clock->NowNs() - standin::HostRealtimeNs()), 0.0, 1e8);
}

}  // namespace
