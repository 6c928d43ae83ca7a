#include <gtest/gtest.h>

#include "dos16/pit_clock.h"

namespace dos16 {
namespace {

constexpr uint64_t kDay = kTicksPerDay * kCountsPerTick;

TEST(PitCounterTest, CountsFromTheFirstReading) {
  PitCounter c;
  EXPECT_EQ(c.Take(5 * kCountsPerTick + 100), 0u);
  EXPECT_EQ(c.Take(5 * kCountsPerTick + 60000), 59900u);
  EXPECT_EQ(c.Take(7 * kCountsPerTick + 100), 2 * kCountsPerTick);
}

TEST(PitCounterTest, AReadingJustBehindStandsStill) {
  PitCounter c;
  c.Take(10 * kCountsPerTick + 65000);
  // The counter has wrapped, its tick not yet counted: the reading is a tick behind.
  EXPECT_EQ(c.Take(10 * kCountsPerTick + 40), 0u);
  EXPECT_EQ(c.Take(11 * kCountsPerTick + 100), kCountsPerTick - 65000 + 100);
}

TEST(PitCounterTest, AClockSetBackCountsOnFromTheNewReading) {
  PitCounter c;
  c.Take(700000 * kCountsPerTick);
  // Five hours back: the count neither falls nor waits for the tick count to come round again.
  const uint64_t back = (700000 - 5 * 3600 * 18) * kCountsPerTick;
  EXPECT_EQ(c.Take(back), 0u);
  EXPECT_EQ(c.Take(back + 2 * kCountsPerTick), 2 * kCountsPerTick);
}

TEST(PitCounterTest, MidnightGoesOn) {
  PitCounter c;
  c.Take(kDay - 1000);
  EXPECT_EQ(c.Take(500), 1500u);
  EXPECT_EQ(c.Take(kCountsPerTick), 1000 + kCountsPerTick);
}

}  // namespace
}  // namespace dos16
