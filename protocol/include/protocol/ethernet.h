// Ethernet II frames (DIX): destination and source hardware addresses, the EtherType, the payload. The
// frame check sequence is the card's business and never reaches a packet driver's client.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace protocol {

inline constexpr size_t kMacAddressSize = 6;
inline constexpr size_t kEthernetHeaderSize = 14;
inline constexpr size_t kEthernetMaxPayload = 1500;
inline constexpr size_t kEthernetMaxFrame = kEthernetHeaderSize + kEthernetMaxPayload;  // 1514
// The shortest frame a card sends, without its check sequence: shorter ones are padded with zeros.
inline constexpr size_t kEthernetMinFrame = 60;
// EtherTypes start here; a smaller value in that field is an IEEE 802.3 length, not a type.
inline constexpr uint16_t kEtherTypeMin = 0x0600;
inline constexpr uint16_t kEtherTypeIpv4 = 0x0800;
inline constexpr uint16_t kEtherTypeArp = 0x0806;

struct MacAddress {
  uint8_t bytes[kMacAddressSize];
};
static_assert(sizeof(MacAddress) == kMacAddressSize);

inline constexpr MacAddress kBroadcastMac = {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
inline constexpr MacAddress kZeroMac = {{0, 0, 0, 0, 0, 0}};

bool SameMac(const MacAddress& a, const MacAddress& b);
// The group bit (the first byte's lowest): broadcast and multicast addresses, never a station's own.
inline bool IsGroupMac(const MacAddress& mac) {
  return (mac.bytes[0] & 1) != 0;
}
// An address a station can have: not a group's, and not all zeros (what an unset card or a forger sends).
inline bool IsStationMac(const MacAddress& mac) {
  return !IsGroupMac(mac) && !SameMac(mac, kZeroMac);
}

void PutMac(uint8_t* p, const MacAddress& mac);
MacAddress GetMac(const uint8_t* p);

// Writes the 14-byte header at `out`; false when `capacity` is smaller.
bool PutEthernetHeader(const MacAddress& destination, const MacAddress& source, uint16_t type, uint8_t* out,
                       size_t capacity);

// Pads a frame of `size` bytes at `frame` with zeros to the shortest a card sends. Returns the new size, or
// 0 when the frame is shorter than its header, longer than 1514 bytes, or the padding does not fit
// `capacity`.
size_t PadEthernetFrame(uint8_t* frame, size_t size, size_t capacity);

enum class EthernetVerdict : uint8_t {
  kAccept,
  kTruncated,  // shorter than the header
  kOversized,  // longer than 1514 bytes
  kNotTypeII,  // an 802.3 length where the EtherType belongs
};

// A checked frame: `payload` points into the bytes given and holds everything after the header (padding
// included: the protocol inside knows its own length).
struct EthernetFrame {
  MacAddress destination, source;
  uint16_t type;
  const uint8_t* payload;
  size_t payload_size;
};
EthernetVerdict ParseEthernetFrame(const uint8_t* frame, size_t size, EthernetFrame* parsed);

// The IPv4 packet in a frame to `station` or to all: a driver (or a hub, or a card in promiscuous mode)
// may pass on frames to others, which are not ours to take. True with the packet (padding included) in
// *packet and *packet_size.
bool TakeIpv4Frame(const uint8_t* frame, size_t size, const MacAddress& station, const uint8_t** packet,
                   size_t* packet_size);

}  // namespace protocol
