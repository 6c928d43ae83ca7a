// Code addresses of the stand-in machine: host routines placed at far addresses for machine::FarCallAl.
#pragma once

#include <stdint.h>

#include "machine/machine.h"

namespace standin {

// Places a host routine at a far code address (the same routine twice: the same address).
machine::FarPtr RegisterFarRoutine(uint8_t (*routine)(uint8_t al));

}  // namespace standin
