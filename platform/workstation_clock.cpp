/*
 * Reads and sets the workstation's clock, either the host's own or a virtual one kept as an offset
 * from it, and converts between nanoseconds since 1970 UTC and calendar fields.
 * OpenWorkstationClock picks the back end from its setting; for a file it loads the offset once,
 * and a later SetNs updates both the file and the copy in memory. The local conversions follow the
 * process's time zone.
 */
#include "platform/workstation_clock.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include <charconv>
#include <fstream>

namespace standin {
namespace {

constexpr int64_t kNsPerSecond = 1'000'000'000;

// Rounds down where / rounds toward zero: for -1 ns, -1 / 10^9 is 0 and the correction makes it
// -1, which leaves 999,999,999 ns within that second instead of a negative remainder.
int64_t FloorDiv(int64_t a, int64_t b) {
  return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

class HostClock : public WorkstationClock {
 public:
  int64_t NowNs() override { return HostRealtimeNs(); }
  bool SetNs(int64_t utc_ns) override {
    timespec ts{static_cast<time_t>(FloorDiv(utc_ns, kNsPerSecond)),
                static_cast<long>(utc_ns - FloorDiv(utc_ns, kNsPerSecond) * kNsPerSecond)};
    return clock_settime(CLOCK_REALTIME, &ts) == 0;
  }
};

// The workstation runs at the host clock's rate, shifted by an offset kept in a file.
class VirtualClock : public WorkstationClock {
 public:
  VirtualClock(std::string path, int64_t offset) : path_(std::move(path)), offset_(offset) {}
  int64_t NowNs() override { return HostRealtimeNs() + offset_; }
  bool SetNs(int64_t utc_ns) override {
    const int64_t offset = utc_ns - HostRealtimeNs();
    if (!WriteOffset(offset)) return false;
    // Changed only once the file is written, so after a failed write NowNs keeps running on the
    // old offset.
    offset_ = offset;
    return true;
  }

 private:
  // Written to a temporary file beside it and renamed over it, so a reader never sees half a line. No
  // fsync: it would double the run time of a program that sets the clock once, and the rename already
  // replaces the whole line at once.
  bool WriteOffset(int64_t offset) {
    // The process id keeps two programs that set the clock at once from writing into the same
    // temporary file.
    const std::string temporary = path_ + ".tmp" + std::to_string(getpid());
    const std::string line = std::to_string(offset) + "\n";
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    bool ok = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    // close stands first in the condition so that the descriptor is released even after a short
    // write.
    ok = close(fd) == 0 && ok;
    if (ok && rename(temporary.c_str(), path_.c_str()) == 0) return true;
    unlink(temporary.c_str());
    return false;
  }

  std::string path_;
  int64_t offset_;
};

}  // namespace

int64_t HostRealtimeNs() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * kNsPerSecond + ts.tv_nsec;
}

int64_t HostMonotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * kNsPerSecond + ts.tv_nsec;
}

std::optional<int64_t> ReadClockOffset(const std::string& path) {
  std::ifstream in(path);
  // A missing file counts as a clock at offset 0; other failures to open are errors.
  if (!in) return errno == ENOENT ? std::optional<int64_t>(0) : std::nullopt;
  std::string line, extra;
  std::getline(in, line);
  if (std::getline(in, extra) && !extra.empty()) return std::nullopt;
  int64_t offset = 0;
  auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), offset);
  // The number must fill the line: for "12x" parsing stops before the x and the file is refused.
  if (ec != std::errc() || end != line.data() + line.size() || line.empty()) return std::nullopt;
  return offset;
}

std::unique_ptr<WorkstationClock> OpenWorkstationClock(const std::string& setting, std::string* error) {
  if (setting == "host") return std::make_unique<HostClock>();
  std::optional<int64_t> offset = ReadClockOffset(setting);
  if (!offset) {
    *error = "QUELDRA_CLOCK: " + setting + " is not a clock file (one line: the offset in nanoseconds)";
    return nullptr;
  }
  return std::make_unique<VirtualClock>(setting, *offset);
}

CivilTime ToLocalTime(int64_t utc_ns) {
  const int64_t seconds = FloorDiv(utc_ns, kNsPerSecond);
  const time_t t = static_cast<time_t>(seconds);
  tm local{};
  localtime_r(&t, &local);
  CivilTime c;
  c.year = local.tm_year + 1900;
  c.month = local.tm_mon + 1;
  c.day = local.tm_mday;
  c.hours = local.tm_hour;
  c.minutes = local.tm_min;
  c.seconds = local.tm_sec;
  c.nanoseconds = static_cast<int>(utc_ns - seconds * kNsPerSecond);
  c.weekday = local.tm_wday;
  c.utc_offset_minutes = static_cast<int>(local.tm_gmtoff / 60);
  return c;
}

namespace {

tm BrokenDown(const CivilTime& c) {
  tm t{};
  t.tm_year = c.year - 1900;
  t.tm_mon = c.month - 1;
  t.tm_mday = c.day;
  t.tm_hour = c.hours;
  t.tm_min = c.minutes;
  t.tm_sec = c.seconds;
  // A negative value lets mktime work out from the zone's rules whether daylight saving time
  // applies.
  t.tm_isdst = -1;
  return t;
}

}  // namespace

std::optional<int64_t> FromLocalTime(const CivilTime& c) {
  tm local = BrokenDown(c);
  errno = 0;
  const time_t t = mktime(&local);
  // -1 is also the valid second just before 1970, so errno, cleared above, tells a failure apart.
  if (t == static_cast<time_t>(-1) && errno != 0) return std::nullopt;
  return static_cast<int64_t>(t) * kNsPerSecond + c.nanoseconds;
}

int64_t FromUtcTime(const CivilTime& c) {
  tm utc = BrokenDown(c);
  return static_cast<int64_t>(timegm(&utc)) * kNsPerSecond + c.nanoseconds;
}

bool IsCalendarDate(int year, int month, int day) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month has to be in range before it indexes kDays.
  if (month < 1 || month > 12 || day < 1) return false;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= (month == 2 && leap ? 29 : kDays[month - 1]);
}

}  // namespace standin
