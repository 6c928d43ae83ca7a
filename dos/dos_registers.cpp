/*
 * Reads and writes single words in the DOS register and segment blocks, and runs one INT 21h
 * request from such blocks. The enumerators serve as byte offsets, and words are stored low byte
 * first. DosRegisterCall carries the values through a frame of its own: it loads the frame from
 * far memory, issues the interrupt, then stores the results back.
 */
#include "dos/dos_registers.h"

#include "machine/bytes.h"

namespace {

constexpr uint16_t At(DosRegisterWord word) {
  return static_cast<uint16_t>(word);
}

constexpr uint16_t At(DosSegmentWord word) {
  return static_cast<uint16_t>(word);
}

}  // namespace

uint16_t GetRegister(const DosRegisters& registers, DosRegisterWord word) {
  return GetLe16(registers.bytes + At(word));
}

void SetRegister(DosRegisters& registers, DosRegisterWord word, uint16_t value) {
  PutLe16(registers.bytes + At(word), value);
}

uint16_t GetSegment(const DosSegments& segments, DosSegmentWord word) {
  return GetLe16(segments.bytes + At(word));
}

void SetSegment(DosSegments& segments, DosSegmentWord word, uint16_t value) {
  PutLe16(segments.bytes + At(word), value);
}

// Every input word is read before anything is written, so in and out may name the same block. The
// segments block serves both ways: ES and DS are taken from it and their new values are stored in
// it.
void DosRegisterCall(machine::FarPtr in, machine::FarPtr out, machine::FarPtr segments) {
  machine::Int21Frame frame;
  frame.ax = machine::PeekWord(in + At(DosRegisterWord::AX));
  frame.bx = machine::PeekWord(in + At(DosRegisterWord::BX));
  frame.cx = machine::PeekWord(in + At(DosRegisterWord::CX));
  frame.dx = machine::PeekWord(in + At(DosRegisterWord::DX));
  frame.si = machine::PeekWord(in + At(DosRegisterWord::SI));
  frame.di = machine::PeekWord(in + At(DosRegisterWord::DI));
  frame.es = machine::PeekWord(segments + At(DosSegmentWord::ES));
  frame.ds = machine::PeekWord(segments + At(DosSegmentWord::DS));
  // A service that leaves carry alone is then reported with CF = 0.
  frame.carry = false;

  machine::Int21(frame);

  // The caller's data segment is back by now: the machine's INT 21h restores it before it returns
  // (platform/dos16/raw_int21.cpp), so `out` is written in the caller's segment.
  machine::PokeWord(segments + At(DosSegmentWord::ES), frame.es);
  machine::PokeWord(segments + At(DosSegmentWord::DS), frame.ds);
  machine::PokeWord(out + At(DosRegisterWord::AX), frame.ax);
  machine::PokeWord(out + At(DosRegisterWord::BX), frame.bx);
  machine::PokeWord(out + At(DosRegisterWord::CX), frame.cx);
  machine::PokeWord(out + At(DosRegisterWord::DX), frame.dx);
  machine::PokeWord(out + At(DosRegisterWord::SI), frame.si);
  machine::PokeWord(out + At(DosRegisterWord::DI), frame.di);
  machine::PokeWord(out + At(DosRegisterWord::CF), frame.carry ? 1 : 0);
}
