#include "protocol/time_of_day.h"
#include "standin/civil_time.h"
#include "standin/host_clock.h"
#include "standin/sntp.h"

namespace standin {

TimeOfDayFields TimeOfDayAt(int64_t unix_ns, uint16_t tick_interval) {
  // The offset the host's zone has in force then, to the second: its local fields read as UTC, less the
  // instant.
  CivilTime local = ToLocalTime(unix_ns);
  local.nanoseconds = 0;
  const int64_t offset = FloorSeconds(FromUtcTime(local)) - FloorSeconds(unix_ns);
  return protocol::TimeOfDayWithOffset(unix_ns, static_cast<int32_t>(offset), tick_interval);
}

}  // namespace standin
