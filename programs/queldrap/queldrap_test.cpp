// queldrap's own start-up and bindings, with only the network transport replaced.
#include "queldrap.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/standin.h"

namespace {

class FixedTransport : public standin::TimeTransport {
 public:
  explicit FixedTransport(TimeOfDayFields fields) : fields_(fields) {}
  uint16_t RequestTimeOfDay(std::string_view computer, TimeOfDayInfo* reply) override {
    asked = std::string(computer);
    EncodeTimeOfDay(fields_, reply);
    return 0;
  }
  std::string asked;

 private:
  TimeOfDayFields fields_;
};

class QueldrapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/queldrap-test-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    clock_file_ = dir_ + "/clock";
    setenv("QUELDRA_CLOCK", clock_file_.c_str(), 1);
    setenv("TZ", "UTC", 1);
    tzset();
  }
  void TearDown() override {
    unsetenv("QUELDRA_CLOCK");
    unlink(clock_file_.c_str());
    rmdir(dir_.c_str());
  }
  int Run(std::vector<std::string> args, standin::TimeTransport* transport) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return QueldrapMain(static_cast<int>(args.size()), argv.data(), transport);
  }
  std::string dir_, clock_file_;
};

TEST_F(QueldrapTest, SetsTheVirtualClockToTheReplysDateAndTime) {
  TimeOfDayFields f{};
  f.hours = 13;
  f.minutes = 14;
  f.seconds = 15;
  f.hundredths = 99;  // not copied: the clock is set at hundredths 0
  f.day = 29;
  f.month = 2;
  f.year = 2044;
  FixedTransport transport(f);
  ::testing::internal::CaptureStdout();
  const int status = Run({"queldrap", "timesrv"}, &transport);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, "\nCalling \\\\TIMESRV\n\nTime Set\n");
  EXPECT_EQ(transport.asked, "TIMESRV");

  const std::optional<int64_t> offset = standin::ReadClockOffset(clock_file_);
  ASSERT_TRUE(offset.has_value());
  const int64_t target = 2340364455LL * 1'000'000'000;  // 2044-02-29 13:14:15 UTC
  const int64_t workstation_now = standin::HostRealtimeNs() + *offset;
  EXPECT_GE(workstation_now, target);
  EXPECT_LT(workstation_now, target + 2'000'000'000LL);
  EXPECT_EQ(standin::MappedBlockCount(), 0);
}

TEST_F(QueldrapTest, KernelRefusalLeavesTheClockAlone) {
  TimeOfDayFields f{};
  f.hours = 10;
  f.day = 1;
  f.month = 1;
  f.year = 2080;  // beyond what the kernel accepts
  FixedTransport transport(f);
  ::testing::internal::CaptureStdout();
  const int status = Run({"queldrap", "timesrv"}, &transport);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 3);
  EXPECT_EQ(out, "\nCalling \\\\TIMESRV\n\nTime And Date Not Set , error 87\n");
  EXPECT_EQ(access(clock_file_.c_str(), F_OK), -1);
}

TEST_F(QueldrapTest, WithoutNetworkSoftwareTheCallFails) {
  setenv("QUELDRA_REDIRECTOR", "off", 1);
  FixedTransport transport(TimeOfDayFields{});
  ::testing::internal::CaptureStdout();
  const int status = Run({"queldrap", "timesrv"}, &transport);
  const std::string out = ::testing::internal::GetCapturedStdout();
  unsetenv("QUELDRA_REDIRECTOR");
  EXPECT_EQ(status, 2);
  EXPECT_EQ(out, "\nCalling \\\\TIMESRV\n\nError 2138 Trying to get the Time from \\\\TIMESRV\n");
  EXPECT_EQ(transport.asked, "");
}

TEST_F(QueldrapTest, MalformedServerNameNeverReachesTheNetwork) {
  FixedTransport transport(TimeOfDayFields{});
  ::testing::internal::CaptureStdout();
  const int status = Run({"queldrap", "\\\\srv\\share"}, &transport);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 2);
  EXPECT_EQ(out, "\nCalling \\\\SRV\\SHARE\n\nError 2351 Trying to get the Time from \\\\SRV\\SHARE\n");
  EXPECT_EQ(transport.asked, "");
}

}  // namespace
