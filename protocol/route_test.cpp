#include "protocol/route.h"

#include <gtest/gtest.h>

namespace protocol {
namespace {

TEST(Route, ContiguousMasks) {
  for (int bits = 0; bits <= 32; ++bits) {
    // Shifting a 32-bit value by 32 is undefined, so the empty mask is made separately. For 24
    // bits the shift is 8 and gives FFFFFF00h.
    const Ipv4Address mask = bits == 0 ? 0 : 0xFFFFFFFFu << (32 - bits);
    EXPECT_TRUE(IsContiguousMask(mask)) << bits;
  }
  // Each of these has a zero bit somewhere above a one.
  for (Ipv4Address mask : {0xFF00FF00u, 0x00FFFFFFu, 0xFFFFFF01u, 0x80000001u, 0x7FFFFFFFu})
    EXPECT_FALSE(IsContiguousMask(mask)) << std::hex << mask;
}

TEST(Route, UnicastAddresses) {
  EXPECT_TRUE(IsUnicastAddress(MakeIpv4(10, 0, 2, 2)));
  EXPECT_TRUE(IsUnicastAddress(MakeIpv4(1, 0, 0, 0)));
  EXPECT_TRUE(IsUnicastAddress(MakeIpv4(223, 255, 255, 255)));
  // The first byte decides: 0, 127 and everything from 224 up are refused, whatever follows.
  for (Ipv4Address a :
       {MakeIpv4(0, 0, 0, 0), MakeIpv4(0, 1, 2, 3), MakeIpv4(127, 0, 0, 1), MakeIpv4(224, 0, 0, 1),
        MakeIpv4(239, 1, 1, 1), MakeIpv4(240, 0, 0, 1), kIpv4Broadcast})
    EXPECT_FALSE(IsUnicastAddress(a)) << std::hex << a;
}

TEST(Route, NextHopForEachKindOfDestination) {
  const Ipv4Config slirp = {MakeIpv4(10, 0, 2, 15), MakeIpv4(255, 255, 255, 0), MakeIpv4(10, 0, 2, 2),
                            MakeIpv4(10, 0, 2, 3)};
  Ipv4Config no_router = slirp;
  // A router of 0 stands for none: other networks are out of reach, the own one is not.
  no_router.router = 0;
  Ipv4Config router_elsewhere = slirp;
  router_elsewhere.router = MakeIpv4(10, 0, 3, 1);
  const Ipv4Config point_to_point = {MakeIpv4(10, 0, 0, 0), MakeIpv4(255, 255, 255, 254),
                                     MakeIpv4(10, 0, 0, 1), 0};
  // With a 32-bit mask the network is the host itself, so even the router given here is off the
  // link and goes unused.
  const Ipv4Config host_route = {MakeIpv4(10, 0, 0, 5), 0xFFFFFFFFu, MakeIpv4(10, 0, 0, 1), 0};
  // With mask 0 the network is 0 and every address matches it, so a unicast destination is sent to
  // directly and needs no router.
  const Ipv4Config whole_world = {MakeIpv4(10, 0, 0, 5), 0, 0, 0};
  struct Case {
    const Ipv4Config* config;
    Ipv4Address destination;
    HopKind kind;
    Ipv4Address hop;
  };
  const Case cases[] = {
      {&slirp, MakeIpv4(10, 0, 2, 2), HopKind::kDirect, MakeIpv4(10, 0, 2, 2)},
      {&slirp, MakeIpv4(10, 0, 2, 3), HopKind::kDirect, MakeIpv4(10, 0, 2, 3)},
      {&slirp, MakeIpv4(192, 0, 2, 1), HopKind::kRouter, MakeIpv4(10, 0, 2, 2)},
      {&slirp, kIpv4Broadcast, HopKind::kBroadcast, kIpv4Broadcast},
      {&slirp, MakeIpv4(10, 0, 2, 255), HopKind::kBroadcast, MakeIpv4(10, 0, 2, 255)},
      {&slirp, MakeIpv4(224, 0, 1, 1), HopKind::kNoRoute, 0},
      {&slirp, 0, HopKind::kNoRoute, 0},
      {&no_router, MakeIpv4(192, 0, 2, 1), HopKind::kNoRoute, 0},
      {&no_router, MakeIpv4(10, 0, 2, 9), HopKind::kDirect, MakeIpv4(10, 0, 2, 9)},
      {&router_elsewhere, MakeIpv4(192, 0, 2, 1), HopKind::kNoRoute, 0},
      // A /31 has no broadcast address: both addresses are stations (RFC 3021).
      {&point_to_point, MakeIpv4(10, 0, 0, 1), HopKind::kDirect, MakeIpv4(10, 0, 0, 1)},
      {&host_route, MakeIpv4(10, 0, 0, 6), HopKind::kNoRoute, 0},
      {&whole_world, MakeIpv4(192, 0, 2, 1), HopKind::kDirect, MakeIpv4(192, 0, 2, 1)},
  };
  for (const Case& c : cases) {
    const NextHop hop = ChooseNextHop(*c.config, c.destination);
    EXPECT_EQ(hop.kind, c.kind) << std::hex << c.destination;
    // For the other kinds the hop address is not compared, so the 0 in the kNoRoute rows is no
    // expectation.
    if (c.kind == HopKind::kDirect || c.kind == HopKind::kRouter) {
      EXPECT_EQ(hop.address, c.hop) << std::hex << c.destination;
    }
  }
}

TEST(Route, ConfigurationsThatCannotWorkNameTheFieldAtFault) {
  constexpr Ipv4Address k24 = 0xFFFFFF00u;
  struct Case {
    const char* what;
    Ipv4Config config;
    Ipv4ConfigFault fault;
  };
  const Case cases[] = {
      {"a usual one", {MakeIpv4(10, 0, 2, 15), k24, MakeIpv4(10, 0, 2, 2), 0}, Ipv4ConfigFault::kNone},
      {"no router", {MakeIpv4(10, 0, 2, 15), k24, 0, 0}, Ipv4ConfigFault::kNone},
      {"a DNS server anywhere",
       {MakeIpv4(10, 0, 2, 15), k24, 0, MakeIpv4(192, 0, 2, 53)},
       Ipv4ConfigFault::kNone},
      {"/31, router the other end",
       {MakeIpv4(10, 0, 0, 0), 0xFFFFFFFEu, MakeIpv4(10, 0, 0, 1), 0},
       Ipv4ConfigFault::kNone},
      {"/32 alone", {MakeIpv4(10, 0, 0, 5), 0xFFFFFFFFu, 0, 0}, Ipv4ConfigFault::kNone},
      {"mask 0", {MakeIpv4(10, 0, 2, 15), 0, 0, 0}, Ipv4ConfigFault::kMask},
      {"mask with a hole", {MakeIpv4(10, 0, 2, 15), 0xFF00FF00u, 0, 0}, Ipv4ConfigFault::kMask},
      {"the network address", {MakeIpv4(10, 0, 2, 0), k24, 0, 0}, Ipv4ConfigFault::kAddress},
      {"the broadcast address", {MakeIpv4(10, 0, 2, 255), k24, 0, 0}, Ipv4ConfigFault::kAddress},
      {"a loopback address", {MakeIpv4(127, 0, 0, 5), k24, 0, 0}, Ipv4ConfigFault::kAddress},
      {"router off the subnet",
       {MakeIpv4(10, 0, 2, 15), k24, MakeIpv4(10, 0, 3, 1), 0},
       Ipv4ConfigFault::kRouter},
      {"router the network address",
       {MakeIpv4(10, 0, 2, 15), k24, MakeIpv4(10, 0, 2, 0), 0},
       Ipv4ConfigFault::kRouter},
      {"router the broadcast address",
       {MakeIpv4(10, 0, 2, 15), k24, MakeIpv4(10, 0, 2, 255), 0},
       Ipv4ConfigFault::kRouter},
      {"router our own address",
       {MakeIpv4(10, 0, 2, 15), k24, MakeIpv4(10, 0, 2, 15), 0},
       Ipv4ConfigFault::kRouter},
      {"/31, router outside",
       {MakeIpv4(10, 0, 0, 0), 0xFFFFFFFEu, MakeIpv4(10, 0, 0, 2), 0},
       Ipv4ConfigFault::kRouter},
      {"/32 with a router",
       {MakeIpv4(10, 0, 0, 5), 0xFFFFFFFFu, MakeIpv4(10, 0, 0, 1), 0},
       Ipv4ConfigFault::kRouter},
  };
  for (const Case& c : cases) EXPECT_EQ(CheckIpv4Config(c.config), c.fault) << c.what;
}

}  // namespace
}  // namespace protocol
