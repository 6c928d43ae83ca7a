#include "standin/civil_time.h"

#include <time.h>

#include "standin/host_clock.h"

namespace standin {

CivilTime ToLocalTime(int64_t utc_ns) {
  const int64_t seconds = FloorSeconds(utc_ns);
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
  t.tm_isdst = -1;
  return t;
}

bool SameWallTime(const CivilTime& a, const CivilTime& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hours == b.hours &&
         a.minutes == b.minutes && a.seconds == b.seconds;
}

// A day either side of a wall time sees every offset in force on that date.
constexpr int64_t kDayNs = 86'400 * kNsPerSecond;

// The zone's offset from UTC at an instant, to the second: a zone may be offset by seconds as well as
// minutes (a POSIX TZ such as "<+0545>-5:45:30"), and a candidate off by those seconds is no candidate.
int64_t OffsetNsAt(int64_t utc_ns) {
  const time_t t = static_cast<time_t>(FloorSeconds(utc_ns));
  tm local{};
  localtime_r(&t, &local);
  return int64_t{local.tm_gmtoff} * kNsPerSecond;
}

}  // namespace

int64_t FromUtcTime(const CivilTime& c) {
  tm utc = BrokenDown(c);
  return static_cast<int64_t>(timegm(&utc)) * kNsPerSecond + c.nanoseconds;
}

std::optional<int64_t> FromLocalTime(const CivilTime& local, int64_t near_ns) {
  // Years the nanosecond arithmetic holds with room to spare; the stand-ins ask for 1980 to 2099.
  if (local.year < 1900 || local.year > 2200) return std::nullopt;
  // The wall time read as UTC; each offset in force near it gives one candidate instant.
  const int64_t wall = FromUtcTime(local);
  const int64_t before = OffsetNsAt(wall - kDayNs);
  const int64_t offsets[3] = {before, OffsetNsAt(wall), OffsetNsAt(wall + kDayNs)};
  std::optional<int64_t> best;
  for (const int64_t offset : offsets) {
    const int64_t candidate = wall - offset;
    if (!SameWallTime(ToLocalTime(candidate), local)) continue;
    const auto distance = [near_ns](int64_t t) { return t > near_ns ? t - near_ns : near_ns - t; };
    if (!best || distance(candidate) < distance(*best)) best = candidate;
  }
  // A wall time skipped when the clocks went forward is read with the offset in force before the jump,
  // so it lands as far past the jump as it was past the last time before it.
  if (!best) best = wall - before;
  return best;
}

bool IsCalendarDate(int year, int month, int day) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return false;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= (month == 2 && leap ? 29 : kDays[month - 1]);
}

}  // namespace standin
