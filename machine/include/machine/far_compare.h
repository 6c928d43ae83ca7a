// Comparing bytes behind a far pointer with the program's own text, through the machine's primitives.
#pragma once

#include <stdint.h>

#include "machine/machine.h"

namespace machine {

// Whether the `n` bytes at `p` are the first `n` of `text` (n counting its NUL compares whole strings).
// Stops at the first difference, so nothing past it is read.
inline bool SameFarBytes(FarPtr p, const char* text, uint16_t n) {
  for (; n != 0; --n, ++text, p = p + 1)
    if (PeekByte(p) != static_cast<uint8_t>(*text)) return false;
  return true;
}

}  // namespace machine
