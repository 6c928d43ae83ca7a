/*
 * Decodes the record to set the DOS time and then the date, stopping at a refusal, or maps its raw
 * bytes for one OS/2 call.
 */
#include "clock/set_clock.h"

#include "clock/dos_services.h"
#include "platform/os2.h"

uint16_t SetClockDos(const DATETIME* record) {
  const DateTimeFields f = DecodeDateTime(*record);
  if (DosSetTime(f.hours, f.minutes, f.seconds, 0) != 0) return 1;
  if (DosSetDate(f.year, f.month, f.day) != 0) return kSetClockDateRefused;
  return 0;
}

uint16_t SetClockOs2(const DATETIME* record) {
  machine::Mapping map(record->bytes, sizeof record->bytes);
  return os2::Dos16SetDateTime(map.At());
}
