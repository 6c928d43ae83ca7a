#include "protocol/route.h"

namespace protocol {

bool IsContiguousMask(Ipv4Address mask) {
  const uint32_t host_part = ~mask;
  return (host_part & (host_part + 1)) == 0;
}

bool IsUnicastAddress(Ipv4Address address) {
  const uint8_t first = static_cast<uint8_t>(address >> 24);
  return first != 0 && first != 127 && first < 224;
}

namespace {

// The subnet's network or broadcast address, which no station has (a 31- or 32-bit mask has neither).
bool IsSubnetEdge(Ipv4Address address, Ipv4Address mask) {
  const Ipv4Address host = address & ~mask;
  return mask < 0xFFFFFFFEu && (host == 0 || host == ~mask);
}

}  // namespace

Ipv4ConfigFault CheckIpv4Config(const Ipv4Config& config) {
  if (config.mask == 0 || !IsContiguousMask(config.mask)) return Ipv4ConfigFault::kMask;
  if (!IsUnicastAddress(config.address) || IsSubnetEdge(config.address, config.mask))
    return Ipv4ConfigFault::kAddress;
  if (config.router != 0 && (!IsUnicastAddress(config.router) || config.router == config.address ||
                             (config.router & config.mask) != (config.address & config.mask) ||
                             IsSubnetEdge(config.router, config.mask)))
    return Ipv4ConfigFault::kRouter;
  return Ipv4ConfigFault::kNone;
}

NextHop ChooseNextHop(const Ipv4Config& config, Ipv4Address destination) {
  if (destination == kIpv4Broadcast) return {HopKind::kBroadcast, destination};
  const Ipv4Address network = config.address & config.mask;
  const bool on_link = (destination & config.mask) == network;
  if (on_link && config.mask < 0xFFFFFFFEu && destination == (network | ~config.mask))
    return {HopKind::kBroadcast, destination};
  if (!IsUnicastAddress(destination)) return {HopKind::kNoRoute, destination};
  if (on_link) return {HopKind::kDirect, destination};
  if (config.router != 0 && IsUnicastAddress(config.router) && (config.router & config.mask) == network &&
      config.router != config.address)
    return {HopKind::kRouter, config.router};
  return {HopKind::kNoRoute, destination};
}

}  // namespace protocol
