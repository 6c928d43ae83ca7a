// Feeds arbitrary server messages to the client's checks, bare or in a frame, and checks what must hold:
// an accepted message is a BOOTREPLY for our transaction and hardware address with the cookie, an OFFER,
// ACK or NAK from a server with an address, whose addresses and mask are ones a station can use; the
// message is only read; the frame path agrees with the bare one; and the REQUEST for an accepted offer
// parses back with its address and server.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>

#include "protocol/big_endian.h"
#include "protocol/dhcp.h"

namespace {

constexpr protocol::DhcpClient kClient = {{{0x02, 0x00, 0x5E, 0x10, 0x20, 0x30}}, 0x3903F326, 0};

bool SameLease(const protocol::DhcpLease& a, const protocol::DhcpLease& b) {
  return a.type == b.type && a.address == b.address && a.server == b.server && a.mask == b.mask &&
         a.router == b.router && a.dns == b.dns && a.lease_seconds == b.lease_seconds &&
         a.lease_given == b.lease_given;
}

}  // namespace

// Input: a flags byte (bit 0: the rest is a whole frame, not a message), then the bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace protocol;
  if (size < 1) return 0;
  const bool as_frame = (data[0] & 1) != 0;
  const size_t length = size - 1;
  // In a block of its own size, so a read past it is seen.
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[length == 0 ? 1 : length]);
  memcpy(bytes.get(), data + 1, length);
  DhcpLease lease;
  if (as_frame) {
    ParseDhcpFrame(kClient, bytes.get(), length, &lease);
    if (memcmp(bytes.get(), data + 1, length) != 0) abort();
    return 0;
  }
  const DhcpVerdict verdict = ParseDhcpReply(kClient, bytes.get(), length, &lease);
  if (memcmp(bytes.get(), data + 1, length) != 0) abort();

  // The same message in a server's broadcast frame gives the same verdict and lease.
  if (length <= 1400) {
    uint8_t frame[kEthernetMaxFrame];
    PutEthernetHeader(kBroadcastMac, {{0x52, 0x55, 0x0A, 0x00, 0x02, 0x02}}, kEtherTypeIpv4, frame,
                      sizeof frame);
    const size_t packet =
        BuildUdpPacket({MakeIpv4(10, 0, 2, 2), kDhcpServerPort}, {kIpv4Broadcast, kDhcpClientPort}, 1,
                       bytes.get(), length, frame + kEthernetHeaderSize, sizeof frame - kEthernetHeaderSize);
    if (packet == 0) abort();
    DhcpLease framed;
    if (ParseDhcpFrame(kClient, frame, kEthernetHeaderSize + packet, &framed) != verdict) abort();
    if (verdict == DhcpVerdict::kAccept && !SameLease(lease, framed)) abort();
  }
  if (verdict != DhcpVerdict::kAccept) return 0;

  const uint8_t* m = bytes.get();
  if (length < kDhcpOptionsOffset || m[0] != kBootReply || m[1] != kDhcpHardwareEthernet || m[2] != 6 ||
      GetBe32(m + 4) != kClient.xid || memcmp(m + 28, kClient.mac.bytes, 6) != 0 ||
      GetBe32(m + kDhcpCookieOffset) != kDhcpMagicCookie)
    abort();
  if (lease.type != kDhcpOffer && lease.type != kDhcpAck && lease.type != kDhcpNak) abort();
  if (!IsUnicastAddress(lease.server)) abort();
  if (lease.type == kDhcpNak) {
    if (lease.address != 0) abort();
    return 0;
  }
  if (!IsUnicastAddress(lease.address) || lease.address != GetBe32(m + 16)) abort();
  if (lease.mask != 0 && !IsContiguousMask(lease.mask)) abort();
  if ((lease.router != 0 && !IsUnicastAddress(lease.router)) ||
      (lease.dns != 0 && !IsUnicastAddress(lease.dns)))
    abort();
  const Ipv4Config config = DhcpConfig(lease);
  if (config.address != lease.address || config.mask == 0 || !IsContiguousMask(config.mask)) abort();

  // An offer or ACK whose configuration is unusable is never taken, and every other one is.
  const bool usable = CheckIpv4Config(config) == Ipv4ConfigFault::kNone;
  if (!usable) {
    if (ClassifyDhcpReply(lease, lease.type == kDhcpAck, lease) != DhcpEvent::kUnusable) abort();
    return 0;
  }
  if (lease.type == kDhcpOffer) {
    if (ClassifyDhcpReply(lease, false, lease) != DhcpEvent::kOffer) abort();
    uint8_t request[kDhcpClientMessageSize];
    if (BuildDhcpRequest(kClient, lease, request, sizeof request) != sizeof request) abort();
    if (request[0] != kBootRequest || GetBe32(request + 4) != kClient.xid) abort();
    // Its options, as a server reads them: the requested address and the server named.
    Ipv4Address asked = 0, server = 0;
    for (size_t at = kDhcpOptionsOffset; at + 1 < sizeof request && request[at] != kDhcpOptionEnd;
         at += 2 + request[at + 1]) {
      if (at + 2 + request[at + 1] > sizeof request) abort();
      if (request[at] == kDhcpOptionRequestedAddress) asked = GetBe32(request + at + 2);
      if (request[at] == kDhcpOptionServerId) server = GetBe32(request + at + 2);
    }
    if (asked != lease.address || server != lease.server) abort();
  } else if (ClassifyDhcpReply(lease, true, lease) != DhcpEvent::kBound) {
    abort();
  }
  return 0;
}
