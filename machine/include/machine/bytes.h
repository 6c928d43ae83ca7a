// Small byte helpers for records, register blocks and names: the halves of a register, little-endian words,
// the two separators of a network or path name, and case folding by the plain ASCII rule (bytes from 80h up
// are left alone).
#pragma once

#include <stdint.h>

// The halves of a 16-bit register: AH and AL of AX, CH and CL of CX, and so on.
constexpr uint8_t HighByte(uint16_t word) {
  return static_cast<uint8_t>(word >> 8);
}

constexpr uint8_t LowByte(uint16_t word) {
  return static_cast<uint8_t>(word);
}

constexpr uint16_t WordOf(uint8_t high, uint8_t low) {
  return static_cast<uint16_t>(high << 8 | low);
}

inline uint16_t GetLe16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

inline uint32_t GetLe32(const uint8_t* p) {
  return GetLe16(p) | static_cast<uint32_t>(GetLe16(p + 2)) << 16;
}

inline void PutLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

inline void PutLe32(uint8_t* p, uint32_t v) {
  PutLe16(p, static_cast<uint16_t>(v));
  PutLe16(p + 2, static_cast<uint16_t>(v >> 16));
}

constexpr bool IsSeparator(uint8_t c) {
  return c == '\\' || c == '/';
}

constexpr uint8_t UpperAscii(uint8_t c) {
  return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - ('a' - 'A')) : c;
}

constexpr char UpperAscii(char c) {
  return static_cast<char>(UpperAscii(static_cast<uint8_t>(c)));
}

constexpr uint8_t LowerAscii(uint8_t c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<uint8_t>(c + ('a' - 'A')) : c;
}

constexpr char LowerAscii(char c) {
  return static_cast<char>(LowerAscii(static_cast<uint8_t>(c)));
}

// Whether a and b agree over their first n characters by the plain ASCII rule. Stops at the first
// mismatch or at a terminator both share, so neither text is read beyond its NUL.
constexpr bool SameIgnoringCase(const char* a, const char* b, uint16_t n) {
  for (uint16_t i = 0; i < n; ++i) {
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
    if (a[i] == 0) return true;
  }
  return true;
}
