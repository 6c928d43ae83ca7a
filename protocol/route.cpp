/*
 * Decides the next hop of a packet in a fixed order: broadcast, addresses no single host can have,
 * the own network, and last the router.
 */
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

NextHop ChooseNextHop(const Ipv4Config& config, Ipv4Address destination) {
  if (destination == kIpv4Broadcast) return {HopKind::kBroadcast, destination};
  const Ipv4Address network = config.address & config.mask;
  const bool on_link = (destination & config.mask) == network;
  // Masks of 31 and 32 bits have no broadcast address, so there the highest address goes on to the
  // checks below.
  if (on_link && config.mask < 0xFFFFFFFEu && destination == (network | ~config.mask))
    return {HopKind::kBroadcast, destination};
  if (!IsUnicastAddress(destination)) return {HopKind::kNoRoute, destination};
  if (on_link) return {HopKind::kDirect, destination};
  // A router is of use when it can be reached directly, so it must be another host on the own
  // network.
  if (config.router != 0 && IsUnicastAddress(config.router) && (config.router & config.mask) == network &&
      config.router != config.address)
    return {HopKind::kRouter, config.router};
  return {HopKind::kNoRoute, destination};
}

}  // namespace protocol
