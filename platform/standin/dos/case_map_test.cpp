#include "standin/case_map.h"

#include <gtest/gtest.h>

#include "machine/machine.h"
#include "standin/far_routines.h"

namespace {

// Code page 437's small letters from 80h up that have a capital in the page, and those capitals.
constexpr uint8_t kSmall[] = {0x81, 0x82, 0x84, 0x86, 0x87, 0x91, 0x94, 0xA4};
constexpr uint8_t kCapital[] = {0x9A, 0x90, 0x8E, 0x8F, 0x80, 0x92, 0x99, 0xA5};

TEST(CaseMapTest, EveryByteThroughTheFarCall) {
  const machine::FarPtr routine = standin::RegisterFarRoutine(standin::CaseMap437);
  EXPECT_EQ(standin::RegisterFarRoutine(standin::CaseMap437), routine) << "one routine, one address";
  uint8_t expected[256];
  for (int c = 0; c < 256; ++c) expected[c] = static_cast<uint8_t>(c);  // ASCII letters included
  for (size_t i = 0; i < sizeof kSmall; ++i) expected[kSmall[i]] = kCapital[i];
  for (int c = 0; c < 256; ++c)
    EXPECT_EQ(machine::FarCallAl(routine, static_cast<uint8_t>(c)), expected[c]) << "byte " << c;
}

}  // namespace
