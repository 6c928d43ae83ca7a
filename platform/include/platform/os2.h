// The two entry points that the OS/2 program imports, as the loader binds them.
#pragma once

#include <stdint.h>

#include "platform/machine.h"

namespace os2 {

// DOSCALLS entry 28: sets date and time from the 11-byte record at `datetime` in one step.
uint16_t Dos16SetDateTime(machine::FarPtr datetime);

// NETAPI entry 72: asks the server named by `server` ("\\NAME") for its time of day and fills the
// 21-byte reply at `buffer`.
uint16_t NETREMOTETOD(machine::FarPtr server, machine::FarPtr buffer, uint16_t length);

// Error numbers of the stand-in kernel.
inline constexpr uint16_t kErrorAccessDenied = 5;       // the workstation clock refused to be set
inline constexpr uint16_t kErrorInvalidParameter = 87;  // a field out of range, or a bad address
// Error numbers of the stand-in network library.
inline constexpr uint16_t kErrorBufferTooSmall = 2123;       // the reply buffer is shorter than 21 bytes
inline constexpr uint16_t kErrorInvalidComputerName = 2351;  // not two separators and a computer name

}  // namespace os2
