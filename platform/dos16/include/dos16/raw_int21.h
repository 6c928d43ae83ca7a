// INT 21h raised as it is, for the platform's own use (the machine's Int21 adds the output flush).
#pragma once

#include "machine/machine.h"

namespace dos16 {

void RawInt21(machine::Int21Frame& frame);

}  // namespace dos16
