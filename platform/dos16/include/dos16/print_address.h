// An IPv4 address on standard output in dotted decimal, for the DOS programs' messages.
#pragma once

#include <stdint.h>

namespace dos16 {

// `address`: most significant byte first (a.b.c.d is a << 24 | b << 16 | c << 8 | d).
void PrintIpv4(uint32_t address);

}  // namespace dos16
