// The characters no name may hold, which both the classifier's character check and the component walk
// refuse (each adds the control bytes, the walk also the characters that end a name part).
#pragma once

#include <stdint.h>

constexpr bool IsReservedChar(uint8_t c) {
  switch (c) {
    case '"':
    case '[':
    case ']':
    case '|':
    case '<':
    case '>':
    case '+':
    case '=':
    case ';':
    case ',':
      return true;
    default:
      return false;
  }
}
