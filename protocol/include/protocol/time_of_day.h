// The 21-byte time-of-day reply for a server's time: UTC seconds and milliseconds, and the local date and
// time of day through a zone.
#pragma once

#include <stdint.h>

#include "machine/records.h"
#include "protocol/zone.h"

namespace protocol {

// For the instant `unix_ns` with `utc_offset` seconds east of UTC in force: local fields from UTC plus the
// offset, time zone in minutes west (rounded toward zero), milliseconds and hundredths the part of
// `unix_ns` below the second, tick interval in ten-thousandths of a second.
TimeOfDayFields TimeOfDayWithOffset(int64_t unix_ns, int32_t utc_offset, uint16_t tick_interval);
// The same with the offset the zone rule has in force then.
TimeOfDayFields TimeOfDayInZone(int64_t unix_ns, const ZoneRule& zone, uint16_t tick_interval);

}  // namespace protocol
