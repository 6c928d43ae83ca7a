// The DOS services the system asks for through INT 21h, each reading back only what the system relies on.
#pragma once

#include <stdint.h>

#include "machine/dos_functions.h"
#include "machine/machine.h"

// AL of a set service that refused; the set services also answer it when carry came back set, whatever AL
// held, so that a failure never reads as success.
inline constexpr uint8_t kDosSetRefused = 0xFF;

// AH=2Dh. Returns AL: 0 when the time was set.
uint8_t DosSetTime(uint8_t hours, uint8_t minutes, uint8_t seconds, uint8_t hundredths);

// AH=2Bh. Returns AL: 0 when the date was set.
uint8_t DosSetDate(uint16_t year, uint8_t month, uint8_t day);

struct DosVersion {
  uint8_t major;
  uint8_t minor;
};

// AH=30h.
DosVersion DosGetVersion();

// AH=09h: writes the text at `text` up to its "$".
void DosPrintString(machine::FarPtr text);

// AH=4Ch: ends the process with `code`.
[[noreturn]] void DosTerminate(uint8_t code);

// AX=3800h: the current country's information into the 34-byte block at `buffer`. Returns the carry flag.
bool DosGetCountryInfo(machine::FarPtr buffer);

// Calls DOS's case-map routine at `routine` with a character from 80h up.
uint8_t DosCaseMap(machine::FarPtr routine, uint8_t character);
