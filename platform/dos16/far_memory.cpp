// Far memory on real-mode DOS: every address is memory, reached through FS, which nothing else uses. The
// routines call nothing and keep nothing, so resident code may share them (programs/qredir/qredir.ld
// places this library in QREDIR's resident part).
#include <stdint.h>

#include "machine/machine.h"

namespace machine {

bool Reachable(FarPtr, uint16_t, Access) {
  return true;
}

uint8_t PeekByte(FarPtr p) {
  uint8_t v;
  asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%2), %0"
               : "=q"(v)
               : "r"(p.segment), "r"(uint32_t{p.offset})
               : "memory");
  return v;
}

void PokeByte(FarPtr p, uint8_t value) {
  asm volatile("movw %w0, %%fs\n\tmovb %2, %%fs:(%1)"
               :
               : "r"(p.segment), "r"(uint32_t{p.offset}), "q"(value)
               : "memory");
}

// Byte by byte: a word at offset FFFFh would fault, and the segment wraps instead (the 16-bit increment
// of the offset, whose register's high half stays 0).
uint16_t PeekWord(FarPtr p) {
  uint16_t v;
  uint32_t offset = p.offset;
  asm volatile("movw %w2, %%fs\n\tmovb %%fs:(%1), %b0\n\tincw %w1\n\tmovb %%fs:(%1), %h0"
               : "=&q"(v), "+r"(offset)
               : "r"(p.segment)
               : "memory");
  return v;
}

void PokeWord(FarPtr p, uint16_t value) {
  uint32_t offset = p.offset;
  asm volatile("movw %w1, %%fs\n\tmovb %b2, %%fs:(%0)\n\tincw %w0\n\tmovb %h2, %%fs:(%0)"
               : "+r"(offset)
               : "r"(p.segment), "q"(value)
               : "memory");
}

}  // namespace machine
