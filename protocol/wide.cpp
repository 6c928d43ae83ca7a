#include "protocol/wide.h"

namespace protocol {

WideQuotient DivideWide(uint64_t dividend, uint32_t divisor) {
  const uint32_t high = static_cast<uint32_t>(dividend >> 32);
  const uint32_t low = static_cast<uint32_t>(dividend);
  // The high word by the processor's own 32-bit division, then the low word a bit at a time. The
  // remainder stays below the divisor, so after the shift it has 33 bits at most: the bit shifted out is
  // kept apart, and all of it is 32-bit arithmetic (a third of the code in the 16-bit build).
  uint32_t remainder = high % divisor;
  uint32_t quotient = 0;
  for (int bit = 31; bit >= 0; --bit) {
    const bool carry = remainder >> 31;
    remainder = remainder << 1 | ((low >> bit) & 1);
    quotient <<= 1;
    if (carry || remainder >= divisor) {
      remainder -= divisor;
      quotient |= 1;
    }
  }
  return {static_cast<uint64_t>(high / divisor) << 32 | quotient, remainder};
}

SignedWideQuotient FloorDivideWide(int64_t dividend, uint32_t divisor) {
  // Below zero, by the complement: ~n is -n - 1, which no int64 overflows (INT64_MIN included), and
  // floor(n / d) = ~(~n / d), with the remainder counted from the other end of the divisor.
  const bool negative = dividend < 0;
  const uint64_t magnitude = static_cast<uint64_t>(dividend);
  WideQuotient q = DivideWide(negative ? ~magnitude : magnitude, divisor);
  if (negative) {
    q.quotient = ~q.quotient;
    q.remainder = divisor - 1 - q.remainder;
  }
  return {static_cast<int64_t>(q.quotient), q.remainder};
}

}  // namespace protocol
