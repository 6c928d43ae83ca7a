// The 16-bit machine as the system's own code sees it: far pointers, INT 21h and far calls.
//
// This header is all the system code knows of the machine. On the Linux stand-in it is implemented by
// platform/standin/machine/; a DOS build implements the same calls with real segment registers. Memory behind
// a far pointer is reached only through these primitives, never by turning a far pointer into a host pointer.
#pragma once

#include <stdint.h>

namespace machine {

// A 16-bit offset and a 16-bit segment; in memory the offset word comes first. Null is both 0.
struct FarPtr {
  uint16_t offset = 0;
  uint16_t segment = 0;

  constexpr bool IsNull() const { return offset == 0 && segment == 0; }
  constexpr FarPtr operator+(uint16_t n) const { return FarPtr{static_cast<uint16_t>(offset + n), segment}; }
  constexpr bool operator==(const FarPtr&) const = default;
};

// Registers as INT 21h takes and returns them.
struct Int21Frame {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0;
  uint16_t es = 0, ds = 0;
  bool carry = false;
};

void Int21(Int21Frame& frame);

// Far call to a code address with AL in, AL out (the shape of DOS's case-map routine).
uint8_t FarCallAl(FarPtr routine, uint8_t al);

enum class Access : uint8_t { kRead, kReadWrite };

// Makes a block of the caller's memory addressable by far pointers, for as long as the Mapping lives.
FarPtr MapBlock(const void* block, uint16_t size, Access access);
void UnmapBlock(FarPtr base);

class Mapping {
 public:
  Mapping(void* block, uint16_t size) : base_(MapBlock(block, size, Access::kReadWrite)) {}
  Mapping(const void* block, uint16_t size) : base_(MapBlock(block, size, Access::kRead)) {}
  ~Mapping() { UnmapBlock(base_); }
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;

  FarPtr At(uint16_t offset = 0) const { return base_ + offset; }

 private:
  FarPtr base_;
};

// Resolves [p, p + length) to host memory; null when the span does not lie inside one mapped block
// (or, for the write form, inside a writable one). length may be 0.
const uint8_t* ResolveRead(FarPtr p, uint16_t length);
uint8_t* ResolveWrite(FarPtr p, uint16_t length);

// Whether [p, p + length) can be reached through the primitives below without a fault: inside one mapped
// block (for kReadWrite a writable one) where blocks are mapped; in real mode, where every address is
// memory, always.
bool Reachable(FarPtr p, uint16_t length, Access access);

// Single bytes and words (little-endian). An access outside mapped memory is a protection fault: the
// process stops, as it would under a protected-mode system.
uint8_t PeekByte(FarPtr p);
void PokeByte(FarPtr p, uint8_t value);
uint16_t PeekWord(FarPtr p);
void PokeWord(FarPtr p, uint16_t value);

}  // namespace machine
