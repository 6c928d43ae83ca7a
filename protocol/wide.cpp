#include "protocol/wide.h"

namespace protocol {

WideQuotient DivideWide(uint64_t dividend, uint32_t divisor) {
  const uint32_t high = static_cast<uint32_t>(dividend >> 32);
  const uint32_t low = static_cast<uint32_t>(dividend);
  // The high word by the processor's own 32-bit division, then the low word a bit at a time, the
  // remainder (below the divisor, so 33 bits at most after the shift) carried along.
  uint64_t quotient = static_cast<uint64_t>(high / divisor) << 32;
  uint64_t remainder = high % divisor;
  if (remainder == 0 && high == 0) return {low / divisor, low % divisor};
  for (int bit = 31; bit >= 0; --bit) {
    remainder = remainder << 1 | ((low >> bit) & 1);
    if (remainder >= divisor) {
      remainder -= divisor;
      quotient |= uint64_t{1} << bit;
    }
  }
  return {quotient, static_cast<uint32_t>(remainder)};
}

SignedWideQuotient FloorDivideWide(int64_t dividend, uint32_t divisor) {
  if (dividend >= 0) {
    const WideQuotient q = DivideWide(static_cast<uint64_t>(dividend), divisor);
    return {static_cast<int64_t>(q.quotient), q.remainder};
  }
  // -dividend taken as unsigned, which also holds INT64_MIN.
  const WideQuotient q = DivideWide(uint64_t{0} - static_cast<uint64_t>(dividend), divisor);
  // Negated in unsigned arithmetic (a quotient of 2^63 has no positive int64); ~q is -q - 1.
  if (q.remainder == 0) return {static_cast<int64_t>(uint64_t{0} - q.quotient), 0};
  return {static_cast<int64_t>(~q.quotient), divisor - q.remainder};
}

}  // namespace protocol
