#include "protocol/ipv4.h"

#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <vector>

#include "protocol/big_endian.h"

namespace protocol {
namespace {

using Bytes = std::vector<uint8_t>;

// Packet sends from kServer to kPc unless told otherwise, so kPc is the local end in the table of
// verdicts.
constexpr UdpEndpoint kPc{MakeIpv4(10, 0, 2, 15), 40123};
constexpr UdpEndpoint kServer{MakeIpv4(10, 0, 2, 2), 123};

TEST(Checksum, KnownValues) {
  // RFC 1071's example, and the odd byte padded with zero.
  const uint8_t words[] = {0x00, 0x01, 0xF2, 0x03, 0xF4, 0xF5, 0xF6, 0xF7};
  // The inverse of an int has its upper bits set; the cast cuts it to the 16 bits compared.
  EXPECT_EQ(ChecksumFinish(ChecksumAdd(0, words, sizeof words)), static_cast<uint16_t>(~0xDDF2));
  const uint8_t odd[] = {0x12, 0x34, 0x56};
  EXPECT_EQ(ChecksumFinish(ChecksumAdd(0, odd, 3)), static_cast<uint16_t>(~(0x1234 + 0x5600)));
  // A header as it went over a real network, its checksum B861h in place: sums to zero.
  const uint8_t header[] = {0x45, 0x00, 0x00, 0x73, 0x00, 0x00, 0x40, 0x00, 0x40, 0x11,
                            0xB8, 0x61, 0xC0, 0xA8, 0x00, 0x01, 0xC0, 0xA8, 0x00, 0xC7};
  EXPECT_EQ(ChecksumFinish(ChecksumAdd(0, header, sizeof header)), 0);
  // Long runs of FFFFh do not overflow the sum.
  const Bytes ones(65536, 0xFF);
  // 32768 words of FFFFh add up to 7FFF8000h, which folds to 8000h + 7FFFh = FFFFh, and its
  // inverse is 0.
  EXPECT_EQ(ChecksumFinish(ChecksumAdd(0, ones.data(), ones.size())), 0);
}

// The buffer has exactly the size needed, so this also shows that an exact fit is accepted. The
// check is an EXPECT because ASSERT cannot be used in a function that returns a value.
Bytes Packet(const Bytes& payload, const UdpEndpoint& from = kServer, const UdpEndpoint& to = kPc) {
  Bytes out(kUdpPacketOverhead + payload.size());
  EXPECT_EQ(BuildUdpPacket(from, to, 0x1234, payload.data(), payload.size(), out.data(), out.size()),
            out.size());
  return out;
}

TEST(BuildUdpPacket, HeaderFieldsAndChecksums) {
  const Bytes p = Packet({'a', 'b', 'c'}, kPc, kServer);
  ASSERT_EQ(p.size(), 31u);
  EXPECT_EQ(p[0], 0x45);
  // 20 bytes of IPv4 header, 8 of UDP header and 3 of payload.
  EXPECT_EQ(GetBe16(&p[2]), 31);
  EXPECT_EQ(GetBe16(&p[4]), 0x1234);
  EXPECT_EQ(GetBe16(&p[6]), kIpv4DontFragment);
  EXPECT_EQ(p[8], 64);
  EXPECT_EQ(p[9], 17);
  EXPECT_EQ(GetBe32(&p[12]), kPc.address);
  EXPECT_EQ(GetBe32(&p[16]), kServer.address);
  EXPECT_EQ(ChecksumFinish(ChecksumAdd(0, p.data(), 20)), 0);
  EXPECT_EQ(GetBe16(&p[20]), kPc.port);
  EXPECT_EQ(GetBe16(&p[22]), kServer.port);
  EXPECT_EQ(GetBe16(&p[24]), 11);
  // A zero here would tell the receiver that no checksum was sent.
  EXPECT_NE(GetBe16(&p[26]), 0);
  // The UDP checksum by hand: the pseudo-header's words, then the datagram's.
  uint32_t sum = (kPc.address >> 16) + (kPc.address & 0xFFFF) + (kServer.address >> 16) +
                 (kServer.address & 0xFFFF) + 17 + 11;
  // The seed holds the pseudo-header with protocol 17 and UDP length 11; with the stored checksum
  // included the total must come out 0.
  EXPECT_EQ(ChecksumFinish(ChecksumAdd(sum, &p[20], 11)), 0);
  EXPECT_EQ(memcmp(&p[28], "abc", 3), 0);
}

TEST(BuildUdpPacket, InPlaceAndBounded) {
  uint8_t out[kUdpPacketOverhead + 4];
  // Puts the payload where FinishUdpPacket expects to find it, so no copy is made.
  memcpy(out + kUdpPacketOverhead, "wxyz", 4);
  ASSERT_EQ(FinishUdpPacket(kPc, kServer, 1, 4, out, sizeof out), sizeof out);
  UdpDatagram d;
  ASSERT_EQ(ParseUdpPacket(out, sizeof out, kServer, &d), Ipv4Verdict::kAccept);
  EXPECT_EQ(memcmp(d.payload, "wxyz", 4), 0);
  // One byte more than the buffer has room for.
  EXPECT_EQ(FinishUdpPacket(kPc, kServer, 1, 5, out, sizeof out), 0u);
  // Must return before the copy, which would write one byte past the end of the buffer.
  EXPECT_EQ(BuildUdpPacket(kPc, kServer, 1, out, 5, out, sizeof out), 0u);
  // One byte short of the headers: subtracting them from this capacity would wrap to a huge
  // number, so even an empty payload must be refused first.
  EXPECT_EQ(FinishUdpPacket(kPc, kServer, 1, 0, out, kUdpPacketOverhead - 1), 0u);
  std::vector<uint8_t> huge(70000);
  // The buffer is larger than any IPv4 packet, so the 16-bit total length is what limits here:
  // 65508 payload bytes are refused and 65507 fill it exactly.
  EXPECT_EQ(FinishUdpPacket(kPc, kServer, 1, 65535 - 28 + 1, huge.data(), huge.size()), 0u);
  EXPECT_EQ(FinishUdpPacket(kPc, kServer, 1, 65535 - 28, huge.data(), huge.size()), 65535u);
}

// Makes the header checksum right again after a change, so that the parser gets past it to the
// check the case is about. The packet must not be empty, as its first byte is read.
void FixHeader(Bytes& p) {
  const size_t header = static_cast<size_t>(p[0] & 0x0F) * 4;
  // A length outside the packet or below the fixed header cannot be summed; such a packet is left
  // as it is.
  if (header > p.size() || header < 20) return;
  PutBe16(&p[10], 0);
  PutBe16(&p[10], ChecksumFinish(ChecksumAdd(0, p.data(), header)));
}

// The UDP checksum again, for a change the test means to pass it.
void FixUdp(Bytes& p) {
  // The offsets hold for a header without options, and the length field must not reach past the
  // packet, since that many bytes are summed.
  const uint16_t length = GetBe16(&p[24]);
  PutBe16(&p[26], 0);
  const uint32_t sum = (GetBe32(&p[12]) >> 16) + (GetBe32(&p[12]) & 0xFFFF) + (GetBe32(&p[16]) >> 16) +
                       (GetBe32(&p[16]) & 0xFFFF) + 17 + length;
  PutBe16(&p[26], ChecksumFinish(ChecksumAdd(sum, &p[20], length)));
}

TEST(ParseUdpPacket, EveryCheckHasItsVerdict) {
  const Bytes payload = {1, 2, 3, 4, 5};
  struct Case {
    const char* name;
    std::function<void(Bytes&)> change;
    Ipv4Verdict verdict;
  } cases[] = {
      {"good", [](Bytes&) {}, Ipv4Verdict::kAccept},
      {"link padding after the total length", [](Bytes& p) { p.resize(p.size() + 3, 0); },
       Ipv4Verdict::kAccept},
      {"UDP checksum 0: none sent",
       [](Bytes& p) {
         p[26] = 0;
         p[27] = 0;
       },
       Ipv4Verdict::kAccept},
      {"options, skipped",
       [](Bytes& p) {
         p.insert(p.begin() + 20, {1, 1, 1, 0});  // NOP NOP NOP END
         p[0] = 0x46;
         PutBe16(&p[2], static_cast<uint16_t>(p.size()));
         FixHeader(p);
       },
       Ipv4Verdict::kAccept},
      {"an option we do not know (router alert), passed over",
       [](Bytes& p) {
         p.insert(p.begin() + 20, {0x94, 4, 0, 0});
         p[0] = 0x46;
         PutBe16(&p[2], static_cast<uint16_t>(p.size()));
         FixHeader(p);
       },
       Ipv4Verdict::kAccept},
      {"19 bytes", [](Bytes& p) { p.resize(19); }, Ipv4Verdict::kTruncated},
      {"nothing", [](Bytes& p) { p.clear(); }, Ipv4Verdict::kTruncated},
      {"version 6",
       [](Bytes& p) {
         p[0] = 0x65;
         FixHeader(p);
       },
       Ipv4Verdict::kBadVersion},
      {"IHL 4",
       [](Bytes& p) {
         p[0] = 0x44;
         PutBe16(&p[10], 0);
       },
       Ipv4Verdict::kBadHeaderLength},
      {"IHL 15 past what arrived", [](Bytes& p) { p[0] = 0x4F; }, Ipv4Verdict::kBadHeaderLength},
      {"IHL 8 past the total length but within what arrived",
       [](Bytes& p) {
         p[0] = 0x48;
         PutBe16(&p[2], 24);
         FixHeader(p);
       },
       Ipv4Verdict::kBadTotalLength},
      {"total length past what arrived",
       [](Bytes& p) {
         PutBe16(&p[2], static_cast<uint16_t>(p.size() + 1));
         FixHeader(p);
       },
       Ipv4Verdict::kBadTotalLength},
      {"cut off by the link", [](Bytes& p) { p.pop_back(); }, Ipv4Verdict::kBadTotalLength},
      {"total length below the header",
       [](Bytes& p) {
         PutBe16(&p[2], 19);
         FixHeader(p);
       },
       Ipv4Verdict::kBadTotalLength},
      {"header checksum", [](Bytes& p) { p[10] ^= 1; }, Ipv4Verdict::kBadHeaderChecksum},
      {"a changed address", [](Bytes& p) { p[13] ^= 1; }, Ipv4Verdict::kBadHeaderChecksum},
      {"more fragments",
       [](Bytes& p) {
         PutBe16(&p[6], kIpv4MoreFragments);
         FixHeader(p);
       },
       Ipv4Verdict::kFragment},
      {"a fragment's offset",
       [](Bytes& p) {
         PutBe16(&p[6], 1);
         FixHeader(p);
       },
       Ipv4Verdict::kFragment},
      {"TCP",
       [](Bytes& p) {
         p[9] = 6;
         FixHeader(p);
       },
       Ipv4Verdict::kNotUdp},
      {"ICMP",
       [](Bytes& p) {
         p[9] = 1;
         FixHeader(p);
       },
       Ipv4Verdict::kNotUdp},
      {"UDP length 7", [](Bytes& p) { PutBe16(&p[24], 7); }, Ipv4Verdict::kBadUdpLength},
      {"UDP length one short", [](Bytes& p) { PutBe16(&p[24], 12); }, Ipv4Verdict::kBadUdpLength},
      {"UDP length one long", [](Bytes& p) { PutBe16(&p[24], 14); }, Ipv4Verdict::kBadUdpLength},
      {"no room for the UDP header",
       [](Bytes& p) {
         p.resize(27);
         PutBe16(&p[2], 27);
         FixHeader(p);
       },
       Ipv4Verdict::kBadUdpLength},
      {"payload changed", [](Bytes& p) { p[30] ^= 0x80; }, Ipv4Verdict::kBadUdpChecksum},
      {"UDP checksum changed", [](Bytes& p) { p[27] ^= 1; }, Ipv4Verdict::kBadUdpChecksum},
      {"to another address",
       [](Bytes& p) {
         p[19] = 16;
         FixHeader(p);
         FixUdp(p);
       },
       Ipv4Verdict::kNotForUs},
      {"to another port",
       [](Bytes& p) {
         p[23] ^= 1;
         FixUdp(p);
       },
       Ipv4Verdict::kNotForUs},
  };
  for (const Case& c : cases) {
    Bytes p = Packet(payload);
    c.change(p);
    // In a block of its own size, so that a read past it is seen by the sanitizers.
    std::vector<uint8_t> exact(p.begin(), p.end());
    UdpDatagram d{};
    d.payload_size = 999;
    const Ipv4Verdict verdict = ParseUdpPacket(exact.data(), exact.size(), kPc, &d);
    EXPECT_EQ(verdict, c.verdict) << c.name;
    if (verdict == Ipv4Verdict::kAccept) {
      EXPECT_EQ(d.source.address, kServer.address) << c.name;
      EXPECT_EQ(d.source.port, kServer.port) << c.name;
      EXPECT_EQ(d.destination.port, kPc.port) << c.name;
      ASSERT_EQ(d.payload_size, payload.size()) << c.name;
      EXPECT_EQ(Bytes(d.payload, d.payload + d.payload_size), payload) << c.name;
    } else {
      EXPECT_EQ(d.payload_size, 999u) << "written on refusal: " << c.name;
    }
  }
}

// Covers the range of a part, the number of parts, stray dots, signs and spaces, and the limit of
// three digits.
TEST(ParseIpv4Address, DottedDecimalOnly) {
  struct Case {
    const char* text;
    bool ok;
    Ipv4Address address;
  } cases[] = {
      {"10.0.2.15", true, MakeIpv4(10, 0, 2, 15)},
      {"255.255.255.255", true, 0xFFFFFFFF},
      {"0.0.0.0", true, 0},
      {"010.0.0.1", true, MakeIpv4(10, 0, 0, 1)},  // decimal, never octal
      {"256.0.0.1", false, 0},
      {"1.2.3", false, 0},
      {"1.2.3.4.", false, 0},
      {"1.2.3.4.5", false, 0},
      {"1..3.4", false, 0},
      {".1.2.3", false, 0},
      {"1.2.3.0004", false, 0},
      {"1.2.3.-4", false, 0},
      {"1.2.3.4 ", false, 0},
      {"timesrv", false, 0},
      {"", false, 0},
  };
  for (const Case& c : cases) {
    // A mark that a refused text must leave in place.
    Ipv4Address a = 12345;
    EXPECT_EQ(ParseIpv4Address(c.text, strlen(c.text), &a), c.ok) << c.text;
    EXPECT_EQ(a, c.ok ? c.address : 12345u) << c.text;
  }
}

}  // namespace
}  // namespace protocol
