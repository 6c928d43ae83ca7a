/*
 * Resolves each byte separately, so a string shorter than `max_bytes` may end at its block's last
 * byte without being refused.
 */
#include "standin/far_string.h"

namespace standin {

std::optional<std::string> ReadFarString(machine::FarPtr p, uint16_t max_bytes, uint8_t terminator) {
  std::string s;
  for (uint16_t i = 0; i < max_bytes; ++i) {
    const uint8_t* c = machine::ResolveRead(p + i, 1);
    if (c == nullptr) return std::nullopt;
    if (*c == terminator) return s;
    s.push_back(static_cast<char>(*c));
  }
  return std::nullopt;
}

}  // namespace standin
