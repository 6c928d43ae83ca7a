#include "protocol/zone_text.h"

#include <gtest/gtest.h>
#include <string.h>

namespace protocol {
namespace {

int64_t At(int32_t year, uint8_t month, uint8_t day, int hours) {
  return static_cast<int64_t>(DaysFromCivil(year, month, day)) * kSecondsPerDay + hours * 3600;
}

TEST(DescribeZone, TheOffsetNowAndTheNextChange) {
  struct Case {
    const char* zone;
    int64_t now;
    const char* text;
  } const cases[] = {
      {"CET-1CEST,M3.5.0,M10.5.0/3", At(2027, 1, 1, 12),
       "UTC+01:00 now; UTC+02:00 from 2027-03-28 01:00 UTC"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", At(2027, 7, 1, 12),
       "UTC+02:00 now; UTC+01:00 from 2027-10-31 01:00 UTC"},
      // After the year's last change, the next year's first.
      {"EST5EDT", At(2027, 12, 1, 0), "UTC-05:00 now; UTC-04:00 from 2028-03-12 07:00 UTC"},
      // South of the equator summer time spans the new year.
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", At(2027, 12, 31, 0),
       "UTC+11:00 now; UTC+10:00 from 2028-04-01 16:00 UTC"},
      {"UTC", At(2027, 1, 1, 0), "UTC all year"},
      {"<+0545>-5:45", At(2027, 1, 1, 0), "UTC+05:45 all year"},
      {"<-0330>3:30", At(2027, 1, 1, 0), "UTC-03:30 all year"},
      // Summer time all year, but for the hours its end takes into the next year.
      {"EDG3EDT,J1/0,J365/25", At(2027, 6, 1, 0), "UTC-02:00 now; UTC-03:00 from 2028-01-01 00:00 UTC"},
  };
  for (const Case& c : cases) {
    ZoneRule rule{};
    ASSERT_TRUE(ParseZone(c.zone, strlen(c.zone), &rule)) << c.zone;
    char text[kZoneTextSize];
    DescribeZone(rule, c.now, text);
    EXPECT_STREQ(text, c.text) << c.zone;
  }
}

}  // namespace
}  // namespace protocol
