// The loader's side of the packet-driver link: the driver found and its handles taken, the address from
// DHCP or the command line, the announcement; and the handles given back at unload. None of it stays
// resident.
#pragma once

#include <stdint.h>

#include "options.h"

namespace qredir {

// The link made ready from `options`, into packet_settings and ip_settings: 0, or the errorlevel with its
// message printed and every handle given back. A static address, mask and router get DHCP's offers' check
// (protocol::CheckIpv4Config) before the driver is looked for.
int SetUpPacketLink(const Options& options);
// After SetUpPacketLink, the load message's start: "QREDIR loaded on the packet driver at INT 60h (class 1),
// IP a.b.c.d (DHCP, lease 86400 s)".
void PrintPacketLink();
// Gives back the handles of the copy loaded at `copy`; false (with a message) when the driver refuses.
bool ReleasePacketLink(uint16_t copy);

}  // namespace qredir
