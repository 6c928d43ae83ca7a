// IPv4 (RFC 791) and UDP (RFC 768): a UDP datagram built into an IPv4 packet, and a packet that arrived
// checked field by field before anything in it is used. Layered so that other protocols over IPv4 (ARP
// beside it, DHCP over UDP) can be added: ParseIpv4 checks the IP header alone, ParseUdp the UDP header of
// an IP packet, ParseUdpPacket both and the addressing.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace protocol {

inline constexpr size_t kIpv4HeaderSize = 20;  // without options
inline constexpr size_t kUdpHeaderSize = 8;
inline constexpr size_t kUdpPacketOverhead = kIpv4HeaderSize + kUdpHeaderSize;
inline constexpr uint8_t kIpv4Version = 4;
inline constexpr uint8_t kIpProtocolUdp = 17;
inline constexpr uint8_t kIpv4DefaultTtl = 64;
inline constexpr uint16_t kIpv4DontFragment = 0x4000;
inline constexpr uint16_t kIpv4MoreFragments = 0x2000;
inline constexpr uint16_t kIpv4FragmentOffsetMask = 0x1FFF;

// An IPv4 address as a number: a.b.c.d is a << 24 | b << 16 | c << 8 | d.
using Ipv4Address = uint32_t;

constexpr Ipv4Address MakeIpv4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  return static_cast<Ipv4Address>(a) << 24 | static_cast<Ipv4Address>(b) << 16 |
         static_cast<Ipv4Address>(c) << 8 | d;
}

// Dotted decimal "a.b.c.d" (`length` bytes, each part 0 to 255 without a sign, at most three digits).
bool ParseIpv4Address(const char* text, size_t length, Ipv4Address* address);

struct UdpEndpoint {
  Ipv4Address address;
  uint16_t port;
};

// The Internet checksum (RFC 1071): the ones' complement sum of 16-bit big-endian words, an odd last byte
// padded with zero. `sum` carries a partial sum over earlier data (an even number of bytes).
uint32_t ChecksumAdd(uint32_t sum, const uint8_t* data, size_t size);
uint16_t ChecksumFinish(uint32_t sum);  // folded and complemented, as the header field holds it

// Writes an IPv4 header (no options, don't fragment, TTL 64, `identification`) and a UDP header with its
// checksum over the pseudo-header in front of the `size` payload bytes already at
// out + kUdpPacketOverhead. Returns the packet's size, or 0 when it would not fit `capacity` or 65535.
size_t FinishUdpPacket(const UdpEndpoint& source, const UdpEndpoint& destination, uint16_t identification,
                       size_t size, uint8_t* out, size_t capacity);
// The same with the payload copied from `payload` first (which must not overlap `out`).
size_t BuildUdpPacket(const UdpEndpoint& source, const UdpEndpoint& destination, uint16_t identification,
                      const uint8_t* payload, size_t size, uint8_t* out, size_t capacity);

enum class Ipv4Verdict : uint8_t {
  kAccept,
  kTruncated,          // shorter than the fixed header
  kBadVersion,         // not 4
  kBadHeaderLength,    // IHL below 5 or past what arrived
  kBadTotalLength,     // total length below the header or past what arrived
  kBadHeaderChecksum,  // the header's checksum, options included, does not match
  kFragment,           // more fragments, or an offset: we never reassemble
  kNotUdp,             // another protocol (ParseUdp, ParseUdpPacket)
  kBadUdpLength,       // UDP length below 8 or other than the IP payload's
  kBadUdpChecksum,     // a non-zero checksum that does not match
  kNotForUs,           // destination address or port not ours (ParseUdpPacket)
};

// A checked IPv4 packet: `payload` points into the bytes given, after the header and its options, and
// holds `payload_size` bytes (the total length's, not what arrived: link padding is cut off).
struct Ipv4Packet {
  Ipv4Address source, destination;
  uint8_t protocol;
  uint8_t ttl;
  uint16_t identification;
  const uint8_t* payload;
  size_t payload_size;
};
Ipv4Verdict ParseIpv4(const uint8_t* packet, size_t size, Ipv4Packet* parsed);

struct UdpDatagram {
  UdpEndpoint source, destination;
  const uint8_t* payload;  // into the packet's bytes
  size_t payload_size;
};
// The UDP datagram in a checked IPv4 packet.
Ipv4Verdict ParseUdp(const Ipv4Packet& packet, UdpDatagram* datagram);

// Both, and the datagram must be addressed to `local` (address and port).
Ipv4Verdict ParseUdpPacket(const uint8_t* packet, size_t size, const UdpEndpoint& local,
                           UdpDatagram* datagram);

}  // namespace protocol
