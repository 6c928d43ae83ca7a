// The packet-driver path of the IP link: the driver's interface as QREDIR calls it, the slots its receiver
// fills, and what the loader uses of them before the program stays resident (DHCP, the announcement).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "protocol/arp.h"
#include "resident.h"

namespace qredir {

// The registers of one call (packet_driver.S reads and writes them at these offsets).
struct PacketRegisters {
  uint16_t ax, bx, cx, dx, si, di, es, ds;
  uint8_t carry;
};

// The driver's functions (AH) and the classes QREDIR takes.
inline constexpr uint8_t kDriverInfo = 1;
inline constexpr uint8_t kAccessType = 2;
inline constexpr uint8_t kReleaseType = 3;
inline constexpr uint8_t kSendPacket = 4;
inline constexpr uint8_t kGetAddress = 6;
inline constexpr uint8_t kClassEthernet = 1;
inline constexpr uint8_t kClassSlip = 6;

// A slot holds an IPv4 packet of 576 bytes in an Ethernet frame: what QREDIR takes of IPv4 (as on SLIP).
inline constexpr size_t kSlotCapacity = protocol::kEthernetHeaderSize + 576;
inline constexpr size_t kSlots = 2;
// How long a neighbour's hardware address is trusted, in BIOS ticks (about 10 minutes).
inline constexpr uint32_t kArpMaxAge = 10920;

// Fills qredir_slot_address.
void SetUpSlots();

// Calls the driver at qredir_packet_entry with function `function` and the other registers of `in`;
// returns what it left in them.
PacketRegisters CallDriver(uint8_t function, PacketRegisters in);

// The next frame the receiver took (a whole Ethernet frame, or on class 6 an IPv4 packet), valid until
// the next call; nullptr when none waits. ARP requests for our address are answered on the way.
const uint8_t* ReceiveFrame(size_t* size);
// Frees every slot: what came before a request is stale.
void DropFrames();
// Hands a frame to the driver; false when it refuses.
bool SendFrame(const uint8_t* frame, size_t size);

// Ticks for the ARP table.
uint32_t ArpNow();
extern protocol::ArpCache arp_cache;

}  // namespace qredir

extern "C" {
extern uint16_t qredir_packet_entry[2];  // offset, segment
extern qredir::PacketRegisters qredir_packet_registers;
extern uint8_t qredir_slots[qredir::kSlots][qredir::kSlotCapacity];
extern volatile uint8_t qredir_slot_state[qredir::kSlots];
extern volatile uint16_t qredir_slot_length[qredir::kSlots];
// The slots' offsets, set by SetUpSlots before the driver can call the receiver.
extern uint16_t qredir_slot_address[qredir::kSlots];
extern const uint16_t qredir_slot_capacity;
void qredir_packet_call();
extern const char qredir_packet_receiver[];
}
