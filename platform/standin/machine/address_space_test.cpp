#include "standin/address_space.h"

#include <gtest/gtest.h>

#include "machine/machine.h"
#include "standin/int21.h"

namespace {

TEST(AddressSpaceTest, SpansMustLieInsideTheirBlock) {
  uint8_t block[16] = {};
  machine::Mapping map(block, sizeof block);
  const machine::FarPtr p = map.At();
  EXPECT_EQ(machine::ResolveRead(p, 16), block);
  EXPECT_EQ(machine::ResolveRead(p + 15, 1), block + 15);
  // An empty span may start right at the block's end, since 16 + 0 does not exceed 16.
  EXPECT_EQ(machine::ResolveRead(p + 16, 0), block + 16);
  EXPECT_EQ(machine::ResolveRead(p, 17), nullptr);
  EXPECT_EQ(machine::ResolveRead(p + 16, 1), nullptr);
  // Summed in 32 bits the end is 0x10001; in 16 bits it would be 1 and pass the size check.
  EXPECT_EQ(machine::ResolveRead(p + 0xFFFF, 2), nullptr);  // no wrap-around of the offset
  EXPECT_EQ(machine::ResolveRead(machine::FarPtr{}, 1), nullptr);
}

TEST(AddressSpaceTest, ReadOnlyBlocksRefuseWrites) {
  const uint8_t text[4] = {'a', 'b', 'c', 0};
  machine::Mapping map(text, sizeof text);
  EXPECT_EQ(machine::ResolveRead(map.At(), 4), text);
  EXPECT_EQ(machine::ResolveWrite(map.At(), 1), nullptr);
  EXPECT_EQ(machine::PeekByte(map.At(2)), 'c');
}

TEST(AddressSpaceTest, EachBlockHasItsOwnSegmentAndGoesAwayWithItsMapping) {
  uint8_t a[2] = {}, b[2] = {};
  machine::FarPtr stale;
  {
    machine::Mapping ma(a, 2), mb(b, 2);
    EXPECT_NE(ma.At().segment, mb.At().segment);
    EXPECT_EQ(ma.At().offset, 0);
    EXPECT_EQ(standin::MappedBlockCount(), 2);
    machine::PokeWord(mb.At(), 0xBEEF);
    EXPECT_EQ(b[0], 0xEF);
    EXPECT_EQ(b[1], 0xBE);
    EXPECT_EQ(machine::PeekWord(mb.At()), 0xBEEF);
    stale = ma.At();
  }
  EXPECT_EQ(standin::MappedBlockCount(), 0);
  EXPECT_EQ(machine::ResolveRead(stale, 1), nullptr);
  uint8_t c[2] = {};
  machine::Mapping mc(c, 2);
  EXPECT_NE(mc.At().segment, stale.segment);  // a fresh block does not inherit a stale pointer
}

TEST(AddressSpaceDeathTest, AccessOutsideABlockIsAProtectionFault) {
  uint8_t block[4] = {};
  machine::Mapping map(block, sizeof block);
  EXPECT_DEATH(machine::PeekByte(map.At(4)), "general protection fault");
  // The word would cover offsets 3 and 4, but the block's last byte is at 3.
  EXPECT_DEATH(machine::PokeWord(map.At(3), 1), "general protection fault");
  EXPECT_DEATH(machine::FarCallAl(machine::FarPtr{0, 0x2000}, 0x81), "general protection fault");
}

TEST(MachineTest, WithoutAHandlerEveryServiceIsAnInvalidFunction) {
  standin::Int21Handler* old = standin::InstallInt21(nullptr);
  machine::Int21Frame f;
  f.ax = 0x3000;
  machine::Int21(f);
  EXPECT_TRUE(f.carry);
  EXPECT_EQ(f.ax, 1);
  // The handler is process-wide, so the previous one goes back for later tests.
  standin::InstallInt21(old);
}

}  // namespace
