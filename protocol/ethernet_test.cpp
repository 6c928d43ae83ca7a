#include "protocol/ethernet.h"

#include <gtest/gtest.h>
#include <string.h>

#include <vector>

namespace protocol {
namespace {

constexpr MacAddress kOurs = {{0x02, 0x00, 0x5E, 0x10, 0x20, 0x30}};
constexpr MacAddress kTheirs = {{0x52, 0x55, 0x0A, 0x00, 0x02, 0x02}};

TEST(EthernetFrame, HeaderIsDestinationSourceAndBigEndianType) {
  uint8_t out[kEthernetHeaderSize];
  // One byte too few must be refused, since the header is written whole or not at all.
  EXPECT_FALSE(PutEthernetHeader(kTheirs, kOurs, kEtherTypeArp, out, sizeof out - 1));
  ASSERT_TRUE(PutEthernetHeader(kTheirs, kOurs, kEtherTypeArp, out, sizeof out));
  const uint8_t expected[] = {0x52, 0x55, 0x0A, 0x00, 0x02, 0x02, 0x02,
                              0x00, 0x5E, 0x10, 0x20, 0x30, 0x08, 0x06};
  EXPECT_EQ(memcmp(out, expected, sizeof expected), 0);

  EthernetFrame frame;
  // A bare header is a valid frame: the payload is empty and its pointer sits just past the 14
  // bytes.
  ASSERT_EQ(ParseEthernetFrame(out, sizeof out, &frame), EthernetVerdict::kAccept);
  EXPECT_TRUE(SameMac(frame.destination, kTheirs));
  EXPECT_TRUE(SameMac(frame.source, kOurs));
  EXPECT_EQ(frame.type, kEtherTypeArp);
  EXPECT_EQ(frame.payload, out + kEthernetHeaderSize);
  EXPECT_EQ(frame.payload_size, 0u);
}

TEST(EthernetFrame, ParseRefusesWhatIsNotAnEthernetIIFrameOfAllowedSize) {
  struct Case {
    size_t size;
    uint16_t type;
    EthernetVerdict verdict;
  };
  const Case cases[] = {
      {13, kEtherTypeIpv4, EthernetVerdict::kTruncated},
      {14, kEtherTypeIpv4, EthernetVerdict::kAccept},
      {kEthernetMaxFrame, kEtherTypeIpv4, EthernetVerdict::kAccept},
      {kEthernetMaxFrame + 1, kEtherTypeIpv4, EthernetVerdict::kOversized},
      {60, 0x05DC, EthernetVerdict::kNotTypeII},  // an 802.3 length of 1500
      {60, 0x0600, EthernetVerdict::kAccept},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes(c.size, 0);
    // The 13-byte case has no index 13, so the type is written only where the whole header fits.
    if (c.size >= kEthernetHeaderSize) {
      bytes[12] = static_cast<uint8_t>(c.type >> 8);
      bytes[13] = static_cast<uint8_t>(c.type);
    }
    EthernetFrame frame;
    EXPECT_EQ(ParseEthernetFrame(bytes.data(), bytes.size(), &frame), c.verdict) << c.size << " " << c.type;
    // A refused frame leaves the parsed fields unset, so they are read only after an accept.
    if (c.verdict == EthernetVerdict::kAccept) {
      EXPECT_EQ(frame.payload_size, c.size - kEthernetHeaderSize);
    }
  }
}

TEST(EthernetFrame, PaddingFillsShortFramesWithZerosWithinCapacity) {
  uint8_t frame[80];
  // A nonzero fill lets the zeros of the padding be told from bytes never written.
  memset(frame, 0xAA, sizeof frame);
  EXPECT_EQ(PadEthernetFrame(frame, 42, 59), 0u);
  EXPECT_EQ(frame[42], 0xAA);  // nothing written when it does not fit
  ASSERT_EQ(PadEthernetFrame(frame, 42, sizeof frame), kEthernetMinFrame);
  for (size_t i = 42; i < kEthernetMinFrame; ++i) EXPECT_EQ(frame[i], 0) << i;
  // The first byte past the minimum keeps its fill, so padding stops exactly there.
  EXPECT_EQ(frame[kEthernetMinFrame], 0xAA);
  EXPECT_EQ(PadEthernetFrame(frame, 70, 70), 70u);  // long enough already
  EXPECT_EQ(PadEthernetFrame(frame, 13, sizeof frame), 0u);
  // The claimed size exceeds the 80-byte array, which works only because the size is refused
  // before any write.
  EXPECT_EQ(PadEthernetFrame(frame, kEthernetMaxFrame + 1, 2000), 0u);
}

TEST(MacAddress, GroupBitMarksBroadcastAndMulticast) {
  EXPECT_TRUE(IsGroupMac(kBroadcastMac));
  EXPECT_TRUE(IsGroupMac({{0x01, 0x00, 0x5E, 0x00, 0x00, 0x01}}));
  EXPECT_FALSE(IsGroupMac(kOurs));
  EXPECT_FALSE(IsGroupMac(kZeroMac));
  EXPECT_TRUE(IsStationMac(kOurs));
  for (const MacAddress& mac : {kBroadcastMac, kZeroMac, MacAddress{{0x01, 0x00, 0x5E, 0x00, 0x00, 0x01}}})
    EXPECT_FALSE(IsStationMac(mac));
}

// What a card passes on need not be ours: only frames to our address or to all, and of IPv4, are taken.
TEST(EthernetFrame, TakesIpv4OnlyInFramesToUsOrToAll) {
  struct Case {
    const char* what;
    MacAddress destination;
    uint16_t type;
    size_t size;
    bool taken;
  };
  const Case cases[] = {
      {"to us", kOurs, kEtherTypeIpv4, 60, true},
      {"to all", kBroadcastMac, kEtherTypeIpv4, 60, true},
      {"to another station", kTheirs, kEtherTypeIpv4, 60, false},
      {"to a multicast group", {{0x01, 0x00, 0x5E, 0x00, 0x00, 0x01}}, kEtherTypeIpv4, 60, false},
      {"to us, one bit off", {{0x02, 0x00, 0x5E, 0x10, 0x20, 0x31}}, kEtherTypeIpv4, 60, false},
      {"ARP to us", kOurs, kEtherTypeArp, 60, false},
      {"to us, cut short", kOurs, kEtherTypeIpv4, 13, false},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> frame(c.size, 0x45);
    if (c.size >= kEthernetHeaderSize)
      PutEthernetHeader(c.destination, kTheirs, c.type, frame.data(), c.size);
    const uint8_t* packet = nullptr;
    size_t size = 0;
    EXPECT_EQ(TakeIpv4Frame(frame.data(), frame.size(), kOurs, &packet, &size), c.taken) << c.what;
    if (c.taken) {
      EXPECT_EQ(packet, frame.data() + kEthernetHeaderSize) << c.what;
      EXPECT_EQ(size, c.size - kEthernetHeaderSize) << c.what;
    }
  }
}

}  // namespace
}  // namespace protocol
