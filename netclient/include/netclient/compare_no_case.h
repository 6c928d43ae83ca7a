// Comparison of two names without regard to the case of the ASCII letters.
#pragma once

#include <stdint.h>

#include "machine/machine.h"

// -1, 0 or +1 as the string at `a` sorts before, with or after the one at `b`. Only 'A' to 'Z' fold;
// every other byte, 80h to FFh included, compares as it is. A string that ends first sorts first.
int16_t CompareNoCase(machine::FarPtr a, machine::FarPtr b);
