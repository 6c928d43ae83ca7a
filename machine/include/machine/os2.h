// The two entry points that the OS/2 program imports, as the loader binds them.
#pragma once

#include <stdint.h>

#include "machine/error_numbers.h"
#include "machine/machine.h"

namespace os2 {

// DOSCALLS entry 28: sets date and time from the 11-byte record at `datetime` in one step.
uint16_t Dos16SetDateTime(machine::FarPtr datetime);

// NETAPI entry 72: asks the server named by `server` ("\\NAME") for its time of day and fills the
// 21-byte reply at `buffer`.
uint16_t NETREMOTETOD(machine::FarPtr server, machine::FarPtr buffer, uint16_t length);

}  // namespace os2
