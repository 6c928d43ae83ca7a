// The remote time-of-day request of the DOS program: the server's time of day as one TimeOfDayInfo.
#pragma once

#include <stdint.h>

#include "machine/machine.h"
#include "machine/redirector.h"

// The parameter block of the request, laid out as machine/redirector.h says (kTimeOfDayParamServer and
// the others).
struct TimeOfDayParams {
  uint8_t bytes[kTimeOfDayParamsSize];
};
static_assert(sizeof(TimeOfDayParams) == 10);

void EncodeTimeOfDayParams(machine::FarPtr server, machine::FarPtr buffer, uint16_t buffer_length,
                           TimeOfDayParams* params);

// Fills `buffer` with the time of day of `server` and returns 0, or returns an error number: 2106 when no
// server is named or it is this workstation, else what RemoteApiCall gives. `buffer_length` is handed on
// as it is; on failure the buffer must not be read.
uint16_t NETREMOTETOD(machine::FarPtr server, machine::FarPtr buffer, uint16_t buffer_length);
