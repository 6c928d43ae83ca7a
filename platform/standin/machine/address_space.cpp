// The stand-in's address space: every mapped block has a segment of its own, like a protected-mode
// selector, and every access through a far pointer is checked against that block's bounds.
#include "standin/address_space.h"

#include <stdio.h>
#include <stdlib.h>

#include "machine/bytes.h"
#include "machine/machine.h"

namespace {

struct Block {
  const uint8_t* base = nullptr;
  uint16_t size = 0;
  uint16_t segment = 0;  // 0: slot free
  bool writable = false;
};

constexpr int kMaxBlocks = 256;
// Data segments start above the code segments' range and are not reused at once, so that a stale far
// pointer to an unmapped block faults instead of reaching its successor.
constexpr uint16_t kFirstDataSegment = 0x1000;

Block blocks[kMaxBlocks];
uint16_t next_segment = kFirstDataSegment;

Block* Find(uint16_t segment) {
  if (segment == 0) return nullptr;
  for (Block& b : blocks)
    if (b.segment == segment) return &b;
  return nullptr;
}

bool InUse(uint16_t segment) {
  return Find(segment) != nullptr;
}

[[noreturn]] void ProtectionFault(machine::FarPtr p, const char* what) {
  fflush(stdout);
  fprintf(stderr, "general protection fault: %s at %04X:%04X\n", what, p.segment, p.offset);
  abort();
}

const Block* Span(machine::FarPtr p, uint16_t length) {
  const Block* b = Find(p.segment);
  if (b == nullptr) return nullptr;
  if (static_cast<uint32_t>(p.offset) + length > b->size) return nullptr;
  return b;
}

}  // namespace

namespace machine {

FarPtr MapBlock(const void* block, uint16_t size, Access access) {
  for (Block& b : blocks) {
    if (b.segment != 0) continue;
    do {
      next_segment = next_segment == 0xFFFF ? kFirstDataSegment : static_cast<uint16_t>(next_segment + 1);
    } while (InUse(next_segment));
    b = Block{static_cast<const uint8_t*>(block), size, next_segment, access == Access::kReadWrite};
    return FarPtr{0, b.segment};
  }
  fprintf(stderr, "stand-in address space: more than %d blocks mapped\n", kMaxBlocks);
  abort();
}

void UnmapBlock(FarPtr base) {
  Block* b = Find(base.segment);
  if (b == nullptr) ProtectionFault(base, "unmap of an unmapped block");
  *b = Block{};
}

const uint8_t* ResolveRead(FarPtr p, uint16_t length) {
  const Block* b = Span(p, length);
  return b == nullptr ? nullptr : b->base + p.offset;
}

uint8_t* ResolveWrite(FarPtr p, uint16_t length) {
  const Block* b = Span(p, length);
  if (b == nullptr || !b->writable) return nullptr;
  // The block was mapped writable from a non-const object.
  return const_cast<uint8_t*>(b->base) + p.offset;
}

bool Reachable(FarPtr p, uint16_t length, Access access) {
  return access == Access::kRead ? ResolveRead(p, length) != nullptr : ResolveWrite(p, length) != nullptr;
}

uint8_t PeekByte(FarPtr p) {
  const uint8_t* q = ResolveRead(p, 1);
  if (q == nullptr) ProtectionFault(p, "read");
  return *q;
}

void PokeByte(FarPtr p, uint8_t value) {
  uint8_t* q = ResolveWrite(p, 1);
  if (q == nullptr) ProtectionFault(p, "write");
  *q = value;
}

uint16_t PeekWord(FarPtr p) {
  const uint8_t* q = ResolveRead(p, 2);
  if (q == nullptr) ProtectionFault(p, "read");
  return GetLe16(q);
}

void PokeWord(FarPtr p, uint16_t value) {
  uint8_t* q = ResolveWrite(p, 2);
  if (q == nullptr) ProtectionFault(p, "write");
  PutLe16(q, value);
}

}  // namespace machine

namespace standin {

int MappedBlockCount() {
  int n = 0;
  for (const Block& b : blocks) n += b.segment != 0;
  return n;
}

}  // namespace standin
