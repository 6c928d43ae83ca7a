// For the classifier's tests and fuzzer: every code the classifier may produce, and nothing else.
#pragma once

#include <stdint.h>

inline bool IsKnownCode(uint16_t code) {
  if (code >= 0x2000 && code <= 0x2007) return true;
  switch (code) {
    case 0x4000:
    case 0x4010:
    case 0x4020:
    case 0x4040:
    case 0x4050:
    case 0x1030:
    case 0x1031:
    case 0x1000:
    case 0x1001:
    case 0x1801:
      return true;
  }
  for (uint16_t ns = 0x0800; ns <= 0x0D00; ns += 0x0100) {
    if (code == (ns | 0x2002) || code == (ns | 0xA002) || code == (ns | 0x1000) || code == (ns | 0x9000))
      return true;
  }
  return false;
}
