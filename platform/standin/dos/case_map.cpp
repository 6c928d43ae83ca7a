#include "standin/case_map.h"

namespace standin {

// Code page 437: the accented small letters that have a capital in the page.
uint8_t CaseMap437(uint8_t c) {
  switch (c) {
    case 0x81:
      return 0x9A;
    case 0x82:
      return 0x90;
    case 0x84:
      return 0x8E;
    case 0x86:
      return 0x8F;
    case 0x87:
      return 0x80;
    case 0x91:
      return 0x92;
    case 0x94:
      return 0x99;
    case 0xA4:
      return 0xA5;
    default:
      return c;
  }
}

}  // namespace standin
