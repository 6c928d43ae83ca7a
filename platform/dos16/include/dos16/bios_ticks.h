// The BIOS's count of timer ticks since midnight, at 0040:006Ch (about 18.2 a second; the BIOS starts it
// again at midnight), read through FS.
#pragma once

#include <stdint.h>

namespace dos16 {

inline constexpr uint16_t kBiosDataSegment = 0x40;
inline constexpr uint16_t kBiosTickCount = 0x6C;

// The count's low `Word` bits: the register's width sets the read's.
template <typename Word>
inline Word ReadBiosTicks() {
  Word ticks;
  asm volatile("movw %1, %%ax\n\tmovw %%ax, %%fs\n\tmov %%fs:%c2, %0"
               : "=r"(ticks)
               : "i"(kBiosDataSegment), "i"(kBiosTickCount)
               : "eax");
  return ticks;
}

inline uint32_t BiosTicks() {
  return ReadBiosTicks<uint32_t>();
}

// The low word alone, for a wait that counts its changes.
inline uint16_t BiosTickWord() {
  return ReadBiosTicks<uint16_t>();
}

}  // namespace dos16
