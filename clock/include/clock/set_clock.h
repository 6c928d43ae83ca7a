// SetClock back ends: both take the DATETIME record and return 0 or an error number.
#pragma once

#include <stdint.h>

#include "machine/records.h"

// Time first, then date, through DOS.
uint16_t SetClockDos(const DATETIME* record);
inline constexpr uint16_t kSetClockTimeRefused = 1;  // the date is then not tried
inline constexpr uint16_t kSetClockDateRefused = 2;  // the new time stays

// The whole record to the OS/2 kernel in one call; its result unchanged.
uint16_t SetClockOs2(const DATETIME* record);
