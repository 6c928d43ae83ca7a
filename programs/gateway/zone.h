// The time zone whose local time the gateway hands out. The PC keeps local time and takes the gateway's,
// so a gateway in the wrong zone sets every PC hours off: the start-up log line names it.
#pragma once

#include <time.h>

#include <string>

namespace gateway {

// The zone as the C library reads it: `tz` (the value of TZ, or null when it is unset), else the zone
// `localtime_path` (/etc/localtime) leads to, with its abbreviation and offset from UTC at `now` (the
// process's own zone, which is the one named when `tz` is the process's TZ), as in
// "Europe/Berlin (CET, UTC+01:00)".
std::string DescribeZone(const char* tz, const char* localtime_path, time_t now);

}  // namespace gateway
