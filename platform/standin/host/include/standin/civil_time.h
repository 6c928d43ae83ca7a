// Dates and times of day in the host's time zone, and the calendar rule the stand-ins validate with.
#pragma once

#include <stdint.h>

#include <optional>

namespace standin {

// Broken-down local time in the host's time zone.
struct CivilTime {
  int year = 1970;
  int month = 1;  // 1 to 12
  int day = 1;
  int hours = 0, minutes = 0, seconds = 0;
  int nanoseconds = 0;
  int weekday = 4;             // 0 = Sunday
  int utc_offset_minutes = 0;  // east positive, as the C library gives it
};

CivilTime ToLocalTime(int64_t utc_ns);
// The UTC instant of a local date and time (the zone and weekday fields are not looked at). A local time
// that occurs twice (the hour repeated when daylight saving time ends) is the instant nearer `near_ns`,
// the workstation's current time; one that never occurs (skipped when the clocks go forward) is read with
// the offset in force before the jump, so it lands as far past the jump as it was past the last time
// before it (02:30 in a one-hour gap at 02:00 is 03:30). Nullopt for a year outside 1900 to 2200.
std::optional<int64_t> FromLocalTime(const CivilTime& local, int64_t near_ns);

// The instant of a date and time read as UTC (the zone fields are not looked at).
int64_t FromUtcTime(const CivilTime& utc);

// Whether month is 1 to 12 and day a day of that month in that Gregorian year.
bool IsCalendarDate(int year, int month, int day);

}  // namespace standin
