// Small byte helpers for records, register blocks and names: little-endian words, the two separators of a
// network or path name, and upper-casing by the plain ASCII rule (bytes from 80h up are left alone).
#pragma once

#include <stdint.h>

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
