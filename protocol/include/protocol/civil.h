// Instants and the proleptic Gregorian calendar: nanoseconds and seconds since 1970-01-01 00:00 UTC split
// into whole seconds and into date and time of day. No time zone here (see zone.h).
#pragma once

#include <stdint.h>

namespace protocol {

inline constexpr int64_t kNsPerSecond = 1'000'000'000;
inline constexpr int32_t kSecondsPerDay = 86400;

// `ns` as whole seconds, rounded down, and the nanoseconds after them (0 to 999999999).
struct SplitNs {
  int64_t seconds;
  uint32_t ns;
};
SplitNs SplitNanoseconds(int64_t ns);

struct CivilFields {
  int32_t year;
  uint8_t month;  // 1 to 12
  uint8_t day;    // 1 to 31
  uint8_t hours, minutes, seconds;
  uint8_t weekday;  // 0 = Sunday
};

// The date and time of day of `seconds` since 1970 read on a clock that shows UTC (or, given local seconds,
// the local clock). Any int64 of seconds within 2^40 of 1970 (34000 years either way) comes out right.
CivilFields CivilFromSeconds(int64_t seconds);
// Days since 1970-01-01 of a date (month 1 to 12, day 1 to 31; no check that the day is in the month).
int32_t DaysFromCivil(int32_t year, uint8_t month, uint8_t day);
bool IsLeapYear(int32_t year);
// 28 to 31; 0 for a month outside 1 to 12.
uint8_t DaysInMonth(int32_t year, uint8_t month);

}  // namespace protocol
