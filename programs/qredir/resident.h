// QREDIR's resident part: what stays in memory to answer the redirector's two services, and the settings
// the loader leaves it. Everything here runs inside an INT 21h call and never calls DOS.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "machine/machine.h"
#include "machine/records.h"
#include "machine/redirector.h"
#include "protocol/ethernet.h"
#include "protocol/ipv4.h"
#include "protocol/route.h"
#include "protocol/zone.h"

namespace qredir {

// Carries one time request for the computer name `name` (`length` bytes, 1 to 253): 0 with *reply
// filled, or an error number.
using Link = uint16_t (*)(const char* name, size_t length, TimeOfDayInfo* reply);

inline constexpr size_t kMaxHostName = 15;
inline constexpr size_t kMaxHosts = 12;
inline constexpr size_t kMaxSuffix = 63;
inline constexpr uint16_t kNtpPort = 123;

struct Host {
  char name[kMaxHostName + 1];  // NUL-terminated, compared without regard to case
  protocol::UdpEndpoint server;
};

// How the IP link's packets go out and come in: SLIP on the serial line, or a packet driver.
struct PacketPath {
  // Made ready for one request.
  void (*open)();
  // `size` bytes at `packet`, which has kLinkHeadroom bytes before it free for a link header.
  void (*send)(uint8_t* packet, size_t size);
  // The next IPv4 packet that came (*size bytes, at *at on ip_clock), valid until the next call; nullptr
  // when none has.
  const uint8_t* (*receive)(size_t* size, uint64_t* at);
  // Before the first packet to `destination`: 0, or the error of a path that cannot reach it (nullptr:
  // nothing to do).
  uint16_t (*reach)(protocol::Ipv4Address destination, uint64_t deadline);
};
inline constexpr size_t kLinkHeadroom = protocol::kEthernetHeaderSize;
extern const PacketPath kSlipPath;
extern const PacketPath kPacketDriverPath;

// What both links read.
struct Settings {
  char computer_name[kWorkstationNameFieldSize] = "WKSTA";
  uint16_t uart = 0x3F8;
  uint16_t divisor = 12;  // 9600 bps
  uint32_t timeout_ms = 3000;
  Link link = nullptr;
  const PacketPath* path = nullptr;  // the IP link's; here, where /U finds which one a loaded copy uses
};

// What the IP link reads besides.
struct IpSettings {
  protocol::Ipv4Address own = 0;
  protocol::Ipv4Address dns = 0;  // 0: no name server
  bool align = true;
  uint8_t suffix_length = 0;
  char suffix[kMaxSuffix + 1] = {};
  uint8_t host_count = 0;
  Host hosts[kMaxHosts] = {};
  protocol::ZoneRule zone = {};
};

// What the packet-driver path reads besides: the driver's handles, the interface's hardware address
// (Ethernet only), and the IPv4 configuration (own address and DNS server also in IpSettings).
struct PacketSettings {
  uint16_t ip_handle = 0;
  uint16_t arp_handle = 0;  // 0: class 6, no ARP
  bool ethernet = false;
  protocol::MacAddress mac = {};
  protocol::Ipv4Config config = {};
};

extern Settings settings;
extern IpSettings ip_settings;
extern PacketSettings packet_settings;

// The registers of the INT 21h call being served (entry.S fills it and gives AX, DX and the carry back).
extern "C" machine::Int21Frame qredir_caller;
extern "C" void QredirServe();

// The links.
uint16_t GatewayLink(const char* name, size_t length, TimeOfDayInfo* reply);
uint16_t IpLink(const char* name, size_t length, TimeOfDayInfo* reply);

// The gateway link's wait in BIOS ticks for a request of `name_length` bytes: the budget, the gateway's
// wait for the server's whole second, both frames at the line's speed and a margin for the hosts on the way.
uint32_t GatewayWaitTicks(uint32_t timeout_ms, uint16_t divisor, size_t name_length);

}  // namespace qredir

// The interrupt entries and what they keep (entry.S): the vectors they chain to, the multiplex number and
// the signature a loaded copy answers with, the top of the resident stack, the link's PIT flag.
extern "C" {
extern uint16_t qredir_old_int21[2];
extern uint16_t qredir_old_int2f[2];
extern uint8_t qredir_multiplex;
extern uint8_t qredir_pit_changed;
extern uint16_t qredir_stack_top;
extern const char qredir_signature[];
extern const uint16_t qredir_services[2];
extern const char qredir_int21[];
extern const char qredir_int2f[];
}
