// Writes the serial-link frame's numbers, "name equ value" a line, from the header that declares them, for
// the DOSBox tests' scripted gateway.
#include <stdio.h>

#include "protocol/serial_frame.h"

int main() {
  using namespace protocol::serial_link;
#define EQU(name) printf("%s equ %u\n", #name, static_cast<unsigned>(name))
  EQU(kFrameStart);
  EQU(kKindRequest);
  EQU(kKindReply);
  EQU(kCrcInitial);
  EQU(kCrcPolynomial);
#undef EQU
  return 0;
}
