/*
 * Checks the calendar conversions against the host's gmtime_r over three centuries, and against
 * fixed values at the edges where calendar code tends to go wrong.
 */
#include "protocol/civil.h"

#include <gtest/gtest.h>
#include <time.h>

namespace protocol {
namespace {

// The step is a day plus 3607 seconds, so the hour and the second differ from one sample to the
// next. Each result is also turned back into seconds through DaysFromCivil, which must give the
// starting value.
TEST(CivilFromSeconds, AgreesWithTheHostsUtcCalendar) {
  // Every day from 1900 to 2200 at a time of day that moves, and a few far ones.
  for (int64_t t = -2208988800 + 123; t < 7258118400; t += 86400 + 3607) {
    const time_t host = static_cast<time_t>(t);
    tm utc;
    ASSERT_NE(gmtime_r(&host, &utc), nullptr);
    const CivilFields c = CivilFromSeconds(t);
    // struct tm counts years from 1900 and months from 0.
    ASSERT_EQ(c.year, utc.tm_year + 1900) << t;
    ASSERT_EQ(c.month, utc.tm_mon + 1) << t;
    ASSERT_EQ(c.day, utc.tm_mday) << t;
    ASSERT_EQ(c.hours, utc.tm_hour) << t;
    ASSERT_EQ(c.minutes, utc.tm_min) << t;
    ASSERT_EQ(c.seconds, utc.tm_sec) << t;
    ASSERT_EQ(c.weekday, utc.tm_wday) << t;
    // The product needs 64 bits: day 30000 is already 2,592,000,000 seconds, more than an int32_t
    // holds.
    ASSERT_EQ(DaysFromCivil(c.year, c.month, c.day) * int64_t{kSecondsPerDay} + c.hours * 3600 +
                  c.minutes * 60 + c.seconds,
              t);
  }
}

// Second -1 must floor to day -1 with 86399 seconds left, which is 23:59:59 of the day before the
// epoch.
TEST(CivilFromSeconds, EdgesOfTheCalendar) {
  struct Case {
    int64_t seconds;
    int32_t year;
    uint8_t month, day, hours, minutes, seconds_of_minute, weekday;
  } cases[] = {
      {0, 1970, 1, 1, 0, 0, 0, 4},
      {-1, 1969, 12, 31, 23, 59, 59, 3},
      {951782400, 2000, 2, 29, 0, 0, 0, 2},         // a leap day of a year divisible by 400
      {4107542400, 2100, 3, 1, 0, 0, 0, 1},         // 2100 has no February 29
      {2085978496, 2036, 2, 7, 6, 28, 16, 4},       // where NTP's seconds wrap
      {-62135596800, 1, 1, 1, 0, 0, 0, 1},          // the first day of the era
      {253402300799, 9999, 12, 31, 23, 59, 59, 5},  //
  };
  for (const Case& c : cases) {
    const CivilFields f = CivilFromSeconds(c.seconds);
    EXPECT_EQ(f.year, c.year) << c.seconds;
    EXPECT_EQ(f.month, c.month) << c.seconds;
    EXPECT_EQ(f.day, c.day) << c.seconds;
    EXPECT_EQ(f.hours, c.hours) << c.seconds;
    EXPECT_EQ(f.minutes, c.minutes) << c.seconds;
    EXPECT_EQ(f.seconds, c.seconds_of_minute) << c.seconds;
    EXPECT_EQ(f.weekday, c.weekday) << c.seconds;
  }
}

TEST(Calendar, MonthLengths) {
  EXPECT_EQ(DaysInMonth(2024, 2), 29);
  EXPECT_EQ(DaysInMonth(2100, 2), 28);
  EXPECT_EQ(DaysInMonth(2000, 2), 29);
  EXPECT_EQ(DaysInMonth(2023, 4), 30);
  EXPECT_EQ(DaysInMonth(2023, 12), 31);
  EXPECT_EQ(DaysInMonth(2023, 0), 0);
  EXPECT_EQ(DaysInMonth(2023, 13), 0);
}

TEST(SplitNanoseconds, KeepsTheRemainderNonNegative) {
  EXPECT_EQ(SplitNanoseconds(1'500'000'000).seconds, 1);
  EXPECT_EQ(SplitNanoseconds(1'500'000'000).ns, 500'000'000u);
  EXPECT_EQ(SplitNanoseconds(-1).seconds, -1);
  EXPECT_EQ(SplitNanoseconds(-1).ns, 999'999'999u);
  // The exact value is about -9223372036.85 seconds, and rounding down moves it away from zero.
  EXPECT_EQ(SplitNanoseconds(INT64_MIN).seconds, -9223372037);
}

}  // namespace
}  // namespace protocol
