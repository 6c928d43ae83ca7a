// Any configuration and destinations for the next-hop choice, checked against what each kind of hop
// means: a broadcast only for the limited broadcast or our subnet's (none with a 31- or 32-bit mask); a
// direct hop only to a unicast destination on our subnet, itself; a router only for a unicast
// destination off it, and only a router of our subnet other than ourselves. A configuration that passes
// CheckIpv4Config and has a router reaches every unicast destination.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <initializer_list>

#include "protocol/big_endian.h"
#include "protocol/route.h"

using namespace protocol;

namespace {

bool OnLink(const Ipv4Config& config, Ipv4Address a) {
  return ((a ^ config.address) & config.mask) == 0;
}

void Check(const Ipv4Config& config, Ipv4Address destination) {
  const NextHop hop = ChooseNextHop(config, destination);
  const bool subnet_broadcast =
      OnLink(config, destination) && config.mask < 0xFFFFFFFEu && (destination | config.mask) == 0xFFFFFFFFu;
  const bool broadcast = destination == kIpv4Broadcast || subnet_broadcast;
  const bool router_usable =
      IsUnicastAddress(config.router) && OnLink(config, config.router) && config.router != config.address;
  switch (hop.kind) {
    case HopKind::kBroadcast:
      if (!broadcast) abort();
      break;
    case HopKind::kDirect:
      if (broadcast || !IsUnicastAddress(destination) || !OnLink(config, destination) ||
          hop.address != destination)
        abort();
      break;
    case HopKind::kRouter:
      if (broadcast || !IsUnicastAddress(destination) || OnLink(config, destination) || !router_usable ||
          hop.address != config.router)
        abort();
      break;
    case HopKind::kNoRoute:
      if (broadcast || (IsUnicastAddress(destination) && (OnLink(config, destination) || router_usable)))
        abort();
      break;
    default:
      abort();
  }
  if (CheckIpv4Config(config) == Ipv4ConfigFault::kNone && config.router != 0 &&
      IsUnicastAddress(destination) && hop.kind == HopKind::kNoRoute)
    abort();
}

}  // namespace

// Input: address, mask, router, DNS server (4 bytes each, big-endian), then destinations of 4 bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 16) return 0;
  const Ipv4Config config = {GetBe32(data), GetBe32(data + 4), GetBe32(data + 8), GetBe32(data + 12)};
  // Also the addresses that sit on the edges: the router, ourselves, the subnet's first and last.
  for (Ipv4Address a : {config.router, config.address, config.address & config.mask,
                        config.address | ~config.mask, config.dns})
    Check(config, a);
  for (size_t at = 16; at + 4 <= size; at += 4) Check(config, GetBe32(data + at));
  return 0;
}
