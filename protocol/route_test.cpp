/*
 * Checks the mask and address tests at their limits, then ChooseNextHop over a table of
 * configurations and destinations. The configurations differ from an ordinary 24-bit network in
 * the router or the mask, so each branch of the choice is reached.
 */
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

}  // namespace
}  // namespace protocol
