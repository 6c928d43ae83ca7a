/*
 * Translates the time-of-day reply and the date-time record between packed little-endian bytes and
 * plain fields, and builds the second from the first. DateTimeFromReply decodes the reply, fills
 * the clock's fields, works out the weekday and encodes the result. An encoder and its decoder
 * each spell out the offsets, so a layout change must be made in both.
 */
#include "machine/records.h"

#include "machine/bytes.h"

void EncodeTimeOfDay(const TimeOfDayFields& f, TimeOfDayInfo* reply) {
  uint8_t* b = reply->bytes;
  PutLe32(b + 0, f.elapsed_seconds);
  PutLe32(b + 4, f.milliseconds);
  b[8] = f.hours;
  b[9] = f.minutes;
  b[10] = f.seconds;
  b[11] = f.hundredths;
  PutLe16(b + 12, static_cast<uint16_t>(f.timezone));
  PutLe16(b + 14, f.tick_interval);
  b[16] = f.day;
  b[17] = f.month;
  PutLe16(b + 18, f.year);
  b[20] = f.weekday;
}

TimeOfDayFields DecodeTimeOfDay(const TimeOfDayInfo& reply) {
  const uint8_t* b = reply.bytes;
  TimeOfDayFields f;
  f.elapsed_seconds = GetLe32(b + 0);
  f.milliseconds = GetLe32(b + 4);
  f.hours = b[8];
  f.minutes = b[9];
  f.seconds = b[10];
  f.hundredths = b[11];
  // The cast restores the sign: bytes C4h, FFh read as FFC4h, which is -60.
  f.timezone = static_cast<int16_t>(GetLe16(b + 12));
  f.tick_interval = GetLe16(b + 14);
  f.day = b[16];
  f.month = b[17];
  f.year = GetLe16(b + 18);
  f.weekday = b[20];
  return f;
}

void EncodeDateTime(const DateTimeFields& f, DATETIME* record) {
  uint8_t* b = record->bytes;
  b[0] = f.hours;
  b[1] = f.minutes;
  b[2] = f.seconds;
  b[3] = f.hundredths;
  b[4] = f.day;
  b[5] = f.month;
  PutLe16(b + 6, f.year);
  PutLe16(b + 8, static_cast<uint16_t>(f.timezone));
  b[10] = f.weekday;
}

DateTimeFields DecodeDateTime(const DATETIME& record) {
  const uint8_t* b = record.bytes;
  DateTimeFields f;
  f.hours = b[0];
  f.minutes = b[1];
  f.seconds = b[2];
  f.hundredths = b[3];
  f.day = b[4];
  f.month = b[5];
  f.year = GetLe16(b + 6);
  f.timezone = static_cast<int16_t>(GetLe16(b + 8));
  f.weekday = b[10];
  return f;
}

uint8_t Weekday(uint16_t year, uint8_t month, uint8_t day) {
  // Sakamoto's method; 32-bit arithmetic so that any 16-bit year stays in range.
  static constexpr uint8_t kMonthKey[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  // January and February count with the year before, which puts a leap day at the end of its
  // counted year.
  uint32_t y = month < 3 ? year - 1u : year;
  if (year == 0 && month < 3) y = 399;  // year -1 is 399 modulo 400
  // For 2000-02-29 y is 1999: 1999 + 499 - 19 + 4 + 3 + 29 = 2515, and 2515 % 7 = 2, a Tuesday.
  return static_cast<uint8_t>((y + y / 4 - y / 100 + y / 400 + kMonthKey[month - 1] + day) % 7);
}

DATETIME DateTimeFromReply(const TimeOfDayInfo& reply) {
  const TimeOfDayFields r = DecodeTimeOfDay(reply);
  DateTimeFields f;
  f.hours = r.hours;
  f.minutes = r.minutes;
  f.seconds = r.seconds;
  f.hundredths = 0;
  f.day = r.day;
  f.month = r.month;
  f.year = r.year;
  f.timezone = -1;
  // The range check guards the index into kMonthKey: month 0 or 13 would read outside its twelve
  // entries.
  f.weekday = r.month >= 1 && r.month <= 12 ? Weekday(r.year, r.month, r.day) : 0;
  DATETIME record;
  EncodeDateTime(f, &record);
  return record;
}
