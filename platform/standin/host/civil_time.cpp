#include "standin/civil_time.h"

#include <errno.h>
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

}  // namespace

std::optional<int64_t> FromLocalTime(const CivilTime& c) {
  tm local = BrokenDown(c);
  errno = 0;
  const time_t t = mktime(&local);
  if (t == static_cast<time_t>(-1) && errno != 0) return std::nullopt;
  return static_cast<int64_t>(t) * kNsPerSecond + c.nanoseconds;
}

int64_t FromUtcTime(const CivilTime& c) {
  tm utc = BrokenDown(c);
  return static_cast<int64_t>(timegm(&utc)) * kNsPerSecond + c.nanoseconds;
}

bool IsCalendarDate(int year, int month, int day) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return false;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= (month == 2 && leap ? 29 : kDays[month - 1]);
}

}  // namespace standin
