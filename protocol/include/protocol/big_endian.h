// Network byte order: the wire formats' multi-byte fields, most significant byte first.
#pragma once

#include <stdint.h>

namespace protocol {

// Reads single bytes, so `p` needs no alignment and the host's byte order does not matter; the
// caller vouches for the bytes' presence.
inline uint16_t GetBe16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

inline uint32_t GetBe32(const uint8_t* p) {
  return static_cast<uint32_t>(GetBe16(p)) << 16 | GetBe16(p + 2);
}

inline uint64_t GetBe64(const uint8_t* p) {
  // Widened before the shift, since shifting a 32-bit value by 32 is undefined.
  return static_cast<uint64_t>(GetBe32(p)) << 32 | GetBe32(p + 4);
}

inline void PutBe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

inline void PutBe32(uint8_t* p, uint32_t v) {
  PutBe16(p, static_cast<uint16_t>(v >> 16));
  // The cast keeps the low half: 0x63825363 is stored as 63 82, then 53 63.
  PutBe16(p + 2, static_cast<uint16_t>(v));
}

inline void PutBe64(uint8_t* p, uint64_t v) {
  PutBe32(p, static_cast<uint32_t>(v >> 32));
  PutBe32(p + 4, static_cast<uint32_t>(v));
}

}  // namespace protocol
