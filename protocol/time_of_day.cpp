/*
 * Turns a UTC instant in nanoseconds into a time-of-day record whose clock and calendar fields are
 * local while elapsed_seconds stays in UTC; the zone variant looks up the offset in force at that
 * instant and hands it to the fixed-offset one.
 */
#include "protocol/time_of_day.h"

#include <string.h>

namespace protocol {

TimeOfDayFields TimeOfDayWithOffset(int64_t unix_ns, int32_t utc_offset, uint16_t tick_interval) {
  const SplitNs split = SplitNanoseconds(unix_ns);
  const CivilFields local = CivilFromSeconds(split.seconds + utc_offset);
  TimeOfDayFields fields;
  memset(&fields, 0, sizeof fields);
  fields.elapsed_seconds = static_cast<uint32_t>(split.seconds);
  fields.milliseconds = split.ns / 1000000;
  fields.hours = local.hours;
  fields.minutes = local.minutes;
  fields.seconds = local.seconds;
  fields.hundredths = static_cast<uint8_t>(split.ns / 10000000);
  // Minutes west of UTC, hence the minus: 3600 seconds east gives -60. The division cuts toward
  // zero, so -2670 gives 44.
  fields.timezone = static_cast<int16_t>(-(utc_offset / 60));
  fields.tick_interval = tick_interval;
  fields.day = local.day;
  fields.month = local.month;
  fields.year = static_cast<uint16_t>(local.year);
  fields.weekday = local.weekday;
  return fields;
}

TimeOfDayFields TimeOfDayInZone(int64_t unix_ns, const ZoneRule& zone, uint16_t tick_interval) {
  return TimeOfDayWithOffset(unix_ns, ZoneOffsetAt(zone, SplitNanoseconds(unix_ns).seconds), tick_interval);
}

}  // namespace protocol
