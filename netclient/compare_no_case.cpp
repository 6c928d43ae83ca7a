#include "netclient/compare_no_case.h"

#include "machine/bytes.h"

int16_t CompareNoCase(machine::FarPtr a, machine::FarPtr b) {
  for (uint16_t i = 0;; ++i) {
    const uint8_t x = machine::PeekByte(a + i);
    const uint8_t y = machine::PeekByte(b + i);
    if (x == y) {
      if (x == 0) return 0;
      continue;
    }
    const uint8_t fx = LowerAscii(x);
    const uint8_t fy = LowerAscii(y);
    if (fx == fy) continue;
    return fx < fy ? -1 : 1;
  }
}
