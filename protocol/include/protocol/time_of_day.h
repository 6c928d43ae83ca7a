// The 21-byte time-of-day reply for a server's time: UTC seconds and milliseconds, and the local date and
// time of day through a zone.
#pragma once

#include <stdint.h>

#include "machine/records.h"
#include "protocol/errors.h"
#include "protocol/zone.h"

namespace protocol {

// For the instant `unix_ns` with `utc_offset` seconds east of UTC in force: local fields from UTC plus the
// offset, time zone in minutes west (rounded toward zero), milliseconds and hundredths the part of
// `unix_ns` below the second, tick interval in ten-thousandths of a second.
TimeOfDayFields TimeOfDayWithOffset(int64_t unix_ns, int32_t utc_offset, uint16_t tick_interval);
// The same with the offset the zone rule has in force then.
TimeOfDayFields TimeOfDayInZone(int64_t unix_ns, const ZoneRule& zone, uint16_t tick_interval);

// The local dates every workstation's clock takes. DOS holds 1980 to 2099 and OS/2 1980 to 2079; one
// transport (the stand-in's, the gateway's) answers both programs without knowing which asks, so every
// path holds to the years both take.
inline constexpr uint16_t kFirstClockYear = 1980;
inline constexpr uint16_t kLastClockYear = 2079;
inline bool ClockTakes(const TimeOfDayFields& fields) {
  return fields.year >= kFirstClockYear && fields.year <= kLastClockYear;
}
// The reply for `fields`, and 0; or kTransportBadAnswer with nothing written, for a date no workstation
// clock can hold (a server never set, or one past the era's reach), so that no time is set without its
// date.
inline uint16_t EncodeClockTimeOfDay(const TimeOfDayFields& fields, TimeOfDayInfo* reply) {
  if (!ClockTakes(fields)) return kTransportBadAnswer;
  EncodeTimeOfDay(fields, reply);
  return 0;
}

}  // namespace protocol
