/*
 * Sets the DOS time before the date, so a refused time leaves the date as it was.
 */
#include "clock/set_clock.h"
#include "dos/dos_services.h"

uint16_t SetClockDos(const DATETIME* record) {
  const DateTimeFields f = DecodeDateTime(*record);
  if (DosSetTime(f.hours, f.minutes, f.seconds, 0) != 0) return kSetClockTimeRefused;
  if (DosSetDate(f.year, f.month, f.day) != 0) return kSetClockDateRefused;
  return 0;
}
