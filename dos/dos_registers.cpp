#include "dos/dos_registers.h"

#include "machine/bytes.h"

uint16_t GetRegister(const DosRegisters& registers, DosRegisterWord word) {
  return GetLe16(registers.bytes + word);
}

void SetRegister(DosRegisters& registers, DosRegisterWord word, uint16_t value) {
  PutLe16(registers.bytes + word, value);
}

uint16_t GetSegment(const DosSegments& segments, DosSegmentWord word) {
  return GetLe16(segments.bytes + word);
}

void SetSegment(DosSegments& segments, DosSegmentWord word, uint16_t value) {
  PutLe16(segments.bytes + word, value);
}

void DosRegisterCall(machine::FarPtr in, machine::FarPtr out, machine::FarPtr segments) {
  machine::Int21Frame frame;
  frame.ax = machine::PeekWord(in + DOSREG_AX);
  frame.bx = machine::PeekWord(in + DOSREG_BX);
  frame.cx = machine::PeekWord(in + DOSREG_CX);
  frame.dx = machine::PeekWord(in + DOSREG_DX);
  frame.si = machine::PeekWord(in + DOSREG_SI);
  frame.di = machine::PeekWord(in + DOSREG_DI);
  frame.es = machine::PeekWord(segments + DOSSEG_ES);
  frame.ds = machine::PeekWord(segments + DOSSEG_DS);
  frame.carry = false;

  machine::Int21(frame);

  // On DOS the caller's data segment is reloaded here before `out` is written; the stand-in machine has
  // no segment registers of the caller's to restore.
  machine::PokeWord(segments + DOSSEG_ES, frame.es);
  machine::PokeWord(segments + DOSSEG_DS, frame.ds);
  machine::PokeWord(out + DOSREG_AX, frame.ax);
  machine::PokeWord(out + DOSREG_BX, frame.bx);
  machine::PokeWord(out + DOSREG_CX, frame.cx);
  machine::PokeWord(out + DOSREG_DX, frame.dx);
  machine::PokeWord(out + DOSREG_SI, frame.si);
  machine::PokeWord(out + DOSREG_DI, frame.di);
  machine::PokeWord(out + DOSREG_CARRY, frame.carry ? 1 : 0);
}
