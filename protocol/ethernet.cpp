#include "protocol/ethernet.h"

#include <string.h>

#include "protocol/big_endian.h"

namespace protocol {

bool SameMac(const MacAddress& a, const MacAddress& b) {
  // A loop, not memcmp: the DOS runtime has no memcmp.
  uint8_t difference = 0;
  for (size_t i = 0; i < kMacAddressSize; ++i) difference |= static_cast<uint8_t>(a.bytes[i] ^ b.bytes[i]);
  return difference == 0;
}

void PutMac(uint8_t* p, const MacAddress& mac) {
  memcpy(p, mac.bytes, kMacAddressSize);
}

MacAddress GetMac(const uint8_t* p) {
  MacAddress mac;
  memcpy(mac.bytes, p, kMacAddressSize);
  return mac;
}

bool PutEthernetHeader(const MacAddress& destination, const MacAddress& source, uint16_t type, uint8_t* out,
                       size_t capacity) {
  if (capacity < kEthernetHeaderSize) return false;
  PutMac(out, destination);
  PutMac(out + kMacAddressSize, source);
  PutBe16(out + 2 * kMacAddressSize, type);
  return true;
}

// Returns the size to send, or 0 when the frame is refused. Capacity counts only if padding must
// be written.
size_t PadEthernetFrame(uint8_t* frame, size_t size, size_t capacity) {
  if (size < kEthernetHeaderSize || size > kEthernetMaxFrame) return 0;
  if (size >= kEthernetMinFrame) return size;
  if (capacity < kEthernetMinFrame) return 0;
  memset(frame + size, 0, kEthernetMinFrame - size);
  return kEthernetMinFrame;
}

EthernetVerdict ParseEthernetFrame(const uint8_t* frame, size_t size, EthernetFrame* parsed) {
  if (size < kEthernetHeaderSize) return EthernetVerdict::kTruncated;
  if (size > kEthernetMaxFrame) return EthernetVerdict::kOversized;
  const uint16_t type = GetBe16(frame + 2 * kMacAddressSize);
  // In 802.3 frames this field is a length: 1500 (0x05DC) is refused here, 0x0600 passes.
  if (type < kEtherTypeMin) return EthernetVerdict::kNotTypeII;
  parsed->destination = GetMac(frame);
  parsed->source = GetMac(frame + kMacAddressSize);
  parsed->type = type;
  // Points into the frame, so that buffer must outlive the parsed result. Padding counts as
  // payload.
  parsed->payload = frame + kEthernetHeaderSize;
  parsed->payload_size = size - kEthernetHeaderSize;
  return EthernetVerdict::kAccept;
}

bool TakeIpv4Frame(const uint8_t* frame, size_t size, const MacAddress& station, const uint8_t** packet,
                   size_t* packet_size) {
  EthernetFrame parsed;
  if (ParseEthernetFrame(frame, size, &parsed) != EthernetVerdict::kAccept || parsed.type != kEtherTypeIpv4 ||
      !(SameMac(parsed.destination, station) || SameMac(parsed.destination, kBroadcastMac)))
    return false;
  *packet = parsed.payload;
  *packet_size = parsed.payload_size;
  return true;
}

}  // namespace protocol
