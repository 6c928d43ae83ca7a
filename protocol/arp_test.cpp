#include "protocol/arp.h"

#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "protocol/route.h"

namespace protocol {
namespace {

constexpr MacAddress kOurMac = {{0x02, 0x00, 0x5E, 0x10, 0x20, 0x30}};
constexpr MacAddress kRouterMac = {{0x52, 0x55, 0x0A, 0x00, 0x02, 0x02}};
constexpr MacAddress kOtherMac = {{0x52, 0x55, 0x0A, 0x00, 0x02, 0x09}};
constexpr Ipv4Address kOurIp = MakeIpv4(10, 0, 2, 15);
constexpr Ipv4Address kRouterIp = MakeIpv4(10, 0, 2, 2);
constexpr Ipv4Address kOtherIp = MakeIpv4(10, 0, 2, 9);
constexpr ArpStation kSelf = {kOurMac, kOurIp};

std::vector<uint8_t> Frame(size_t size) {
  // Filled with a mark, so a builder that leaves bytes unwritten is seen.
  return std::vector<uint8_t>(size, 0xEE);
}

TEST(ArpFrames, RequestIsTheRfc826LayoutBroadcastAndPadded) {
  std::vector<uint8_t> out = Frame(kArpFrameSize);
  EXPECT_EQ(BuildArpRequest(kSelf, kRouterIp, out.data(), kArpFrameSize - 1), 0u);
  ASSERT_EQ(BuildArpRequest(kSelf, kRouterIp, out.data(), out.size()), kArpFrameSize);
  // The list stops after 14 + 28 = 42 bytes and C++ zero-fills the rest of the array, so the
  // comparison covers the padding as well as the fields.
  const uint8_t expected[kArpFrameSize] = {
      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x00, 0x5E, 0x10, 0x20, 0x30, 0x08, 0x06,  // Ethernet
      0x00, 0x01, 0x08, 0x00, 6,    4,    0x00, 0x01,            // Ethernet, IPv4, request
      0x02, 0x00, 0x5E, 0x10, 0x20, 0x30, 10,   0,    2,    15,  // sender
      0,    0,    0,    0,    0,    0,    10,   0,    2,    2,   // target
  };                                                             // and 18 bytes of zero padding
  EXPECT_EQ(memcmp(out.data(), expected, sizeof expected), 0);
}

TEST(ArpFrames, GratuitousNamesOurAddressAsSenderAndTarget) {
  std::vector<uint8_t> out = Frame(kArpFrameSize);
  ASSERT_EQ(BuildGratuitousArp(kSelf, out.data(), out.size()), kArpFrameSize);
  EthernetFrame frame;
  ASSERT_EQ(ParseEthernetFrame(out.data(), out.size(), &frame), EthernetVerdict::kAccept);
  EXPECT_TRUE(SameMac(frame.destination, kBroadcastMac));
  EXPECT_EQ(frame.type, kEtherTypeArp);
  ArpPacket packet;
  ASSERT_EQ(ParseArpPacket(frame.payload, frame.payload_size, &packet), ArpVerdict::kAccept);
  // An announcement goes out as a request, not a reply; what marks it is that the sender and
  // target addresses are equal.
  EXPECT_EQ(packet.operation, kArpRequest);
  EXPECT_EQ(packet.sender_ip, kOurIp);
  EXPECT_EQ(packet.target_ip, kOurIp);
  EXPECT_TRUE(SameMac(packet.sender_mac, kOurMac));
}

TEST(ArpFrames, ReplyGoesBackToTheRequesterWithOurAddresses) {
  // The requester leaves the target hardware address zero, since that is what it asks for. The
  // reply has to swap the roles: the sender here becomes the target there.
  const ArpPacket request = {kArpRequest, kRouterMac, kRouterIp, kZeroMac, kOurIp};
  // Larger than a frame on purpose: the builder must return the frame's size and not the capacity,
  // and the byte after the frame can be checked for its mark.
  std::vector<uint8_t> out = Frame(100);
  ASSERT_EQ(BuildArpReply(request, kSelf, out.data(), out.size()), kArpFrameSize);
  EthernetFrame frame;
  ASSERT_EQ(ParseEthernetFrame(out.data(), kArpFrameSize, &frame), EthernetVerdict::kAccept);
  EXPECT_TRUE(SameMac(frame.destination, kRouterMac));
  EXPECT_TRUE(SameMac(frame.source, kOurMac));
  ArpPacket reply;
  ASSERT_EQ(ParseArpPacket(frame.payload, frame.payload_size, &reply), ArpVerdict::kAccept);
  EXPECT_EQ(reply.operation, kArpReply);
  EXPECT_TRUE(SameMac(reply.sender_mac, kOurMac));
  EXPECT_EQ(reply.sender_ip, kOurIp);
  EXPECT_TRUE(SameMac(reply.target_mac, kRouterMac));
  EXPECT_EQ(reply.target_ip, kRouterIp);
  EXPECT_EQ(out[kArpFrameSize], 0xEE);  // nothing past the frame
}

TEST(ArpPacketParse, EveryFixedFieldIsChecked) {
  const ArpPacket good = {kArpReply, kRouterMac, kRouterIp, kOurMac, kOurIp};
  uint8_t wire[kArpPacketSize];
  EncodeArpPacket(good, wire);
  struct Case {
    const char* what;
    size_t offset;  // the byte changed, or kArpPacketSize to cut the packet short by one
    uint8_t value;
    ArpVerdict verdict;
  };
  const Case cases[] = {
      {"one byte short", kArpPacketSize, 0, ArpVerdict::kTruncated},
      {"hardware type 6 (IEEE 802)", 1, 6, ArpVerdict::kBadHardware},
      {"hardware type 257", 0, 1, ArpVerdict::kBadHardware},
      {"protocol 0801h", 3, 0x01, ArpVerdict::kBadProtocol},
      {"protocol 86DDh", 2, 0x86, ArpVerdict::kBadProtocol},
      {"hardware length 8", 4, 8, ArpVerdict::kBadLengths},
      {"protocol length 16", 5, 16, ArpVerdict::kBadLengths},
      {"operation 0", 7, 0, ArpVerdict::kBadOperation},
      {"operation 3 (RARP)", 7, 3, ArpVerdict::kBadOperation},
      {"operation 258", 6, 1, ArpVerdict::kBadOperation},
      {"multicast sender", 8, 0x01, ArpVerdict::kBadSender},
      {"broadcast sender", kArpPacketSize + 1, 0xFF, ArpVerdict::kBadSender},
      {"all-zero sender", kArpPacketSize + 1, 0x00, ArpVerdict::kBadSender},
      {"a request", 7, 1, ArpVerdict::kAccept},
  };
  for (const Case& c : cases) {
    uint8_t bytes[kArpPacketSize];
    memcpy(bytes, wire, sizeof bytes);
    size_t size = sizeof bytes;
    if (c.offset == kArpPacketSize)
      --size;
    else if (c.offset == kArpPacketSize + 1)  // the whole sender hardware address
      memset(bytes + 8, c.value, kMacAddressSize);
    else
      bytes[c.offset] = c.value;
    ArpPacket parsed;
    EXPECT_EQ(ParseArpPacket(bytes, size, &parsed), c.verdict) << c.what;
  }

  // A good one comes back as it was sent, and the frame's padding after it is ignored.
  uint8_t padded[46] = {};
  memcpy(padded, wire, sizeof wire);
  padded[kArpPacketSize] = 0x55;
  ArpPacket parsed;
  ASSERT_EQ(ParseArpPacket(padded, sizeof padded, &parsed), ArpVerdict::kAccept);
  EXPECT_EQ(parsed.operation, good.operation);
  EXPECT_TRUE(SameMac(parsed.sender_mac, good.sender_mac));
  EXPECT_EQ(parsed.sender_ip, good.sender_ip);
  EXPECT_TRUE(SameMac(parsed.target_mac, good.target_mac));
  EXPECT_EQ(parsed.target_ip, good.target_ip);
}

TEST(ArpReceive, LearnsAndAnswersAsTheMergeRuleSays) {
  constexpr uint32_t kAge = 1000;
  struct Case {
    const char* what;
    ArpStation self;
    bool router_known;  // the router's address is in the table (with kOtherMac) before the packet
    ArpPacket packet;
    bool reply_due;
    bool router_mac_after;  // the table then gives kRouterMac for the router
  };
  const ArpStation unconfigured = {kOurMac, 0};
  const Case cases[] = {
      {"a request for us from a new neighbour",
       kSelf,
       false,
       {kArpRequest, kRouterMac, kRouterIp, kZeroMac, kOurIp},
       true,
       true},
      {"a reply to us", kSelf, false, {kArpReply, kRouterMac, kRouterIp, kOurMac, kOurIp}, false, true},
      {"a request for another station",
       kSelf,
       false,
       {kArpRequest, kRouterMac, kRouterIp, kZeroMac, kOtherIp},
       false,
       false},
      {"a known neighbour's new address, in a request for another",
       kSelf,
       true,
       {kArpRequest, kRouterMac, kRouterIp, kZeroMac, kOtherIp},
       false,
       true},
      {"a known neighbour's gratuitous announcement",
       kSelf,
       true,
       {kArpRequest, kRouterMac, kRouterIp, kZeroMac, kRouterIp},
       false,
       true},
      {"a request while we have no address",
       unconfigured,
       false,
       {kArpRequest, kRouterMac, kRouterIp, kZeroMac, 0},
       false,
       false},
      {"our own announcement, come back",
       kSelf,
       false,
       {kArpRequest, kOurMac, kOurIp, kZeroMac, kOurIp},
       false,
       false},
  };
  for (const Case& c : cases) {
    ArpCache cache{};
    if (c.router_known) cache.Learn(kRouterIp, kOtherMac, 0, ArpAdmit::kEvict);
    EXPECT_EQ(ReceiveArp(c.packet, c.self, 10, &cache), c.reply_due) << c.what;
    MacAddress mac;
    const bool found = cache.Lookup(kRouterIp, 10, kAge, &mac);
    if (c.router_mac_after) {
      EXPECT_TRUE(found && SameMac(mac, kRouterMac)) << c.what;
    } else {
      EXPECT_TRUE(!found || SameMac(mac, kOtherMac)) << c.what;
    }
  }
}

TEST(ArpReceive, NeverLearnsProbesOurAddressOrNonUnicast) {
  ArpCache cache{};
  // A probe (sender 0) for our address still gets its answer: we defend it.
  EXPECT_TRUE(ReceiveArp({kArpRequest, kOtherMac, 0, kZeroMac, kOurIp}, kSelf, 0, &cache));
  // Another station claiming our address.
  EXPECT_TRUE(ReceiveArp({kArpRequest, kOtherMac, kOurIp, kZeroMac, kOurIp}, kSelf, 0, &cache));
  EXPECT_FALSE(ReceiveArp({kArpReply, kOtherMac, kIpv4Broadcast, kOurMac, kOurIp}, kSelf, 0, &cache));
  EXPECT_FALSE(ReceiveArp({kArpReply, kOtherMac, MakeIpv4(224, 0, 0, 1), kOurMac, kOurIp}, kSelf, 0, &cache));
  cache.Learn(kOtherIp, kBroadcastMac, 0, ArpAdmit::kEvict);
  cache.Learn(kOtherIp, kZeroMac, 0, ArpAdmit::kEvict);
  for (const ArpCache::Entry& entry : cache.entries) EXPECT_EQ(entry.ip, 0u);
}

TEST(ArpCache, EntriesAgeFromWhenTheyWereLearnedAcrossTheCounterWrap) {
  ArpCache cache{};
  MacAddress mac;
  EXPECT_FALSE(cache.Lookup(0, 0, 100, &mac));  // a free entry is not the address 0's
  const uint32_t learned = 0xFFFFFFF0u;
  cache.Learn(kRouterIp, kRouterMac, learned, ArpAdmit::kEvict);
  EXPECT_TRUE(cache.Lookup(kRouterIp, learned + 100, 100, &mac));  // wraps to 0x54
  EXPECT_TRUE(SameMac(mac, kRouterMac));
  EXPECT_FALSE(cache.Lookup(kRouterIp, learned + 101, 100, &mac));
  // Stale, but still updated in place by a packet that names it, even one not for us.
  cache.Learn(kRouterIp, kOtherMac, learned + 500, ArpAdmit::kUpdate);
  EXPECT_TRUE(cache.Lookup(kRouterIp, learned + 550, 100, &mac));
  EXPECT_TRUE(SameMac(mac, kOtherMac));
  cache.Forget(kRouterIp);
  EXPECT_FALSE(cache.Lookup(kRouterIp, learned + 550, 100, &mac));
}

TEST(ArpCache, AFullTableGivesUpTheEntryLearnedLongestAgo) {
  ArpCache cache{};
  const uint32_t now = 5;
  // Learned at 3, 1 (before the wrap: longest ago), 4, 2.
  const uint32_t when[ArpCache::kEntries] = {3, 0xFFFFFFFFu, 4, 2};
  for (size_t i = 0; i < ArpCache::kEntries; ++i)
    cache.Learn(MakeIpv4(10, 0, 2, static_cast<uint8_t>(20 + i)), kOtherMac, when[i], ArpAdmit::kFreeSlot);
  MacAddress mac;
  // Not added without room being asked for.
  for (ArpAdmit admit : {ArpAdmit::kUpdate, ArpAdmit::kFreeSlot}) {
    cache.Learn(kRouterIp, kRouterMac, now, admit);
    EXPECT_FALSE(cache.Lookup(kRouterIp, now, 100, &mac));
  }
  cache.Learn(kRouterIp, kRouterMac, now, ArpAdmit::kEvict);
  EXPECT_TRUE(cache.Lookup(kRouterIp, now, 100, &mac));
  EXPECT_FALSE(cache.Lookup(MakeIpv4(10, 0, 2, 21), now, 100, &mac));
  for (uint8_t last : {20, 22, 23})
    EXPECT_TRUE(cache.Lookup(MakeIpv4(10, 0, 2, last), now, 100, &mac)) << +last;
  // Then the next oldest (learned at 2).
  cache.Learn(kOtherIp, kOtherMac, now, ArpAdmit::kEvict);
  EXPECT_FALSE(cache.Lookup(MakeIpv4(10, 0, 2, 23), now, 100, &mac));
  EXPECT_TRUE(cache.Lookup(kOtherIp, now, 100, &mac));
}

// Five neighbours, each sending requests for our address (or unasked replies to it) 40 times a second,
// while a request of ours uses the router it has just asked for: the router's entry stays for every
// retry, and our answers to the neighbours go out all the same.
TEST(ArpReceive, AStormOfStrangersDoesNotPushOutTheNextHop) {
  constexpr uint32_t kAge = 10920;
  ArpCache cache{};
  cache.wanted = kRouterIp;
  ASSERT_FALSE(ReceiveArp({kArpReply, kRouterMac, kRouterIp, kOurMac, kOurIp}, kSelf, 0, &cache));
  MacAddress mac;
  ASSERT_TRUE(cache.Lookup(kRouterIp, 0, kAge, &mac));
  // A tick is about 55 ms: 40 frames a second is two or three a tick; three seconds of them.
  size_t answered = 0;
  for (uint32_t frame = 0; frame < 120; ++frame) {
    const uint32_t now = frame * 10 / 22;
    const uint8_t neighbour = static_cast<uint8_t>(frame % 5);
    const MacAddress neighbour_mac = {{0x02, 0x00, 0x00, 0x00, 0x01, neighbour}};
    const Ipv4Address neighbour_ip = MakeIpv4(10, 0, 2, static_cast<uint8_t>(100 + neighbour));
    const uint16_t operation = frame % 2 == 0 ? kArpRequest : kArpReply;
    answered += ReceiveArp({operation, neighbour_mac, neighbour_ip, kZeroMac, kOurIp}, kSelf, now, &cache);
    ASSERT_TRUE(cache.Lookup(kRouterIp, now, kAge, &mac)) << "frame " << frame;
    EXPECT_TRUE(SameMac(mac, kRouterMac));
  }
  EXPECT_EQ(answered, 60u);

  // The router's answer still takes its place in a table the strangers have filled.
  cache.Forget(kRouterIp);
  for (uint8_t n = 0; n < 5; ++n)
    ReceiveArp({kArpRequest, kOtherMac, MakeIpv4(10, 0, 2, static_cast<uint8_t>(100 + n)), kZeroMac, kOurIp},
               kSelf, 100, &cache);
  ASSERT_FALSE(cache.Lookup(kRouterIp, 100, kAge, &mac));
  ReceiveArp({kArpReply, kRouterMac, kRouterIp, kOurMac, kOurIp}, kSelf, 101, &cache);
  EXPECT_TRUE(cache.Lookup(kRouterIp, 101, kAge, &mac));
}

}  // namespace
}  // namespace protocol
