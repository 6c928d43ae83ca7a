// The workstation's clock: the host's system clock, or a virtual clock kept as an offset in a file.
#pragma once

#include <stdint.h>

#include <memory>
#include <optional>
#include <string>

namespace standin {

class WorkstationClock {
 public:
  virtual ~WorkstationClock() = default;
  // The workstation's time, nanoseconds since 1970-01-01 00:00 UTC.
  virtual int64_t NowNs() = 0;
  // Sets the workstation's time; false when the clock refuses, and then nothing has changed.
  virtual bool SetNs(int64_t utc_ns) = 0;
};

// "host" gives the host's system clock (setting it needs the privilege to set the time); anything else is
// the path of a virtual clock file holding one line, the offset from the host clock in nanoseconds.
std::unique_ptr<WorkstationClock> OpenWorkstationClock(const std::string& setting, std::string* error);

// Reads the offset of a virtual clock file; a missing file is offset 0, a malformed one nullopt.
std::optional<int64_t> ReadClockOffset(const std::string& path);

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
// The UTC instant of a local date and time; nullopt when the C library cannot represent it.
std::optional<int64_t> FromLocalTime(const CivilTime& local);

// The instant of a date and time read as UTC (the zone fields are not looked at).
int64_t FromUtcTime(const CivilTime& utc);

// Whether month is 1 to 12 and day a day of that month in that Gregorian year.
bool IsCalendarDate(int year, int month, int day);

// The host's realtime and monotonic clocks, in nanoseconds.
int64_t HostRealtimeNs();
int64_t HostMonotonicNs();

}  // namespace standin
