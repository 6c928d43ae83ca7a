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
  EXPECT_EQ(standin::FromLocalTime(c), t);
  const standin::CivilTime before = standin::ToLocalTime(-1);  // just before 1970 in the zone
  EXPECT_EQ(before.year, 1969);
  EXPECT_EQ(before.nanoseconds, 999'999'999);
  setenv("TZ", "UTC", 1);
  tzset();
}

}  // namespace
