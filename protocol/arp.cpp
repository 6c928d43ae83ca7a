#include "protocol/arp.h"

#include <string.h>

#include "protocol/big_endian.h"
#include "protocol/route.h"

namespace protocol {

namespace {

// The fixed part: hardware type, protocol type, the two address lengths.
constexpr size_t kArpFixedSize = 6;

}  // namespace

void EncodeArpPacket(const ArpPacket& packet, uint8_t (&wire)[kArpPacketSize]) {
  PutBe16(wire, kArpHardwareEthernet);
  PutBe16(wire + 2, kEtherTypeIpv4);
  wire[4] = kMacAddressSize;
  wire[5] = kArpIpv4AddressSize;
  PutBe16(wire + kArpFixedSize, packet.operation);
  PutMac(wire + 8, packet.sender_mac);
  PutBe32(wire + 14, packet.sender_ip);
  PutMac(wire + 18, packet.target_mac);
  PutBe32(wire + 24, packet.target_ip);
}

ArpVerdict ParseArpPacket(const uint8_t* payload, size_t size, ArpPacket* packet) {
  if (size < kArpPacketSize) return ArpVerdict::kTruncated;
  if (GetBe16(payload) != kArpHardwareEthernet) return ArpVerdict::kBadHardware;
  if (GetBe16(payload + 2) != kEtherTypeIpv4) return ArpVerdict::kBadProtocol;
  if (payload[4] != kMacAddressSize || payload[5] != kArpIpv4AddressSize) return ArpVerdict::kBadLengths;
  const uint16_t operation = GetBe16(payload + kArpFixedSize);
  if (operation != kArpRequest && operation != kArpReply) return ArpVerdict::kBadOperation;
  const MacAddress sender_mac = GetMac(payload + 8);
  if (!IsStationMac(sender_mac)) return ArpVerdict::kBadSender;
  packet->operation = operation;
  packet->sender_mac = sender_mac;
  packet->sender_ip = GetBe32(payload + 14);
  packet->target_mac = GetMac(payload + 18);
  packet->target_ip = GetBe32(payload + 24);
  return ArpVerdict::kAccept;
}

size_t BuildArpFrame(const MacAddress& destination, const ArpPacket& packet, uint8_t* out, size_t capacity) {
  if (capacity < kArpFrameSize) return 0;
  PutEthernetHeader(destination, packet.sender_mac, kEtherTypeArp, out, capacity);
  uint8_t wire[kArpPacketSize];
  EncodeArpPacket(packet, wire);
  memcpy(out + kEthernetHeaderSize, wire, sizeof wire);
  // Header and packet take 14 + 28 = 42 bytes, short of Ethernet's minimum of 60 before the
  // checksum.
  return PadEthernetFrame(out, kEthernetHeaderSize + kArpPacketSize, capacity);
}

size_t BuildArpRequest(const ArpStation& self, Ipv4Address target, uint8_t* out, size_t capacity) {
  // The target hardware address is what the request asks for: zeros (RFC 5227 asks for them).
  const ArpPacket request = {kArpRequest, self.mac, self.ip, kZeroMac, target};
  return BuildArpFrame(kBroadcastMac, request, out, capacity);
}

size_t BuildGratuitousArp(const ArpStation& self, uint8_t* out, size_t capacity) {
  return BuildArpRequest(self, self.ip, out, capacity);
}

size_t BuildArpReply(const ArpPacket& request, const ArpStation& self, uint8_t* out, size_t capacity) {
  const ArpPacket reply = {kArpReply, self.mac, self.ip, request.sender_mac, request.sender_ip};
  return BuildArpFrame(request.sender_mac, reply, out, capacity);
}

bool ArpCache::Lookup(Ipv4Address ip, uint32_t now, uint32_t max_age, MacAddress* mac) const {
  // Address 0 would otherwise match a free entry.
  if (ip == 0) return false;
  for (const Entry& entry : entries) {
    if (entry.ip != ip) continue;
    // The unsigned difference stays right when the clock wraps: learned at 0xFFFFFFF0 and read at
    // 0x10, the age is 0x20. An age equal to max_age still counts as fresh.
    if (now - entry.learned > max_age) return false;
    *mac = entry.mac;
    return true;
  }
  return false;
}

void ArpCache::Learn(Ipv4Address ip, const MacAddress& mac, uint32_t now, ArpAdmit admit) {
  if (!IsUnicastAddress(ip) || !IsStationMac(mac)) return;
  Entry* victim = &entries[0];
  for (Entry& entry : entries) {
    if (entry.ip == ip) {
      entry.mac = mac;
      entry.learned = now;
      return;
    }
    // A free entry before any used one; among used ones, the one learned longest ago.
    if (victim->ip != 0 && (entry.ip == 0 || now - entry.learned > now - victim->learned)) victim = &entry;
  }
  if (admit == ArpAdmit::kUpdate || (admit == ArpAdmit::kFreeSlot && victim->ip != 0)) return;
  victim->ip = ip;
  victim->mac = mac;
  victim->learned = now;
}

// Clearing the address alone frees the entry; Learn overwrites the rest on reuse.
void ArpCache::Forget(Ipv4Address ip) {
  for (Entry& entry : entries)
    if (entry.ip == ip) entry.ip = 0;
}

bool ReceiveArp(const ArpPacket& packet, const ArpStation& self, uint32_t now, ArpCache* cache) {
  // Our own frame, come back: nothing to learn or answer.
  if (SameMac(packet.sender_mac, self.mac)) return false;
  const bool for_us = self.ip != 0 && packet.target_ip == self.ip;
  if (packet.sender_ip != self.ip) {
    const ArpAdmit admit = !for_us                             ? ArpAdmit::kUpdate
                           : packet.sender_ip == cache->wanted ? ArpAdmit::kEvict
                                                               : ArpAdmit::kFreeSlot;
    cache->Learn(packet.sender_ip, packet.sender_mac, now, admit);
  }
  return for_us && packet.operation == kArpRequest;
}

}  // namespace protocol
