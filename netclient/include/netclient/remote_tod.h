// The remote time-of-day request of the DOS program: the server's time of day as one TimeOfDayInfo.
#pragma once

#include <stdint.h>

#include "machine/machine.h"

// The parameter block of the request, from the lowest address up: the reply length (L), the reply buffer
// (r, offset then segment), the server name (offset then segment). The redirector is given the address of
// the server name; the parameters lie below it.
struct TimeOfDayParams {
  uint8_t bytes[10];
};
static_assert(sizeof(TimeOfDayParams) == 10);
inline constexpr uint16_t kTimeOfDayParamLength = 0;
inline constexpr uint16_t kTimeOfDayParamBuffer = 2;
inline constexpr uint16_t kTimeOfDayParamServer = 6;

void EncodeTimeOfDayParams(machine::FarPtr server, machine::FarPtr buffer, uint16_t buffer_length,
                           TimeOfDayParams* params);

// Fills `buffer` with the time of day of `server` and returns 0, or returns an error number: 2106 when no
// server is named or it is this workstation, else what RemoteApiCall gives. `buffer_length` is handed on
// as it is; on failure the buffer must not be read.
uint16_t NETREMOTETOD(machine::FarPtr server, machine::FarPtr buffer, uint16_t buffer_length);
