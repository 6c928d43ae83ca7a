#include "standin/civil_time.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

namespace {

TEST(LocalTimeTest, RoundTripInTheHostsZone) {
  setenv("TZ", "America/New_York", 1);
  tzset();
  const int64_t t = 1'782'918'000'000'000'000LL + 123'000'000;  // 2026-07-01 15:00:00.123 UTC
  const standin::CivilTime c = standin::ToLocalTime(t);
  EXPECT_EQ(c.hours, 11);
  EXPECT_EQ(c.utc_offset_minutes, -240);
  EXPECT_EQ(c.nanoseconds, 123'000'000);
  EXPECT_EQ(standin::FromLocalTime(c, t + 86'400'000'000'000), t);
  const standin::CivilTime before = standin::ToLocalTime(-1);  // just before 1970 in the zone
  EXPECT_EQ(before.year, 1969);
  EXPECT_EQ(before.nanoseconds, 999'999'999);
  setenv("TZ", "UTC", 1);
  tzset();
}

// Zones a quarter hour, three quarters or some seconds off the hour: a wall time read back is the instant it
// came from, to the nanosecond.
TEST(LocalTimeTest, RoundTripInZonesOffsetByLessThanAnHour) {
  const int64_t t = 1'797'935'730'000'000'000LL + 456'000'000;  // 2026-12-22 10:35:30.456 UTC
  for (const char* zone :
       {"Asia/Kathmandu", "Pacific/Chatham", "America/St_Johns", "<+0545>-5:45:30", "<-0330>3:30:15"}) {
    setenv("TZ", zone, 1);
    tzset();
    EXPECT_EQ(standin::FromLocalTime(standin::ToLocalTime(t), t), t) << zone;
  }
  setenv("TZ", "UTC", 1);
  tzset();
}

// A wall time that occurs twice is the instant nearer the workstation's time; one skipped when the clocks
// go forward is read with the offset before the jump.
TEST(LocalTimeTest, RepeatedAndSkippedWallTimes) {
  struct Case {
    const char* zone;
    standin::CivilTime local;
    int64_t near_s;
    int64_t expected_s;
  } const cases[] = {
      // 2026-11-01 in New York: 01:00 to 02:00 happens at UTC-4, then again at UTC-5.
      {"America/New_York", {2026, 11, 1, 1, 30}, 1793510400, 1793511000},  // near 05:20 UTC: first pass
      {"America/New_York", {2026, 11, 1, 1, 30}, 1793514000, 1793514600},  // near 06:20 UTC: second pass
      {"America/New_York", {2026, 11, 1, 1, 30}, 0, 1793511000},           // far before: the first
      // 2026-03-08: 02:00 to 03:00 does not happen; 02:30 is 03:30 EDT, 07:30 UTC, wherever the clock is.
      {"America/New_York", {2026, 3, 8, 2, 30}, 1772989200, 1772955000},
      {"America/New_York", {2026, 3, 8, 2, 30}, 0, 1772955000},
      // Half an hour repeated: 01:30 to 02:00 on 2026-04-05 at +11, then at +10:30.
      {"Australia/Lord_Howe", {2026, 4, 5, 1, 45}, 1775313000, 1775313900},
      {"Australia/Lord_Howe", {2026, 4, 5, 1, 45}, 1775316000, 1775315700},
  };
  for (const Case& c : cases) {
    setenv("TZ", c.zone, 1);
    tzset();
    constexpr int64_t kS = 1'000'000'000;
    EXPECT_EQ(standin::FromLocalTime(c.local, c.near_s * kS), c.expected_s * kS)
        << c.zone << " " << c.local.year << "-" << c.local.month << "-" << c.local.day << " " << c.local.hours
        << ":" << c.local.minutes << " near " << c.near_s;
  }
  setenv("TZ", "UTC", 1);
  tzset();
}

}  // namespace
