// The BIOS's count of timer ticks since midnight, at 0040:006Ch (about 18.2 a second; the BIOS starts it
// again at midnight), read through FS.
#pragma once

#include <stdint.h>

namespace dos16 {

inline constexpr uint16_t kBiosDataSegment = 0x40;
inline constexpr uint16_t kBiosTickCount = 0x6C;

inline uint32_t BiosTicks() {
  uint32_t ticks;
  asm volatile("movw %1, %%ax\n\tmovw %%ax, %%fs\n\tmovl %%fs:%c2, %0"
               : "=r"(ticks)
               : "i"(kBiosDataSegment), "i"(kBiosTickCount)
               : "eax");
  return ticks;
}

// The low word alone, for a wait that counts its changes.
inline uint16_t BiosTickWord() {
  uint16_t ticks;
  asm volatile("movw %1, %%ax\n\tmovw %%ax, %%fs\n\tmovw %%fs:%c2, %0"
               : "=r"(ticks)
               : "i"(kBiosDataSegment), "i"(kBiosTickCount)
               : "eax");
  return ticks;
}

}  // namespace dos16
