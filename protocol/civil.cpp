/*
 * Converts between Unix time and calendar fields by integer arithmetic alone. CivilFromSeconds
 * splits off the time of day, moves the day count to the March-based epoch below and peels off
 * cycle, year, month and day; DaysFromCivil takes the same steps in reverse. Divisions that may
 * meet a negative number round down, so dates before 1970 need no case of their own.
 */
#include "protocol/civil.h"

#include "protocol/wide.h"

namespace protocol {

namespace {

// Days from 0000-03-01 to 1970-01-01 in the proleptic Gregorian calendar, counted in 400-year cycles of
// 146097 days with the year starting in March, so that February's leap day comes last.
constexpr int32_t kDaysPerCycle = 146097;
constexpr int32_t kCivilToUnixDays = 719468;

// For b > 0. C++ division truncates, so -1 / 400 gives 0 with remainder -1, and the correction
// makes it -1.
int32_t FloorDivide32(int32_t a, int32_t b) {
  return a / b - (a % b < 0 ? 1 : 0);
}

}  // namespace

SplitNs SplitNanoseconds(int64_t ns) {
  const SignedWideQuotient q = FloorDivideWide(ns, kNsPerSecond);
  return {q.quotient, q.remainder};
}

bool IsLeapYear(int32_t year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

uint8_t DaysInMonth(int32_t year, uint8_t month) {
  static constexpr uint8_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return static_cast<uint8_t>(kDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0));
}

int32_t DaysFromCivil(int32_t year, uint8_t month, uint8_t day) {
  const int32_t y = year - (month <= 2 ? 1 : 0);
  const int32_t cycle = FloorDivide32(y, 400);
  const int32_t year_of_cycle = y - cycle * 400;
  const int32_t month_from_march = month > 2 ? month - 3 : month + 9;
  // (153 * m + 2) / 5 is the number of days before month m counted from March: 0, 31, 61 for
  // March, April, May.
  const int32_t day_of_year = (153 * month_from_march + 2) / 5 + day - 1;
  const int32_t day_of_cycle = year_of_cycle * 365 + year_of_cycle / 4 - year_of_cycle / 100 + day_of_year;
  return cycle * kDaysPerCycle + day_of_cycle - kCivilToUnixDays;
}

CivilFields CivilFromSeconds(int64_t seconds) {
  const SignedWideQuotient day = FloorDivideWide(seconds, kSecondsPerDay);
  const int32_t days = static_cast<int32_t>(day.quotient);
  CivilFields c;
  c.hours = static_cast<uint8_t>(day.remainder / 3600);
  c.minutes = static_cast<uint8_t>(day.remainder / 60 % 60);
  c.seconds = static_cast<uint8_t>(day.remainder % 60);
  // 1970-01-01 was a Thursday.
  c.weekday = static_cast<uint8_t>(days - FloorDivide32(days + 4, 7) * 7 + 4);
  const int32_t z = days + kCivilToUnixDays;
  const int32_t cycle = FloorDivide32(z, kDaysPerCycle);
  const int32_t day_of_cycle = z - cycle * kDaysPerCycle;
  // The corrections take out the leap days before dividing by 365. Day 1460, a February 29, gives
  // (1460 - 1) / 365 = 3 and stays in its year; day 1461 gives 4.
  const int32_t year_of_cycle =
      (day_of_cycle - day_of_cycle / 1460 + day_of_cycle / 36524 - day_of_cycle / (kDaysPerCycle - 1)) / 365;
  const int32_t day_of_year = day_of_cycle - (365 * year_of_cycle + year_of_cycle / 4 - year_of_cycle / 100);
  const int32_t month_from_march = (5 * day_of_year + 2) / 153;
  c.day = static_cast<uint8_t>(day_of_year - (153 * month_from_march + 2) / 5 + 1);
  c.month = static_cast<uint8_t>(month_from_march < 10 ? month_from_march + 3 : month_from_march - 9);
  c.year = year_of_cycle + cycle * 400 + (c.month <= 2 ? 1 : 0);
  return c;
}

}  // namespace protocol
