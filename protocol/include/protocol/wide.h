// Division of 64-bit numbers by 32-bit ones in 32-bit steps. The 16-bit DOS build has no 64-bit division
// (the compiler would call a 32-bit-mode library routine that hangs in real mode), so every 64-bit quotient
// of this library comes from here.
#pragma once

#include <stdint.h>

namespace protocol {

struct WideQuotient {
  uint64_t quotient;
  uint32_t remainder;
};

// `divisor` must not be 0.
WideQuotient DivideWide(uint64_t dividend, uint32_t divisor);

// Rounded toward negative infinity, so the remainder is from 0 to divisor - 1 for a dividend below zero too.
struct SignedWideQuotient {
  int64_t quotient;
  uint32_t remainder;
};
SignedWideQuotient FloorDivideWide(int64_t dividend, uint32_t divisor);

}  // namespace protocol
