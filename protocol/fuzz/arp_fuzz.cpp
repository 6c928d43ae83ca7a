// Feeds a station arbitrary frames, as its packet driver would, and checks what must hold for each: a
// packet is accepted only with every fixed field right and decodes to the bytes it came from; a reply is
// due only to a request for our address; the reply built parses back as the answer to it; the table
// never holds an address it must not learn, nor one address twice; and the answer of the address we ask
// for is always taken.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>

#include "protocol/arp.h"
#include "protocol/big_endian.h"
#include "protocol/route.h"

namespace {

constexpr protocol::MacAddress kOurMac = {{0x02, 0x00, 0x5E, 0x10, 0x20, 0x30}};

void CheckTable(const protocol::ArpCache& cache, const protocol::ArpStation& self) {
  using namespace protocol;
  for (size_t i = 0; i < ArpCache::kEntries; ++i) {
    const ArpCache::Entry& entry = cache.entries[i];
    if (entry.ip == 0) continue;
    if (!IsUnicastAddress(entry.ip) || entry.ip == self.ip || !IsStationMac(entry.mac)) abort();
    for (size_t j = i + 1; j < ArpCache::kEntries; ++j)
      if (cache.entries[j].ip == entry.ip) abort();
  }
}

void Receive(const uint8_t* data, size_t size, const protocol::ArpStation& self, uint32_t now,
             protocol::ArpCache* cache) {
  using namespace protocol;
  // The frame in a block of its own size, so a read past it is seen.
  std::unique_ptr<uint8_t[]> frame(new uint8_t[size == 0 ? 1 : size]);
  memcpy(frame.get(), data, size);
  EthernetFrame ethernet;
  if (ParseEthernetFrame(frame.get(), size, &ethernet) != EthernetVerdict::kAccept) return;
  if (ethernet.type != kEtherTypeArp) return;
  ArpPacket packet;
  const ArpVerdict verdict = ParseArpPacket(ethernet.payload, ethernet.payload_size, &packet);
  if (verdict != ArpVerdict::kAccept) {
    if (verdict == ArpVerdict::kTruncated && ethernet.payload_size >= kArpPacketSize) abort();
    return;
  }
  uint8_t again[kArpPacketSize];
  EncodeArpPacket(packet, again);
  if (memcmp(again, ethernet.payload, kArpPacketSize) != 0) abort();
  if (!IsStationMac(packet.sender_mac)) abort();

  const bool reply_due = ReceiveArp(packet, self, now, cache);
  CheckTable(*cache, self);
  // The answer we asked for is always kept, whoever else filled the table.
  MacAddress mac;
  if (self.ip != 0 && packet.target_ip == self.ip && packet.sender_ip == cache->wanted &&
      IsUnicastAddress(packet.sender_ip) && !SameMac(packet.sender_mac, self.mac) &&
      (!cache->Lookup(packet.sender_ip, now, 0, &mac) || !SameMac(mac, packet.sender_mac)))
    abort();
  if (!reply_due) return;
  if (self.ip == 0 || packet.target_ip != self.ip || packet.operation != kArpRequest ||
      SameMac(packet.sender_mac, self.mac))
    abort();
  uint8_t out[kArpFrameSize];
  if (BuildArpReply(packet, self, out, sizeof out) != kArpFrameSize) abort();
  EthernetFrame reply_frame;
  ArpPacket reply;
  if (ParseEthernetFrame(out, sizeof out, &reply_frame) != EthernetVerdict::kAccept ||
      ParseArpPacket(reply_frame.payload, reply_frame.payload_size, &reply) != ArpVerdict::kAccept)
    abort();
  if (reply.operation != kArpReply || reply.target_ip != packet.sender_ip ||
      !SameMac(reply_frame.destination, packet.sender_mac) || !SameMac(reply.sender_mac, self.mac) ||
      reply.sender_ip != self.ip)
    abort();
}

}  // namespace

// Input: our address (4 bytes), then records of a tick step (1 byte), a length (1 byte) and that many bytes
// of frame.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace protocol;
  if (size < 4) return 0;
  const ArpStation self = {kOurMac, GetBe32(data)};
  ArpCache cache{};
  // A neighbour we ask for: its answer may take a full table's oldest entry.
  cache.wanted = self.ip ^ 1;
  uint32_t now = 0xFFFFFF00u;  // near the wrap, so ages cross it
  size_t at = 4;
  while (at + 2 <= size) {
    now += data[at];
    const size_t length = data[at + 1] < size - at - 2 ? data[at + 1] : size - at - 2;
    Receive(data + at + 2, length, self, now, &cache);
    at += 2 + length;
    MacAddress mac;
    for (const ArpCache::Entry& entry : cache.entries)
      if (entry.ip != 0 && cache.Lookup(entry.ip, now, 0xFF, &mac) && !SameMac(mac, entry.mac)) abort();
  }
  return 0;
}
