// Apart from the DOS back end, so that a DOS program's link never references the OS/2 entry.
#include "clock/set_clock.h"
#include "machine/machine.h"
#include "machine/os2.h"

uint16_t SetClockOs2(const DATETIME* record) {
  machine::Mapping map(record->bytes, sizeof record->bytes);
  return os2::Dos16SetDateTime(map.At());
}
