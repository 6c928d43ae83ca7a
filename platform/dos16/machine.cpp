// The machine on real-mode DOS, tiny model: CS = DS = ES = SS, near pointers are 16-bit offsets into that
// one segment, and far memory is reached through FS, which nothing else uses.
#include "machine/machine.h"

#include <stdint.h>

#include "dos16/own_segment.h"
#include "dos16/raw_int21.h"
#include "dos16/standard_output.h"
#include "machine/dos_functions.h"

namespace machine {

using dos16::OwnSegment;

void Int21(Int21Frame& frame) {
  // Text the program has buffered goes out before DOS writes or ends the process, so output keeps its order.
  const uint8_t ah = static_cast<uint8_t>(frame.ax >> 8);
  if (ah == kDosPrintString || ah == kDosTerminate) dos16::FlushStandardOutput();
  dos16::RawInt21(frame);
}

uint8_t FarCallAl(FarPtr routine, uint8_t al) {
  // Addressed absolutely (through DS), so the pushes around the call do not move it.
  static uint16_t target[2];
  target[0] = routine.offset;
  target[1] = routine.segment;
  uint32_t a = al;
  asm volatile(
      "pushl %%ebp\n\t"
      "pushw %%ds\n\t"
      "pushw %%es\n\t"
      "lcallw *%1\n\t"
      "popw %%es\n\t"
      "popw %%ds\n\t"
      "popl %%ebp"
      : "+a"(a)
      : "m"(target)
      : "ebx", "ecx", "edx", "esi", "edi", "memory", "cc");
  return static_cast<uint8_t>(a);
}

FarPtr MapBlock(const void* block, uint16_t, Access) {
  return FarPtr{static_cast<uint16_t>(reinterpret_cast<uintptr_t>(block)), OwnSegment()};
}

void UnmapBlock(FarPtr) {}

// Only the program's own segment has near addresses; a span that wraps past its end has none.
const uint8_t* ResolveRead(FarPtr p, uint16_t length) {
  if (p.segment != OwnSegment() || uint32_t{p.offset} + length > 0x10000) return nullptr;
  return reinterpret_cast<const uint8_t*>(uintptr_t{p.offset});
}

uint8_t* ResolveWrite(FarPtr p, uint16_t length) {
  return const_cast<uint8_t*>(ResolveRead(p, length));
}

}  // namespace machine
