// Real mode's memory for tests: far pointers are linear addresses (segment * 16 + offset), every one of
// them is memory, segments overlap, and segment 0 holds what lies at the bottom (the interrupt vectors).
// A test binary stands on it instead of the stand-in (queldra_stands_on(TARGET real_mode_machine)); it
// implements the far-memory primitives of machine/machine.h and nothing else.
#pragma once

#include <stdint.h>

#include "machine/machine.h"

namespace testing_real_mode {

inline constexpr uint32_t kMemorySize = 0x10FFF0;  // FFFF:FFFF is the last address

uint32_t Linear(machine::FarPtr p);
// The byte at linear address `at`, for the tests to set and inspect.
uint8_t& At(uint32_t at);
// Fills all of memory with `value`.
void Fill(uint8_t value);

}  // namespace testing_real_mode
