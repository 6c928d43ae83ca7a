// The two records that carry the time from the network to the clock, and the descriptors of the remote
// time-of-day call. Records are kept as their wire bytes; fields are encoded and decoded little-endian.
#pragma once

#include <stdint.h>

// Reply of remote API 91, laid out by kTimeOfDayDataDescriptor.
struct TimeOfDayInfo {
  uint8_t bytes[21];
};
static_assert(sizeof(TimeOfDayInfo) == 21);

struct TimeOfDayFields {
  uint32_t elapsed_seconds;  // since 1970-01-01 00:00 UTC
  uint32_t milliseconds;
  uint8_t hours, minutes, seconds, hundredths;
  int16_t timezone;  // minutes from UTC, west positive; -1 unknown
  uint16_t tick_interval;
  uint8_t day, month;
  uint16_t year;
  uint8_t weekday;  // 0 = Sunday
};

void EncodeTimeOfDay(const TimeOfDayFields& fields, TimeOfDayInfo* reply);
TimeOfDayFields DecodeTimeOfDay(const TimeOfDayInfo& reply);

// The OS/2 kernel's date-and-time record, taken by both clock back ends.
struct DATETIME {
  uint8_t bytes[11];
};
static_assert(sizeof(DATETIME) == 11);

struct DateTimeFields {
  uint8_t hours, minutes, seconds, hundredths;
  uint8_t day, month;
  uint16_t year;
  int16_t timezone;  // minutes from UTC, west positive; -1: the workstation's own zone
  uint8_t weekday;   // 0 = Sunday
};

void EncodeDateTime(const DateTimeFields& fields, DATETIME* record);
DateTimeFields DecodeDateTime(const DATETIME& record);

// The field copy: hours, minutes, seconds, day, month and year unchanged, hundredths 0; time zone -1 and
// the weekday of the date (0 when the month is out of range), so that no byte is left undefined.
DATETIME DateTimeFromReply(const TimeOfDayInfo& reply);

// Day of the week (0 = Sunday) of a Gregorian date with month 1 to 12.
uint8_t Weekday(uint16_t year, uint8_t month, uint8_t day);

inline constexpr uint16_t kTimeOfDayApiNumber = 91;
inline constexpr char kTimeOfDayParamDescriptor[] = "rL";
inline constexpr char kTimeOfDayDataDescriptor[] = "DDBBBBWWBBWB";
inline constexpr uint16_t kTimeOfDayInfoSize = sizeof(TimeOfDayInfo);
