// ARP (RFC 826) for IPv4 over Ethernet: requests, the reply a station owes a request for its own address,
// the announcement it sends when it takes an address (RFC 5227's gratuitous ARP), every field of a
// received packet checked, and a small table of the neighbours' hardware addresses.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "protocol/ethernet.h"
#include "protocol/ipv4.h"

namespace protocol {

inline constexpr size_t kArpPacketSize = 28;
inline constexpr uint16_t kArpHardwareEthernet = 1;
inline constexpr uint8_t kArpIpv4AddressSize = 4;
inline constexpr uint16_t kArpRequest = 1;
inline constexpr uint16_t kArpReply = 2;
// An ARP frame as sent: header and packet, padded to the shortest frame.
inline constexpr size_t kArpFrameSize = kEthernetMinFrame;
static_assert(kEthernetHeaderSize + kArpPacketSize <= kArpFrameSize);

struct ArpPacket {
  uint16_t operation;
  MacAddress sender_mac;
  Ipv4Address sender_ip;
  MacAddress target_mac;
  Ipv4Address target_ip;
};

void EncodeArpPacket(const ArpPacket& packet, uint8_t (&wire)[kArpPacketSize]);

enum class ArpVerdict : uint8_t {
  kAccept,
  kTruncated,     // shorter than 28 bytes
  kBadHardware,   // hardware type not 1 (Ethernet)
  kBadProtocol,   // protocol type not 0800h (IPv4)
  kBadLengths,    // address lengths not 6 and 4
  kBadOperation,  // neither request nor reply
  kBadSender,     // a broadcast, multicast or all-zero sender hardware address: no station has one
};

// The ARP packet in an Ethernet frame's payload (bytes after the 28 are the frame's padding).
ArpVerdict ParseArpPacket(const uint8_t* payload, size_t size, ArpPacket* packet);

// The frame carrying `packet` from its sender's hardware address to `destination`, padded to 60 bytes.
// Returns kArpFrameSize, or 0 when `capacity` is smaller.
size_t BuildArpFrame(const MacAddress& destination, const ArpPacket& packet, uint8_t* out, size_t capacity);

// This station: its hardware address and its IPv4 address (0 while it has none, as during DHCP).
struct ArpStation {
  MacAddress mac;
  Ipv4Address ip;
};

// Who has `target`? Broadcast, from `self`.
size_t BuildArpRequest(const ArpStation& self, Ipv4Address target, uint8_t* out, size_t capacity);
// The announcement of `self.ip`: a broadcast request with sender and target address both ours, so that
// neighbours holding an old hardware address for it update their tables.
size_t BuildGratuitousArp(const ArpStation& self, uint8_t* out, size_t capacity);
// The reply to `request` (a request whose target is self.ip), sent back to the requester's hardware address.
size_t BuildArpReply(const ArpPacket& request, const ArpStation& self, uint8_t* out, size_t capacity);

// The neighbours' hardware addresses: a fixed table, empty when zero-initialized (a global needs no
// constructor). Times are the caller's ticks, any unit, from a counter that only goes forward (compared
// modulo 2^32, so an age must stay below 2^32 ticks).
//
// Policy:
// - An entry is made only for an address that asked us or answered us, never for one we did not talk to
//   (RFC 826's merge rule: an address already in the table is updated from any packet that names it as
//   sender; a new one is added only from a packet whose target is our address).
// - Never learned: sender address 0 (a probe, RFC 5227), our own address (another station claiming it),
//   limited broadcast, multicast and class E addresses.
// - An entry is trusted for `max_age` ticks from when it was last learned, not from when it was last
//   used, so that a neighbour whose card changed is asked again in time; a stale entry is still updated in
//   place by a reply.
// - A neighbour that asks us (or tells us unasked) takes only a free entry; only the answer of the address
//   we are asking for takes the place of another, the one learned longest ago. So strangers sending to
//   our address, however many and however often, cannot push out the next hop a request needs: those
//   that came first keep their entries, the rest are answered and not kept.
enum class ArpAdmit : uint8_t {
  kUpdate,    // only an entry the address has already
  kFreeSlot,  // that, or a free entry
  kEvict,     // that, or the entry learned longest ago
};
struct ArpCache {
  static constexpr size_t kEntries = 4;
  struct Entry {
    Ipv4Address ip;  // 0: a free entry
    MacAddress mac;
    uint32_t learned;
  };
  Entry entries[kEntries];
  // The address our ARP request asks for now (0: none), set by its sender.
  Ipv4Address wanted;

  // True with *mac when `ip` has an entry learned at most `max_age` ticks before `now`.
  bool Lookup(Ipv4Address ip, uint32_t now, uint32_t max_age, MacAddress* mac) const;
  // Updates the entry of `ip`, or makes one as `admit` allows. Addresses that are never learned are ignored.
  void Learn(Ipv4Address ip, const MacAddress& mac, uint32_t now, ArpAdmit admit);
  void Forget(Ipv4Address ip);
};

// RFC 826's reception of a checked packet by `self`: the table updated as its policy says. Returns true
// when the packet is a request for self.ip (never while self.ip is 0): BuildArpReply then writes the answer.
bool ReceiveArp(const ArpPacket& packet, const ArpStation& self, uint32_t now, ArpCache* cache);

}  // namespace protocol
