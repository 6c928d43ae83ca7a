#include "protocol/zone.h"

namespace protocol {

// Seconds since 1970 of the change in `year`, read as if local time were UTC.
int64_t LocalChangeTime(const ZoneChange& change, int32_t year) {
  int32_t day;
  if (change.kind == ZoneChange::Kind::kMonthWeekDay) {
    const int32_t first = DaysFromCivil(year, change.month, 1);
    // 1970-01-01 was a Thursday; the first such weekday of the month, then week by week, the fifth
    // standing for the last.
    int32_t first_weekday = (first + 4) % 7;
    if (first_weekday < 0) first_weekday += 7;
    int32_t offset = (change.weekday - first_weekday + 7) % 7;
    const int32_t length = DaysInMonth(year, change.month);
    for (uint8_t week = 1; week < change.week && offset + 7 < length; ++week) offset += 7;
    day = first + offset;
  } else {
    day = DaysFromCivil(year, 1, 1) + change.day;
    if (change.kind == ZoneChange::Kind::kJulian) {
      --day;
      if (change.day >= 60 && IsLeapYear(year)) ++day;
    }
  }
  return static_cast<int64_t>(day) * kSecondsPerDay + change.time;
}

int32_t ZoneOffsetAt(const ZoneRule& rule, int64_t unix_seconds, bool* daylight) {
  bool in_daylight = false;
  if (rule.has_daylight) {
    const int32_t year = CivilFromSeconds(unix_seconds).year;
    // Daylight saving time starts at a standard local time and ends at a daylight one.
    const int64_t start = LocalChangeTime(rule.start, year) - rule.standard_offset;
    const int64_t end = LocalChangeTime(rule.end, year) - rule.daylight_offset;
    // South of the equator it spans the new year: in force outside the months between its end and start.
    in_daylight = start <= end ? unix_seconds >= start && unix_seconds < end
                               : unix_seconds < end || unix_seconds >= start;
  }
  if (daylight != nullptr) *daylight = in_daylight;
  return in_daylight ? rule.daylight_offset : rule.standard_offset;
}

LocalTime ToLocalTime(const ZoneRule& rule, int64_t unix_seconds) {
  LocalTime local;
  local.utc_offset = ZoneOffsetAt(rule, unix_seconds, &local.daylight);
  local.civil = CivilFromSeconds(unix_seconds + local.utc_offset);
  return local;
}

}  // namespace protocol
