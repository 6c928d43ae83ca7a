/*
 * Checks the byte layout of the register blocks and the call that raises INT 21h with them. The
 * first test compares the blocks with literal bytes; the other two script the interrupt's answer,
 * run DosRegisterCall on mapped blocks and check what came back. The local helpers build blocks
 * through the setters, so an expected result is itself a block and can be compared byte for byte.
 */
#include "dos/dos_registers.h"

#include <gtest/gtest.h>
#include <string.h>

#include "standin/address_space.h"
#include "testing/int21_double.h"

namespace {

using int21_double::ScriptedInt21;

DosRegisters Registers(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx, uint16_t si, uint16_t di,
                       uint16_t carry) {
  DosRegisters r;
  SetRegister(r, DosRegisterWord::AX, ax);
  SetRegister(r, DosRegisterWord::BX, bx);
  SetRegister(r, DosRegisterWord::CX, cx);
  SetRegister(r, DosRegisterWord::DX, dx);
  SetRegister(r, DosRegisterWord::SI, si);
  SetRegister(r, DosRegisterWord::DI, di);
  SetRegister(r, DosRegisterWord::CF, carry);
  return r;
}

DosSegments Segments(uint16_t es, uint16_t ds) {
  DosSegments s;
  SetSegment(s, DosSegmentWord::ES, es);
  SetSegment(s, DosSegmentWord::DS, ds);
  return s;
}

// Answers with every register changed, so that each word of the result shows where it came from.
void Scramble(machine::Int21Frame& f) {
  f.ax = 0xA0A0;
  f.bx = 0xB0B0;
  f.cx = 0xC0C0;
  f.dx = 0xD0D0;
  f.si = 0x5151;
  f.di = 0xD1D1;
  f.es = 0xE5E5;
  f.ds = 0xD5D5;
  f.carry = true;
}

TEST(DosRegistersTest, WordsAreLittleEndianAtTheirOffsets) {
  // The two bytes of each register differ, so a swapped order shows: 0102h must lie as 2, 1.
  const DosRegisters r = Registers(0x0102, 0x0304, 0x0506, 0x0708, 0x090A, 0x0B0C, 1);
  const uint8_t expected[14] = {2, 1, 4, 3, 6, 5, 8, 7, 10, 9, 12, 11, 1, 0};
  EXPECT_EQ(0, memcmp(r.bytes, expected, sizeof expected));
  const DosSegments s = Segments(0x1234, 0xABCD);
  const uint8_t expected_segments[4] = {0x34, 0x12, 0xCD, 0xAB};
  EXPECT_EQ(0, memcmp(s.bytes, expected_segments, sizeof expected_segments));
}

TEST(DosRegisterCallTest, OneBlockServesForInAndOut) {
  ScriptedInt21 dos;
  dos.On(0x5F44, {Scramble});
  // Every word loaded here differs from the others, so a register taken from the wrong offset
  // fails a check below.
  DosRegisters r = Registers(0x5F44, 0x0011, 0x0022, 0x0033, 0x0044, 0x0055, 0);
  DosSegments s = Segments(0x0066, 0x0077);
  {
    // The mappings end with this scope, before the test checks that no mapped block is left.
    machine::Mapping rm(&r, sizeof r), sm(&s, sizeof s);
    DosRegisterCall(rm.At(), rm.At(), sm.At());
  }
  ASSERT_EQ(dos.requests().size(), 1u);
  const machine::Int21Frame& in = dos.requests()[0].in;
  EXPECT_EQ(in.ax, 0x5F44);
  EXPECT_EQ(in.bx, 0x0011);
  EXPECT_EQ(in.cx, 0x0022);
  EXPECT_EQ(in.dx, 0x0033);
  EXPECT_EQ(in.si, 0x0044);
  EXPECT_EQ(in.di, 0x0055);
  EXPECT_EQ(in.es, 0x0066);
  EXPECT_EQ(in.ds, 0x0077);
  EXPECT_FALSE(in.carry);

  const DosRegisters expected = Registers(0xA0A0, 0xB0B0, 0xC0C0, 0xD0D0, 0x5151, 0xD1D1, 1);
  EXPECT_EQ(0, memcmp(r.bytes, expected.bytes, sizeof r.bytes));
  EXPECT_EQ(GetSegment(s, DosSegmentWord::ES), 0xE5E5);
  EXPECT_EQ(GetSegment(s, DosSegmentWord::DS), 0xD5D5);
  EXPECT_EQ(standin::MappedBlockCount(), 0);
}

TEST(DosRegisterCallTest, SeparateOutLeavesInAloneAndCarryClearIsZero) {
  ScriptedInt21 dos;
  dos.On(0x3000, {[](machine::Int21Frame& f) {
           f.ax = 0x1606;
           f.carry = false;
         }});
  const DosRegisters in = Registers(0x3000, 1, 2, 3, 4, 5, 0);
  // FFFFh everywhere, so that a word the call leaves unwritten shows, the carry word included: it
  // must become 0.
  DosRegisters out = Registers(0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF);
  DosSegments s = Segments(8, 9);
  {
    machine::Mapping im(&in, sizeof in), om(&out, sizeof out), sm(&s, sizeof s);
    DosRegisterCall(im.At(), om.At(), sm.At());
  }
  // The handler changes only AX and carry, so BX to DI must reach `out` as they were loaded from
  // `in`.
  const DosRegisters expected = Registers(0x1606, 1, 2, 3, 4, 5, 0);
  EXPECT_EQ(0, memcmp(out.bytes, expected.bytes, sizeof out.bytes));
  EXPECT_EQ(GetSegment(s, DosSegmentWord::ES), 8);
  EXPECT_EQ(GetSegment(s, DosSegmentWord::DS), 9);
}

}  // namespace
