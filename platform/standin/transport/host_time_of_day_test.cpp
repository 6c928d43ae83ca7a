/*
 * Checks the time-of-day reply for one fixed instant under seven zones. The elapsed seconds must
 * count from 1970 whatever the zone, while the clock, date and weekday fields follow it.
 */
#include <gtest/gtest.h>

#include "standin/host_clock.h"
#include "standin/sntp.h"
#include "testing/scoped_time_zone.h"

namespace standin {
namespace {

constexpr int64_t kMs = 1'000'000;
constexpr int64_t kS = kNsPerSecond;
// 2036-02-07 06:28:16 UTC, where the 32-bit NTP seconds wrap to 0.
constexpr int64_t kEraOneStart = 2085978496;

using testing_support::ScopedTimeZone;

TEST(TimeOfDayAt, FillsEveryFieldInTheHostsZone) {
  const int64_t t = kEraOneStart * kS + 345 * kMs;  // Thursday 2036-02-07 06:28:16.345 UTC
  struct Case {
    const char* zone;
    uint8_t hours, minutes, day;
    int16_t timezone;
  } cases[] = {
      {"UTC0", 6, 28, 7, 0},
      {"EST5", 1, 28, 7, 300},  // west of UTC is positive
      {"<+0530>-5:30", 11, 58, 7, -330},
      {"<-07>7", 23, 28, 6, 420},  // the day before
      {"Asia/Kathmandu", 12, 13, 7, -345},
      {"America/St_Johns", 2, 58, 7, 210},
      {"Pacific/Chatham", 20, 13, 7, -825},  // summer time, +13:45: beyond the 12 hours a DATETIME holds
  };
  for (const Case& c : cases) {
    ScopedTimeZone zone(c.zone);
    const TimeOfDayFields f = TimeOfDayAt(t, 100);
    EXPECT_EQ(f.elapsed_seconds, static_cast<uint32_t>(kEraOneStart)) << c.zone;
    EXPECT_EQ(f.milliseconds, 345u) << c.zone;
    // For Asia/Kathmandu, 06:28 UTC plus 345 minutes is 12:13, and the zone field holds -345
    // because it counts minutes west of UTC.
    EXPECT_EQ(f.hours, c.hours) << c.zone;
    EXPECT_EQ(f.minutes, c.minutes) << c.zone;
    EXPECT_EQ(f.seconds, 16) << c.zone;
    // The 345 ms are cut to 34 hundredths, not rounded up to 35.
    EXPECT_EQ(f.hundredths, 34) << c.zone;
    EXPECT_EQ(f.timezone, c.timezone) << c.zone;
    EXPECT_EQ(f.tick_interval, 100) << c.zone;
    EXPECT_EQ(f.day, c.day) << c.zone;
    EXPECT_EQ(f.month, 2) << c.zone;
    EXPECT_EQ(f.year, 2036) << c.zone;
    // Sunday counts as 0, so Thursday the 7th is 4 and the 6th, reached seven hours west, is 3.
    EXPECT_EQ(f.weekday, c.day == 7 ? 4 : 3) << c.zone;
  }
}

}  // namespace
}  // namespace standin
