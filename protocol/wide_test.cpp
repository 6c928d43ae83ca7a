/*
 * Checks the 64-by-32-bit divisions on chosen edge values, then on 20000 pseudo-random pairs from
 * a fixed seed, so that a failure repeats. The unsigned test compares with the host's / and %. The
 * signed one rounds down where the language rounds toward zero, so it uses a table of results and
 * then rebuilds the dividend from quotient and remainder.
 */
#include "protocol/wide.h"

#include <gtest/gtest.h>

namespace protocol {
namespace {

// A fixed sequence of 64-bit values that reaches every bit pattern's neighbourhood quickly.
uint64_t Next(uint64_t& state) {
  state = state * 6364136223846793005ull + 1442695040888963407ull;
  return state;
}

TEST(DivideWide, AgreesWithTheHostsDivision) {
  const uint64_t dividends[] = {0,
                                1,
                                0xFFFFFFFFull,
                                0x100000000ull,
                                0x123456789ABCDEFull,
                                0xFFFFFFFFFFFFFFFFull,
                                0x8000000000000000ull,
                                999999999999999999ull};
  // Only a divisor above 0x80000000 can leave a remainder with bit 31 set, which DivideWide has to
  // carry: 0xFFFFFFFF does so at the first step for the dividend 0x8000000000000000.
  const uint32_t divisors[] = {1, 2, 3, 7, 60, 86400, 1000000000u, 0x80000000u, 0xFFFFFFFFu};
  for (uint64_t n : dividends) {
    for (uint32_t d : divisors) {
      const WideQuotient q = DivideWide(n, d);
      EXPECT_EQ(q.quotient, n / d) << n << " / " << d;
      EXPECT_EQ(q.remainder, n % d) << n << " % " << d;
    }
  }
  uint64_t state = 1;
  for (int i = 0; i < 20000; ++i) {
    // Dividends and divisors of every width.
    const uint64_t n = Next(state) >> (Next(state) % 64);
    // A shift of 32 to 63 leaves 32 bits down to 1, and setting the low bit keeps the divisor from
    // being zero.
    const uint32_t d = static_cast<uint32_t>(Next(state) >> (32 + Next(state) % 32)) | 1;
    const WideQuotient q = DivideWide(n, d);
    ASSERT_EQ(q.quotient, n / d) << n << " / " << d;
    ASSERT_EQ(q.remainder, n % d) << n << " % " << d;
  }
}

TEST(FloorDivideWide, RoundsTowardNegativeInfinity) {
  struct Case {
    int64_t dividend;
    uint32_t divisor;
    int64_t quotient;
    uint32_t remainder;
  } cases[] = {
      {7, 2, 3, 1},
      {-7, 2, -4, 1},
      {-8, 2, -4, 0},
      {-1, 1000000000u, -1, 999999999u},
      {INT64_MIN, 1, INT64_MIN, 0},
      {INT64_MIN, 1000000000u, -9223372037, 145224192u},
      {INT64_MAX, 0xFFFFFFFFu, 2147483648, 2147483647u},
  };
  for (const Case& c : cases) {
    const SignedWideQuotient q = FloorDivideWide(c.dividend, c.divisor);
    EXPECT_EQ(q.quotient, c.quotient) << c.dividend << " / " << c.divisor;
    EXPECT_EQ(q.remainder, c.remainder) << c.dividend << " / " << c.divisor;
  }
  uint64_t state = 7;
  for (int i = 0; i < 20000; ++i) {
    const int64_t n = static_cast<int64_t>(Next(state)) >> (Next(state) % 64);
    const uint32_t d = static_cast<uint32_t>(Next(state) >> (32 + Next(state) % 32)) | 1;
    const SignedWideQuotient q = FloorDivideWide(n, d);
    // Needed beside the identity below, which would also hold for a quotient one too small with a
    // remainder larger by d.
    ASSERT_LT(q.remainder, d);
    // quotient * d + remainder == n, in 128 bits so that nothing wraps.
    ASSERT_EQ(static_cast<__int128>(q.quotient) * d + q.remainder, static_cast<__int128>(n))
        << n << " / " << d;
  }
}

}  // namespace
}  // namespace protocol
