#include "dos16/print_address.h"

#include <stdio.h>

namespace dos16 {

void PrintIpv4(uint32_t a) {
  printf("%d.%d.%d.%d", static_cast<int>(a >> 24), static_cast<int>(a >> 16 & 0xFF),
         static_cast<int>(a >> 8 & 0xFF), static_cast<int>(a & 0xFF));
}

}  // namespace dos16
