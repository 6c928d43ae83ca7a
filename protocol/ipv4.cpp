/*
 * Builds IPv4 packets holding one UDP datagram and takes received ones apart, working on plain
 * buffers. On the way out, BuildUdpPacket puts the payload behind the space for both headers and
 * FinishUdpPacket fills that space in. On the way in, ParseUdpPacket passes the bytes through
 * ParseIpv4, then ParseUdp, and compares address and port with the local end. Both ways share
 * ChecksumAdd, which gathers a sum, and ChecksumFinish, which closes it. Parsed payload pointers
 * lead into the caller's packet, so that buffer must outlive them.
 */
#include "protocol/ipv4.h"

#include <string.h>

#include "protocol/big_endian.h"

namespace protocol {

namespace {

constexpr size_t kMaxIpv4Packet = 65535;

uint32_t AddAddress(uint32_t sum, Ipv4Address address) {
  return sum + (address >> 16) + (address & 0xFFFF);
}

// The UDP checksum's pseudo-header: source, destination, zero and protocol, UDP length.
uint32_t PseudoHeaderSum(Ipv4Address source, Ipv4Address destination, uint16_t udp_length) {
  // Six terms of at most FFFFh stay far below bit 31, so ChecksumAdd can go on from this sum
  // without overflow.
  return AddAddress(AddAddress(0, source), destination) + kIpProtocolUdp + udp_length;
}

}  // namespace

bool ParseIpv4Address(const char* text, size_t length, Ipv4Address* address) {
  const char* p = text;
  const char* const end = text + length;
  Ipv4Address value = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0 && (p == end || *p++ != '.')) return false;
    uint32_t number = 0;
    int digits = 0;
    // The cast wraps characters below '0' to large values ('.' becomes 254), so one comparison
    // refuses everything that is not a digit.
    for (uint8_t digit; p != end && (digit = static_cast<uint8_t>(*p - '0')) <= 9; ++p) {
      // Three digits keep the number at 999 or less, and refuse "0004" although its value would
      // fit.
      if (++digits > 3) return false;
      number = number * 10 + digit;
    }
    if (digits == 0 || number > 255) return false;
    value = value << 8 | number;
  }
  // Trailing text is refused before the result is stored, so a failed parse leaves *address alone.
  if (p != end) return false;
  *address = value;
  return true;
}

// The sum may be carried from one piece of data to the next, provided each piece but the last has
// an even size: an odd byte is closed off as a word of its own. The result still holds its carries
// until ChecksumFinish.
uint32_t ChecksumAdd(uint32_t sum, const uint8_t* data, size_t size) {
  size_t i = 0;
  for (; i + 1 < size; i += 2) {
    sum += GetBe16(data + i);
    // Folded as it goes, so that no length overflows the 32-bit sum.
    if (sum & 0x80000000u) sum = (sum & 0xFFFF) + (sum >> 16);
  }
  // The odd byte is the high half of a word padded with zero: 56h counts as 5600h.
  if (i < size) sum += static_cast<uint32_t>(data[i]) << 8;
  return sum;
}

// Adds the carries back in until 16 bits remain, then inverts: 2DDF0h becomes DDF0h + 2 = DDF2h,
// and the result is 220Dh. One pass may leave a new carry, hence the loop. Data that includes its
// own correct checksum gives 0.
uint16_t ChecksumFinish(uint32_t sum) {
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

size_t FinishUdpPacket(const UdpEndpoint& source, const UdpEndpoint& destination, uint16_t identification,
                       size_t size, uint8_t* out, size_t capacity) {
  // The capacity is compared first because the unsigned subtraction after it would wrap for a
  // buffer smaller than the headers. The last test keeps the total within its 16-bit field, at
  // most 65507 payload bytes.
  if (capacity < kUdpPacketOverhead || size > capacity - kUdpPacketOverhead ||
      size > kMaxIpv4Packet - kUdpPacketOverhead)
    return 0;
  const uint16_t total = static_cast<uint16_t>(kUdpPacketOverhead + size);
  const uint16_t udp_length = static_cast<uint16_t>(kUdpHeaderSize + size);

  uint8_t* ip = out;
  // Version in the high four bits, header length in 32-bit words in the low four: 4 and 20 / 4
  // give 45h.
  ip[0] = kIpv4Version << 4 | kIpv4HeaderSize / 4;
  ip[1] = 0;  // type of service
  PutBe16(ip + 2, total);
  PutBe16(ip + 4, identification);
  PutBe16(ip + 6, kIpv4DontFragment);
  ip[8] = kIpv4DefaultTtl;
  ip[9] = kIpProtocolUdp;
  // The field has to be zero while the header is summed; the inverse stored afterwards makes the
  // whole header sum to 0 at the receiver.
  PutBe16(ip + 10, 0);
  PutBe32(ip + 12, source.address);
  PutBe32(ip + 16, destination.address);
  PutBe16(ip + 10, ChecksumFinish(ChecksumAdd(0, ip, kIpv4HeaderSize)));

  uint8_t* udp = out + kIpv4HeaderSize;
  PutBe16(udp, source.port);
  PutBe16(udp + 2, destination.port);
  PutBe16(udp + 4, udp_length);
  PutBe16(udp + 6, 0);
  // Covers the payload too, so the payload must be in place before this function is called.
  uint16_t checksum = ChecksumFinish(
      ChecksumAdd(PseudoHeaderSum(source.address, destination.address, udp_length), udp, udp_length));
  // 0 says "no checksum"; a sum that comes out 0 is sent as its other form, all ones.
  if (checksum == 0) checksum = 0xFFFF;
  PutBe16(udp + 6, checksum);
  return total;
}

size_t BuildUdpPacket(const UdpEndpoint& source, const UdpEndpoint& destination, uint16_t identification,
                      const uint8_t* payload, size_t size, uint8_t* out, size_t capacity) {
  // Tested here as well as in FinishUdpPacket, since the copy comes before that call.
  if (capacity < kUdpPacketOverhead || size > capacity - kUdpPacketOverhead) return 0;
  // An empty payload may come with a null pointer, which memcpy must not be given. The payload
  // must not overlap its place in `out`.
  if (size > 0) memcpy(out + kUdpPacketOverhead, payload, size);
  return FinishUdpPacket(source, destination, identification, size, out, capacity);
}

// Each check makes the reads of the next ones possible, and *parsed is written after the last of
// them, so a refusal leaves it unchanged.
Ipv4Verdict ParseIpv4(const uint8_t* packet, size_t size, Ipv4Packet* parsed) {
  if (size < kIpv4HeaderSize) return Ipv4Verdict::kTruncated;
  if (packet[0] >> 4 != kIpv4Version) return Ipv4Verdict::kBadVersion;
  // The low four bits count 32-bit words: 5 is 20 bytes, 15 is 60.
  const size_t header = static_cast<size_t>(packet[0] & 0x0F) * 4;
  const size_t total = GetBe16(packet + 2);
  if (header < kIpv4HeaderSize || header > size) return Ipv4Verdict::kBadHeaderLength;
  // Fewer bytes than the total are refused, but more are accepted: a link may pad, and the payload
  // size below comes from the total.
  if (total > size) return Ipv4Verdict::kBadTotalLength;
  if (total < header) return Ipv4Verdict::kBadTotalLength;
  // Reads `header` bytes, which the length check above has shown to be there.
  if (ChecksumFinish(ChecksumAdd(0, packet, header)) != 0) return Ipv4Verdict::kBadHeaderChecksum;
  const uint16_t fragment = GetBe16(packet + 6);
  // A first fragment has the more-fragments flag, a last one an offset, so either marks a
  // fragment. The don't-fragment flag passes.
  if (fragment & (kIpv4MoreFragments | kIpv4FragmentOffsetMask)) return Ipv4Verdict::kFragment;
  parsed->identification = GetBe16(packet + 4);
  parsed->ttl = packet[8];
  parsed->protocol = packet[9];
  parsed->source = GetBe32(packet + 12);
  parsed->destination = GetBe32(packet + 16);
  // Options (between the fixed header and `header`) are covered by the checksum and otherwise skipped.
  parsed->payload = packet + header;
  parsed->payload_size = total - header;
  return Ipv4Verdict::kAccept;
}

// Expects a packet ParseIpv4 accepted, as it relies on payload_size bytes being readable.
Ipv4Verdict ParseUdp(const Ipv4Packet& packet, UdpDatagram* datagram) {
  if (packet.protocol != kIpProtocolUdp) return Ipv4Verdict::kNotUdp;
  if (packet.payload_size < kUdpHeaderSize) return Ipv4Verdict::kBadUdpLength;
  const uint8_t* udp = packet.payload;
  const uint16_t length = GetBe16(udp + 4);
  // A UDP length shorter than the IP payload would leave bytes no one accounts for; longer, bytes that are
  // not there.
  if (length != packet.payload_size) return Ipv4Verdict::kBadUdpLength;
  // A checksum field of 0 means the sender computed none, so there is nothing to compare.
  if (GetBe16(udp + 6) != 0 &&
      ChecksumFinish(ChecksumAdd(PseudoHeaderSum(packet.source, packet.destination, length), udp, length)) !=
          0)
    return Ipv4Verdict::kBadUdpChecksum;
  datagram->source = {packet.source, GetBe16(udp)};
  datagram->destination = {packet.destination, GetBe16(udp + 2)};
  datagram->payload = udp + kUdpHeaderSize;
  datagram->payload_size = length - kUdpHeaderSize;
  return Ipv4Verdict::kAccept;
}

// The address is compared before the UDP header is read, so a damaged datagram for another host is
// kNotForUs, while the port is compared after the UDP checks.
Ipv4Verdict ParseUdpPacket(const uint8_t* packet, size_t size, const UdpEndpoint& local,
                           UdpDatagram* datagram) {
  Ipv4Packet ip;
  Ipv4Verdict verdict = ParseIpv4(packet, size, &ip);
  if (verdict != Ipv4Verdict::kAccept) return verdict;
  if (ip.destination != local.address) return Ipv4Verdict::kNotForUs;
  // Parsed into a local first, so the caller's datagram stays untouched when the port turns out
  // wrong.
  UdpDatagram udp;
  verdict = ParseUdp(ip, &udp);
  if (verdict != Ipv4Verdict::kAccept) return verdict;
  if (udp.destination.port != local.port) return Ipv4Verdict::kNotForUs;
  *datagram = udp;
  return Ipv4Verdict::kAccept;
}

}  // namespace protocol
