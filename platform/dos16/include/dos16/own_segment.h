// The program's own segment and the 16-bit offsets of its objects in it (a .COM program: CS = DS = SS).
#pragma once

#include <stdint.h>

namespace dos16 {

inline uint16_t OwnSegment() {
  uint16_t ds;
  asm("movw %%ds, %0" : "=r"(ds));
  return ds;
}

inline uint16_t Offset(const void* p) {
  return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p));
}

}  // namespace dos16
