// Both programs set the clock from a reply in local time, through their own clock back ends: DOS time then
// date, OS/2 the whole record at once. Around a change of daylight saving time they must land on the same
// instant, the one the server meant.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <string>

#include "queldra.h"
#include "queldrap.h"
#include "testing/program_test.h"

namespace {

struct Program {
  const char* name;
  int (*main)(int argc, char** argv, standin::TimeTransport* transport);
};

struct DaylightCase {
  const char* name;
  int64_t workstation_s;  // the workstation's time before the run, seconds since 1970 UTC
  TimeOfDayFields reply;  // the server's local date and time (its zone is the workstation's)
  int64_t expected_s;     // where the workstation's clock must be afterwards
};

void PrintTo(const Program& p, std::ostream* os) {
  *os << p.name;
}

void PrintTo(const DaylightCase& c, std::ostream* os) {
  *os << c.name;
}

constexpr Program kPrograms[] = {{"queldra", QueldraMain}, {"queldrap", QueldrapMain}};

// America/New_York, 2026: 02:00 EST on 03-08 is 03:00 EDT; 02:00 EDT on 11-01 is 01:00 EST again.
const DaylightCase kCases[] = {
    // The workstation ten minutes behind, in the first or in the second pass of the repeated hour.
    {"FirstPassOfTheRepeatedHour", 1793510400 /* 01:20 EDT */, ReplyAt(2026, 11, 1, 1, 30), 1793511000},
    {"SecondPassOfTheRepeatedHour", 1793514000 /* 01:20 EST */, ReplyAt(2026, 11, 1, 1, 30), 1793514600},
    // On the day the clocks went forward, set to an ordinary day at an hour that day skipped: DOS sets
    // the time first, on the old date, where 02:30 does not exist.
    {"OrdinaryDayFromTheSkippedHoursDay", 1772989200 /* 03-08 13:00 EDT */, ReplyAt(2026, 3, 10, 2, 30),
     1773124200 /* 03-10 06:30 UTC */},
    // Onto the day the clocks go forward, after the jump.
    {"SpringForwardDayFromTheDayBefore", 1772902800 /* 03-07 12:00 EST */, ReplyAt(2026, 3, 8, 3, 30),
     1772955000 /* 03-08 07:30 UTC */},
};

class DaylightSavingTest : public ProgramTest,
                           public ::testing::WithParamInterface<std::tuple<Program, DaylightCase>> {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    Set("QUELDRA_COMPUTERNAME", "WKSTA");
    setenv("TZ", "America/New_York", 1);
    tzset();
  }
  void TearDown() override {
    setenv("TZ", "UTC", 1);
    tzset();
    ProgramTest::TearDown();
  }
};

TEST_P(DaylightSavingTest, LandsOnTheInstantTheServerMeant) {
  const auto& [program, c] = GetParam();
  testing_support::WriteFile(
      file_, std::to_string(c.workstation_s * 1'000'000'000 - standin::HostRealtimeNs()) + "\n");
  FixedTransport transport(c.reply);
  EXPECT_EQ(Run(program.main, {program.name, "timesrv"}, &transport), 0) << out_;
  EXPECT_GE(WorkstationSeconds(), c.expected_s);
  EXPECT_LE(WorkstationSeconds(), c.expected_s + 1);
}

INSTANTIATE_TEST_SUITE_P(Changes, DaylightSavingTest,
                         ::testing::Combine(::testing::ValuesIn(kPrograms), ::testing::ValuesIn(kCases)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::get<1>(info.param).name;
                         });

}  // namespace
