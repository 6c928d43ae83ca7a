#include "protocol/dhcp.h"

#include <string.h>

#include "protocol/big_endian.h"

namespace protocol {

namespace {

constexpr size_t kChaddrOffset = 28;

// The options a client sends: where the next one goes, and whether it still fits.
class OptionWriter {
 public:
  OptionWriter(uint8_t* options, size_t size) : at_(options), end_(options + size) {}
  void Put(uint8_t code, const uint8_t* value, uint8_t length) {
    // An option goes in whole or not at all: with its code and length byte, a 4-byte value needs 6
    // free bytes.
    if (static_cast<size_t>(end_ - at_) < 2u + length) return;
    *at_++ = code;
    *at_++ = length;
    memcpy(at_, value, length);
    at_ += length;
  }
  void Put8(uint8_t code, uint8_t value) { Put(code, &value, 1); }
  void Put32(uint8_t code, uint32_t value) {
    uint8_t bytes[4];
    PutBe32(bytes, value);
    Put(code, bytes, 4);
  }
  void End() {
    if (at_ < end_) *at_++ = kDhcpOptionEnd;
  }

 private:
  uint8_t* at_;
  uint8_t* end_;
};

// The BOOTP part and the options both client messages carry; the caller adds its own and the end.
OptionWriter StartClientMessage(const DhcpClient& client, uint8_t type, uint8_t* out) {
  // Clears the whole message first, so the address fields, the name fields and whatever follows
  // the end option are 0. The callers have checked that `out` holds kDhcpClientMessageSize bytes.
  memset(out, 0, kDhcpClientMessageSize);
  out[0] = kBootRequest;
  out[1] = kDhcpHardwareEthernet;
  out[2] = kMacAddressSize;
  PutBe32(out + 4, client.xid);
  PutBe16(out + 8, client.seconds);
  // The client has no address yet and could not take a datagram sent to one, so it asks for
  // broadcast replies.
  PutBe16(out + 10, kDhcpFlagBroadcast);
  PutMac(out + kChaddrOffset, client.mac);
  PutBe32(out + kDhcpCookieOffset, kDhcpMagicCookie);
  OptionWriter options(out + kDhcpOptionsOffset, kDhcpClientMessageSize - kDhcpOptionsOffset);
  options.Put8(kDhcpOptionMessageType, type);
  // The client identifier: hardware type, then address (RFC 2132 9.14).
  uint8_t id[1 + kMacAddressSize] = {kDhcpHardwareEthernet};
  PutMac(id + 1, client.mac);
  options.Put(kDhcpOptionClientId, id, sizeof id);
  uint8_t max_size[2];
  PutBe16(max_size, kDhcpMaxMessageSize);
  options.Put(kDhcpOptionMaxMessageSize, max_size, sizeof max_size);
  static constexpr uint8_t kWanted[] = {kDhcpOptionSubnetMask, kDhcpOptionRouter, kDhcpOptionDnsServer,
                                        kDhcpOptionLeaseTime};
  options.Put(kDhcpOptionParameterList, kWanted, sizeof kWanted);
  return options;
}

size_t FinishDhcpFrame(const DhcpClient& client, uint16_t ip_id, size_t message_size, uint8_t* out,
                       size_t capacity) {
  // 0 is a builder's failure value and is passed on. Otherwise the message already stands behind
  // the space for the headers; only its size goes to FinishUdpPacket.
  if (message_size == 0) return 0;
  PutEthernetHeader(kBroadcastMac, client.mac, kEtherTypeIpv4, out, capacity);
  const size_t packet =
      FinishUdpPacket({0, kDhcpClientPort}, {kIpv4Broadcast, kDhcpServerPort}, ip_id, message_size,
                      out + kEthernetHeaderSize, capacity - kEthernetHeaderSize);
  return packet == 0 ? 0 : kEthernetHeaderSize + packet;
}

// An option's place here fixes its bit in Found::seen: the message type is bit 0, the subnet mask
// bit 1.
constexpr uint8_t kTaken[] = {kDhcpOptionMessageType, kDhcpOptionSubnetMask, kDhcpOptionRouter,
                              kDhcpOptionDnsServer,   kDhcpOptionLeaseTime,  kDhcpOptionServerId,
                              kDhcpOptionOverload};

// The bit of `code` in Found::seen: its place in kTaken; 0 for an option we do not use.
constexpr uint8_t Bit(uint8_t code) {
  for (size_t i = 0; i < sizeof kTaken; ++i)
    if (kTaken[i] == code) return static_cast<uint8_t>(1u << i);
  return 0;
}
constexpr uint8_t kMaskBit = Bit(kDhcpOptionSubnetMask);
constexpr uint8_t kRouterBit = Bit(kDhcpOptionRouter);
constexpr uint8_t kDnsBit = Bit(kDhcpOptionDnsServer);
constexpr uint8_t kLeaseBit = Bit(kDhcpOptionLeaseTime);
static_assert(sizeof kTaken <= 8);

// The options found so far; of each, the first occurrence counts.
struct Found {
  uint8_t seen;  // Bit(code) of each option taken
  uint8_t type;
  uint8_t overload;
  // Left 0 when the option is absent; `seen` tells that from an option that gave 0.
  Ipv4Address mask, router, dns, server;
  uint32_t lease;
};

// Takes one option, its value bounded already; false when a known option has a length it cannot have.
bool TakeOption(uint8_t code, const uint8_t* value, uint8_t length, Found* found) {
  const uint8_t bit = Bit(code);
  if (bit == 0) return true;
  const bool byte = code == kDhcpOptionMessageType || code == kDhcpOptionOverload;
  const bool list = code == kDhcpOptionRouter || code == kDhcpOptionDnsServer;
  // Single-byte options need length 1, address lists a non-zero multiple of 4, the others 4. This
  // comes before the test for a repeat, so a malformed second copy still fails the message.
  if (byte ? length != 1 : list ? length == 0 || length % 4 != 0 : length != 4) return false;
  if (found->seen & bit) return true;
  found->seen |= bit;
  switch (code) {
    case kDhcpOptionMessageType:
      found->type = value[0];
      break;
    case kDhcpOptionOverload:
      found->overload = value[0];
      break;
    case kDhcpOptionSubnetMask:
      found->mask = GetBe32(value);
      break;
    case kDhcpOptionRouter:
      found->router = GetBe32(value);
      break;
    case kDhcpOptionDnsServer:
      found->dns = GetBe32(value);
      break;
    case kDhcpOptionLeaseTime:
      found->lease = GetBe32(value);
      break;
    case kDhcpOptionServerId:
      found->server = GetBe32(value);
      break;
  }
  return true;
}

// The options of one field, up to its end option or the field's end; false for an option that runs past
// the field.
bool WalkOptions(const uint8_t* field, size_t size, Found* found) {
  size_t at = 0;
  while (at < size) {
    const uint8_t code = field[at++];
    if (code == kDhcpOptionPad) continue;
    if (code == kDhcpOptionEnd) return true;
    if (at == size) return false;
    const uint8_t length = field[at++];
    // Compared with what is left before the value is read: in a 6-byte field that starts with a
    // code and length 5, `at` is 2, only 4 bytes remain and the option is refused.
    if (length > size - at) return false;
    if (!TakeOption(code, field + at, length, found)) return false;
    at += length;
  }
  return true;
}

}  // namespace

size_t BuildDhcpDiscover(const DhcpClient& client, uint8_t* out, size_t capacity) {
  if (capacity < kDhcpClientMessageSize) return 0;
  OptionWriter options = StartClientMessage(client, kDhcpDiscover, out);
  options.End();
  return kDhcpClientMessageSize;
}

size_t BuildDhcpRequest(const DhcpClient& client, const DhcpLease& offer, uint8_t* out, size_t capacity) {
  if (capacity < kDhcpClientMessageSize) return 0;
  OptionWriter options = StartClientMessage(client, kDhcpRequest, out);
  options.Put32(kDhcpOptionRequestedAddress, offer.address);
  options.Put32(kDhcpOptionServerId, offer.server);
  options.End();
  return kDhcpClientMessageSize;
}

size_t BuildDhcpDiscoverFrame(const DhcpClient& client, uint16_t ip_id, uint8_t* out, size_t capacity) {
  // Checked before the subtraction below, which would wrap to a huge size_t for a capacity under
  // kDhcpFrameOverhead.
  if (capacity < kDhcpClientFrameSize) return 0;
  const size_t size = BuildDhcpDiscover(client, out + kDhcpFrameOverhead, capacity - kDhcpFrameOverhead);
  return FinishDhcpFrame(client, ip_id, size, out, capacity);
}

size_t BuildDhcpRequestFrame(const DhcpClient& client, const DhcpLease& offer, uint16_t ip_id, uint8_t* out,
                             size_t capacity) {
  if (capacity < kDhcpClientFrameSize) return 0;
  const size_t size =
      BuildDhcpRequest(client, offer, out + kDhcpFrameOverhead, capacity - kDhcpFrameOverhead);
  return FinishDhcpFrame(client, ip_id, size, out, capacity);
}

DhcpVerdict ParseDhcpReply(const DhcpClient& client, const uint8_t* message, size_t size, DhcpLease* lease) {
  if (size < kDhcpOptionsOffset) return DhcpVerdict::kTruncated;
  if (message[0] != kBootReply) return DhcpVerdict::kNotReply;
  if (message[1] != kDhcpHardwareEthernet || message[2] != kMacAddressSize) return DhcpVerdict::kBadHardware;
  if (GetBe32(message + 4) != client.xid || !SameMac(GetMac(message + kChaddrOffset), client.mac))
    return DhcpVerdict::kNotOurs;
  if (GetBe32(message + kDhcpCookieOffset) != kDhcpMagicCookie) return DhcpVerdict::kBadCookie;

  Found found = {};
  if (!WalkOptions(message + kDhcpOptionsOffset, size - kDhcpOptionsOffset, &found))
    return DhcpVerdict::kBadOptions;
  if (found.overload > (kDhcpOverloadFile | kDhcpOverloadSname)) return DhcpVerdict::kBadOptions;
  // The overload option is heeded only in the options field: the file field first, then sname (RFC 2131
  // 4.1). Whatever they say about overloading is not followed again.
  const uint8_t overload = found.overload;
  if ((overload & kDhcpOverloadFile) && !WalkOptions(message + kDhcpFileOffset, kDhcpFileSize, &found))
    return DhcpVerdict::kBadOptions;
  if ((overload & kDhcpOverloadSname) && !WalkOptions(message + kDhcpSnameOffset, kDhcpSnameSize, &found))
    return DhcpVerdict::kBadOptions;

  if (found.type != kDhcpOffer && found.type != kDhcpAck && found.type != kDhcpNak)
    return DhcpVerdict::kBadMessageType;
  if (!IsUnicastAddress(found.server)) return DhcpVerdict::kNoServerId;
  const Ipv4Address address = GetBe32(message + 16);
  if (found.type != kDhcpNak) {
    const bool mask_given = (found.seen & kMaskBit) != 0;
    const bool router_given = (found.seen & kRouterBit) != 0;
    const bool dns_given = (found.seen & kDnsBit) != 0;
    if (!IsUnicastAddress(address) || (mask_given && (found.mask == 0 || !IsContiguousMask(found.mask))) ||
        (router_given && !IsUnicastAddress(found.router)) || (dns_given && !IsUnicastAddress(found.dns)))
      return DhcpVerdict::kBadAddress;
  }
  lease->type = found.type;
  lease->address = found.type == kDhcpNak ? 0 : address;
  lease->server = found.server;
  lease->mask = found.mask;
  lease->router = found.router;
  lease->dns = found.dns;
  lease->lease_seconds = found.lease;
  lease->lease_given = (found.seen & kLeaseBit) != 0;
  return DhcpVerdict::kAccept;
}

DhcpVerdict ParseDhcpFrame(const DhcpClient& client, const uint8_t* frame, size_t size, DhcpLease* lease) {
  const uint8_t* packet;
  size_t packet_size;
  if (!TakeIpv4Frame(frame, size, client.mac, &packet, &packet_size)) return DhcpVerdict::kNotDhcp;
  Ipv4Packet ip;
  UdpDatagram udp;
  if (ParseIpv4(packet, packet_size, &ip) != Ipv4Verdict::kAccept ||
      ParseUdp(ip, &udp) != Ipv4Verdict::kAccept || udp.source.port != kDhcpServerPort ||
      udp.destination.port != kDhcpClientPort)
    return DhcpVerdict::kNotDhcp;
  return ParseDhcpReply(client, udp.payload, udp.payload_size, lease);
}

DhcpEvent ClassifyDhcpReply(const DhcpLease& reply, bool requesting, const DhcpLease& offer) {
  const bool usable = CheckIpv4Config(DhcpConfig(reply)) == Ipv4ConfigFault::kNone;
  if (!requesting) {
    if (reply.type != kDhcpOffer) return DhcpEvent::kIgnore;
    return usable ? DhcpEvent::kOffer : DhcpEvent::kUnusable;
  }
  if (reply.server != offer.server) return DhcpEvent::kIgnore;
  if (reply.type == kDhcpNak) return DhcpEvent::kRefused;
  if (reply.type == kDhcpAck && reply.address == offer.address)
    return usable ? DhcpEvent::kBound : DhcpEvent::kUnusable;
  return DhcpEvent::kIgnore;
}

DhcpEvent DhcpProgress::Take(const DhcpLease& reply) {
  const DhcpEvent event = ClassifyDhcpReply(reply, requesting_, offer_);
  switch (event) {
    case DhcpEvent::kOffer:
      offer_ = reply;
      requesting_ = true;
      break;
    case DhcpEvent::kRefused:
      requesting_ = false;
      ++refusals_;
      break;
    case DhcpEvent::kUnusable:
      fault_ = CheckIpv4Config(DhcpConfig(reply));
      break;
    default:
      break;
  }
  return event;
}

Ipv4Config DhcpConfig(const DhcpLease& ack) {
  Ipv4Address mask = ack.mask;
  if (mask == 0) {
    const uint8_t first = static_cast<uint8_t>(ack.address >> 24);
    mask = first < 128 ? 0xFF000000u : first < 192 ? 0xFFFF0000u : 0xFFFFFF00u;
  }
  return {ack.address, mask, ack.router, ack.dns};
}

}  // namespace protocol
