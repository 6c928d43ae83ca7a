// A zone rule in words, for the line a program prints when it takes a zone: the offset in force now, and
// the next change with the offset after it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "protocol/zone.h"

namespace protocol {

// "UTC+01:00 now; UTC+02:00 from 2027-03-28 01:00 UTC", or "UTC+05:45 all year" for a zone whose offset
// never changes ("UTC" for UTC itself). `now` is seconds since 1970, UTC.
inline constexpr size_t kZoneTextSize = 64;
void DescribeZone(const ZoneRule& rule, int64_t now, char (&out)[kZoneTextSize]);

}  // namespace protocol
