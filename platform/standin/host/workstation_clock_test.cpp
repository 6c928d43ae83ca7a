#include "standin/workstation_clock.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>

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
  // Nothing but the clock file is left in its folder.
  EXPECT_EQ(access((file_ + ".tmp" + std::to_string(getpid())).c_str(), F_OK), -1);
}

TEST_F(VirtualClockTest, MalformedFilesAreRefused) {
  for (const char* text : {"", "12x\n", "1\n2\n", "  5\n", "99999999999999999999\n"}) {
    Write(text);
    std::string error;
    EXPECT_EQ(standin::OpenWorkstationClock(file_, &error), nullptr) << '"' << text << '"';
    EXPECT_NE(error.find("QUELDRA_CLOCK"), std::string::npos);
  }
  Write("-42\n");
  EXPECT_EQ(standin::ReadClockOffset(file_), -42);
  Write("17");
  EXPECT_EQ(standin::ReadClockOffset(file_), 17);
}

TEST_F(VirtualClockTest, UnwritableClockRefusesAndKeepsItsTime) {
  std::string error;
  auto clock = standin::OpenWorkstationClock(dir_ + "/no/such/dir", &error);
  ASSERT_NE(clock, nullptr);
  EXPECT_FALSE(clock->SetNs(0));
  EXPECT_NEAR(static_cast<double>(clock->NowNs() - standin::HostRealtimeNs()), 0.0, 1e8);
}

}  // namespace
