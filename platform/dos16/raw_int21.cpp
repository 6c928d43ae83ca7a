#include "dos16/raw_int21.h"

#include <stddef.h>

namespace dos16 {

// The offsets the assembly below uses.
static_assert(offsetof(machine::Int21Frame, ax) == 0 && offsetof(machine::Int21Frame, bx) == 2 &&
              offsetof(machine::Int21Frame, cx) == 4 && offsetof(machine::Int21Frame, dx) == 6 &&
              offsetof(machine::Int21Frame, si) == 8 && offsetof(machine::Int21Frame, di) == 10 &&
              offsetof(machine::Int21Frame, es) == 12 && offsetof(machine::Int21Frame, ds) == 14 &&
              offsetof(machine::Int21Frame, carry) == 16 && sizeof(bool) == 1);

// The frame is reached through BP, which addresses SS (our own segment) while DS holds the caller's. DOS
// may change BP, so the frame's address is kept on the stack across the interrupt.
void RawInt21(machine::Int21Frame& frame) {
  machine::Int21Frame* p = &frame;
  asm volatile(
      "pushl %%ebp\n\t"
      "pushw %%ds\n\t"
      "pushw %%es\n\t"
      "pushw %%bx\n\t"
      "movw %%bx, %%bp\n\t"
      "movw 12(%%bp), %%es\n\t"
      "movw 14(%%bp), %%ds\n\t"
      "movw 0(%%bp), %%ax\n\t"
      "movw 2(%%bp), %%bx\n\t"
      "movw 4(%%bp), %%cx\n\t"
      "movw 6(%%bp), %%dx\n\t"
      "movw 8(%%bp), %%si\n\t"
      "movw 10(%%bp), %%di\n\t"
      "int $0x21\n\t"
      "pushfw\n\t"
      "pushw %%bp\n\t"
      "movw %%sp, %%bp\n\t"
      "movw 4(%%bp), %%bp\n\t"
      "movw %%ax, 0(%%bp)\n\t"
      "movw %%bx, 2(%%bp)\n\t"
      "movw %%cx, 4(%%bp)\n\t"
      "movw %%dx, 6(%%bp)\n\t"
      "movw %%si, 8(%%bp)\n\t"
      "movw %%di, 10(%%bp)\n\t"
      "movw %%es, 12(%%bp)\n\t"
      "movw %%ds, 14(%%bp)\n\t"
      "popw %%ax\n\t"
      "popw %%ax\n\t"
      "andb $1, %%al\n\t"
      "movb %%al, 16(%%bp)\n\t"
      "popw %%bx\n\t"
      "popw %%es\n\t"
      "popw %%ds\n\t"
      "popl %%ebp"
      : "+b"(p)
      :
      : "eax", "ecx", "edx", "esi", "edi", "memory", "cc");
}

}  // namespace dos16
