// A service of the DOS network redirector, raised with the caller's register blocks.
#pragma once

#include <stdint.h>

#include "dos/dos_registers.h"

// Raises INT 21h through DosRegisterCall with `registers` and `segments`, both read and written in place.
// Returns 0 when the service returned with carry clear; otherwise the number in AX, where DOS's
// invalid-function answer (1: no redirector provides the service) becomes kErrorNoNetwork (2138), and
// carry set with AX = 0 becomes kErrorGeneralFailure (31): a failure never reads as success.
uint16_t RedirectorCall(DosRegisters& registers, DosSegments& segments);
