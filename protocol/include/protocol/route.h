// A station's IPv4 configuration (static, or from DHCP) and where a packet for a destination goes on the
// link: straight to an on-link destination, to the router for any other, to everyone for a broadcast.
#pragma once

#include <stdint.h>

#include "protocol/ipv4.h"

namespace protocol {

inline constexpr Ipv4Address kIpv4Broadcast = 0xFFFFFFFF;

struct Ipv4Config {
  Ipv4Address address;
  Ipv4Address mask;
  Ipv4Address router;  // 0: none
  Ipv4Address dns;     // 0: none
};

// Ones then zeros, as a subnet mask must be (0 and 255.255.255.255 included).
bool IsContiguousMask(Ipv4Address mask);
// An address a station may have or talk to one-to-one: not in 0.0.0.0/8 or 127.0.0.0/8, not multicast
// (224.0.0.0/4), not class E (240.0.0.0/4) nor the limited broadcast.
bool IsUnicastAddress(Ipv4Address address);

// What makes a configuration unusable, the first field found at fault.
enum class Ipv4ConfigFault : uint8_t {
  kNone,
  kAddress,  // not unicast, or its subnet's network or broadcast address
  kMask,     // 0 (no subnet), or not ones then zeros
  kRouter,   // given but not a unicast address of our subnet other than ours (never, then, with a 32-bit
             // mask)
};
// The subnet's network or broadcast address, which no station has (a 31- or 32-bit mask has neither, RFC
// 3021).
constexpr bool IsSubnetEdge(Ipv4Address address, Ipv4Address mask) {
  const Ipv4Address host = address & ~mask;
  return mask < 0xFFFFFFFEu && (host == 0 || host == ~mask);
}
// The check a configuration passes before it is used, from DHCP or the command line; the DNS server may be
// anywhere. Inline, so that on DOS it lies with its callers, the loader's DHCP and options, and not in the
// resident part.
inline Ipv4ConfigFault CheckIpv4Config(const Ipv4Config& config) {
  if (config.mask == 0 || !IsContiguousMask(config.mask)) return Ipv4ConfigFault::kMask;
  if (!IsUnicastAddress(config.address) || IsSubnetEdge(config.address, config.mask))
    return Ipv4ConfigFault::kAddress;
  if (config.router != 0 && (!IsUnicastAddress(config.router) || config.router == config.address ||
                             (config.router & config.mask) != (config.address & config.mask) ||
                             IsSubnetEdge(config.router, config.mask)))
    return Ipv4ConfigFault::kRouter;
  return Ipv4ConfigFault::kNone;
}

enum class HopKind : uint8_t {
  kDirect,     // on our subnet: the destination's own hardware address
  kRouter,     // off our subnet: the router's
  kBroadcast,  // the limited broadcast or our subnet's: the broadcast hardware address, no ARP
  kNoRoute,    // off our subnet with no router on it, or a destination no one can have
};
struct NextHop {
  HopKind kind;
  Ipv4Address address;  // the address to resolve (kDirect, kRouter)
};
// A router that is not on our subnet counts as none. Masks of 31 and 32 bits have no subnet broadcast.
NextHop ChooseNextHop(const Ipv4Config& config, Ipv4Address destination);

}  // namespace protocol
