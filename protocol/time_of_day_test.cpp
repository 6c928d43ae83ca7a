#include "protocol/time_of_day.h"

#include <gtest/gtest.h>
#include <string.h>

#include "protocol/errors.h"

namespace protocol {
namespace {

constexpr int64_t kS = kNsPerSecond;

int64_t At(int32_t year, uint8_t month, uint8_t day, int32_t seconds_of_day = 0) {
  return (int64_t{DaysFromCivil(year, month, day)} * kSecondsPerDay + seconds_of_day) * kS;
}

// The years every workstation's clock takes, by the local date: the edges, a zone that moves the date
// across one, and the times a server whose clock was never set (or one the era rule reads 136 years back)
// sends. Nothing is written for a refused one.
TEST(EncodeClockTimeOfDay, OnlyYearsEveryWorkstationClockTakes) {
  struct Case {
    const char* name;
    int64_t unix_ns;
    int32_t utc_offset;
    uint16_t error;
  } cases[] = {
      {"1980-01-01 00:00:00", At(1980, 1, 1), 0, 0},
      {"1979-12-31 23:59:59", At(1980, 1, 1) - kS, 0, kTransportBadAnswer},
      {"2079-12-31 23:59:59", At(2080, 1, 1) - kS, 0, 0},
      {"2080-01-01 00:00:00", At(2080, 1, 1), 0, kTransportBadAnswer},
      {"1979 in UTC, 1980 an hour east", At(1980, 1, 1) - 1800 * kS, 3600, 0},
      {"1980 in UTC, 1979 five hours west", At(1980, 1, 1) + 3600 * kS, -5 * 3600, kTransportBadAnswer},
      {"2080 in UTC, 2079 an hour west", At(2080, 1, 1) + 1800 * kS, -3600, 0},
      {"1970, a clock never set", 0, 0, kTransportBadAnswer},
      {"2099, which DOS takes and OS/2 does not", At(2099, 6, 1), 0, kTransportBadAnswer},
      {"1964, what 2100 reads as by the era rule", At(1964, 6, 1), 0, kTransportBadAnswer},
  };
  for (const Case& c : cases) {
    TimeOfDayInfo reply;
    memset(&reply, 0xEE, sizeof reply);
    const uint16_t error = EncodeClockTimeOfDay(TimeOfDayWithOffset(c.unix_ns, c.utc_offset, 1), &reply);
    EXPECT_EQ(error, c.error) << c.name;
    TimeOfDayInfo untouched;
    memset(&untouched, 0xEE, sizeof untouched);
    EXPECT_EQ(memcmp(&reply, &untouched, sizeof reply) == 0, error != 0) << c.name;
  }
}

}  // namespace
}  // namespace protocol
