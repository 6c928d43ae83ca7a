// Shared by the tests of the programs' own start-up and bindings, which replace only the network transport.
#pragma once

#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <string_view>
#include <vector>

#include "machine/records.h"
#include "standin/address_space.h"
#include "standin/time_transport.h"
#include "testing/replies.h"
#include "testing/virtual_clock.h"

// Answers every request with the same reply, and remembers who was asked.
class FixedTransport : public standin::TimeTransport {
 public:
  explicit FixedTransport(TimeOfDayFields fields) : fields_(fields) {}
  uint16_t RequestTimeOfDay(std::string_view computer, TimeOfDayInfo* reply) override {
    asked.emplace_back(computer);
    EncodeTimeOfDay(fields_, reply);
    return 0;
  }
  std::vector<std::string> asked;

 private:
  TimeOfDayFields fields_;
};

using testing_support::ReplyAt;

// A program's main with the fixture's virtual clock named by QUELDRA_CLOCK; the QUELDRA_* variables a test
// sets are cleared after it.
class ProgramTest : public testing_support::VirtualClockTest {
 protected:
  using Main = int (*)(int argc, char** argv, standin::TimeTransport* transport);

  void SetUp() override {
    VirtualClockTest::SetUp();
    Set("QUELDRA_CLOCK", file_);
  }
  void TearDown() override {
    for (const std::string& name : set_) unsetenv(name.c_str());
    EXPECT_EQ(standin::MappedBlockCount(), 0);
  }
  void Set(const std::string& name, const std::string& value) {
    setenv(name.c_str(), value.c_str(), 1);
    set_.push_back(name);
  }
  int Run(Main main, std::vector<std::string> args, standin::TimeTransport* transport) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::testing::internal::CaptureStdout();
    const int status = main(static_cast<int>(args.size()), argv.data(), transport);
    out_ = ::testing::internal::GetCapturedStdout();
    return status;
  }

  // A run against a server at 2044-02-29 13:14:15 UTC: "Time Set", status 0, the clock set to the second.
  void ExpectClockSetFromTheReply(Main main, const char* program) {
    TimeOfDayFields f = ReplyAt(2044, 2, 29, 13, 14, 15);
    f.hundredths = 99;  // not copied: the clock is set at hundredths 0
    FixedTransport transport(f);
    EXPECT_EQ(Run(main, {program, "timesrv"}, &transport), 0);
    EXPECT_EQ(out_, "\nCalling \\\\TIMESRV\n\nTime Set\n");
    EXPECT_EQ(transport.asked, std::vector<std::string>{"TIMESRV"});
    const int64_t target = 2340364455;
    EXPECT_GE(WorkstationSeconds(), target);
    EXPECT_LE(WorkstationSeconds(), target + 1);
  }

  // A clock file that cannot be written (its folder is gone): the number on standard output as the program
  // prints it, and the clock's reason, in the host's words, once on standard error.
  void ExpectClockRefusalWithItsReason(Main main, const char* program, int error) {
    const std::string clock = dir_.File("gone/clock");
    Set("QUELDRA_CLOCK", clock);
    FixedTransport transport(ReplyAt(2030, 1, 1, 10));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Run(main, {program, "timesrv"}, &transport), 3);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(out_, "\nCalling \\\\TIMESRV\n\nTime And Date Not Set , error " + std::to_string(error) + "\n");
    EXPECT_EQ(err, std::string(program) + ": the time was not set: " + clock +
                       " cannot be written, its folder cannot be opened: " + strerror(ENOENT) + "\n");
  }

  // A run that ends before the server is asked: status 2, this output, no request, the clock as it was.
  struct UnreachedCase {
    const char* argument;
    const char* redirector;  // QUELDRA_REDIRECTOR
    const char* out;
  };
  void ExpectServerNotReached(Main main, const char* program, const UnreachedCase& c) {
    Set("QUELDRA_REDIRECTOR", c.redirector);
    FixedTransport transport(ReplyAt(2030, 1, 1, 0));
    EXPECT_EQ(Run(main, {program, c.argument}, &transport), 2) << c.argument;
    EXPECT_EQ(out_, c.out);
    EXPECT_TRUE(transport.asked.empty()) << c.argument;
    EXPECT_TRUE(ClockUntouched()) << c.argument;
  }
  // "/?" alone: the usage under the program's DOS name, status 0, nothing asked, the clock as it was; a
  // longer argument that starts so is a server name, refused as one.
  void ExpectUsageOnSlashQuestionMark(Main main, const char* program, const char* usage_name) {
    FixedTransport transport(ReplyAt(2030, 1, 1, 0));
    EXPECT_EQ(Run(main, {program, "/?"}, &transport), 0);
    EXPECT_EQ(out_.rfind("\nUsage: " + std::string(usage_name) + " server\n", 0), 0u) << out_;
    EXPECT_TRUE(transport.asked.empty());
    EXPECT_TRUE(ClockUntouched());
    ExpectServerNotReached(
        main, program,
        {"/?x", "on", "\nCalling \\\\/?X\n\nError 2351 Trying to get the Time from \\\\/?X\n"});
  }
  // Refused alike by both programs.
  static constexpr UnreachedCase kUnreachedByBoth[] = {
      {"timesrv", "off", "\nCalling \\\\TIMESRV\n\nError 2138 Trying to get the Time from \\\\TIMESRV\n"},
      {"\\\\srv\\share", "on",
       "\nCalling \\\\SRV\\SHARE\n\nError 2351 Trying to get the Time from \\\\SRV\\SHARE\n"},
      {"\\srv", "on", "\nCalling \\SRV\n\nError 2351 Trying to get the Time from \\SRV\n"},
  };

  std::string out_;

 private:
  std::vector<std::string> set_;
};
