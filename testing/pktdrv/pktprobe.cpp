// PKTPROBE.COM: tries a packet driver as a client does, and prints what each call answered, one line each,
// for the DOSBox test to check: driver_info, access_type for IPv4 and ARP (and the refusals of a type that
// overlaps one taken), get_address, send_pkt (and the refusal of a frame over 1514 bytes), one DHCP
// DISCOVER out and the OFFER back through the receiver upcall, an ARP request and its reply (to the other
// handle), release_type. A class 6 (SLIP) driver is tried as one: one handle for all packets, no hardware
// address, a UDP datagram echoed.
//
//   PKTPROBE [vv [port]]   the driver's vector in hex (60 when not given); for a class 6 (SLIP) driver, the
//                          port of a UDP echo server at 10.0.2.2 instead of the DHCP and ARP exchanges
//
// Errorlevel: 0 when the driver was found and the OFFER and the ARP reply came, 1 no packet driver at the
// vector, 2 a call failed that should not have, 3 no OFFER or no ARP reply within 3 seconds.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "dos16/bios_ticks.h"
#include "dos16/own_segment.h"
#include "dos16/print_address.h"
#include "dos16/start.h"
#include "machine/far_compare.h"
#include "machine/machine.h"
#include "protocol/arp.h"
#include "protocol/dhcp.h"

namespace {

constexpr uint16_t kFrameCapacity = protocol::kEthernetMaxFrame;
constexpr uint32_t kTicksPerThreeSeconds = 55;

// The registers of one call, and the driver's entry (the vector's far address).
struct PacketFrame {
  uint16_t ax, bx, cx, dx, si, di, es, ds;
  uint8_t carry, unused;
  uint16_t entry_offset, entry_segment;
};
static_assert(sizeof(PacketFrame) == 22);

}  // namespace

// Shared with the receiver (pktprobe_receiver.S), which the driver calls at interrupt time.
extern "C" {
uint8_t g_frame[kFrameCapacity];
volatile uint16_t g_frame_length;
volatile uint16_t g_frame_handle;
volatile uint8_t g_frame_ready;
volatile uint16_t g_first_calls, g_second_calls, g_refused;
void PacketReceiver();
}

namespace {

// The driver is entered as an interrupt would enter it: flags pushed, then a far call. The frame is
// reached through BP (the stack segment, our own) while the driver's answer may have changed DS.
void PacketCall(PacketFrame& frame) {
  PacketFrame* p = &frame;
  asm volatile(
      "pushl %%ebp\n\t"
      "pushw %%ds\n\t"
      "pushw %%es\n\t"
      "pushw %%bx\n\t"
      "movw %%bx, %%bp\n\t"
      "movw 12(%%bp), %%es\n\t"
      "movw 0(%%bp), %%ax\n\t"
      "movw 2(%%bp), %%bx\n\t"
      "movw 4(%%bp), %%cx\n\t"
      "movw 6(%%bp), %%dx\n\t"
      "movw 8(%%bp), %%si\n\t"
      "movw 10(%%bp), %%di\n\t"
      "movw 14(%%bp), %%ds\n\t"
      "pushfw\n\t"
      "lcallw *18(%%bp)\n\t"
      "pushfw\n\t"
      "pushw %%bp\n\t"
      "movw %%sp, %%bp\n\t"
      "movw 4(%%bp), %%bp\n\t"
      "movw %%ax, 0(%%bp)\n\t"
      "movw %%bx, 2(%%bp)\n\t"
      "movw %%cx, 4(%%bp)\n\t"
      "movw %%dx, 6(%%bp)\n\t"
      "movw %%si, 8(%%bp)\n\t"
      "movw %%di, 10(%%bp)\n\t"
      "movw %%es, 12(%%bp)\n\t"
      "movw %%ds, 14(%%bp)\n\t"
      "popw %%ax\n\t"
      "popw %%ax\n\t"
      "andb $1, %%al\n\t"
      "movb %%al, 16(%%bp)\n\t"
      "popw %%bx\n\t"
      "popw %%es\n\t"
      "popw %%ds\n\t"
      "popl %%ebp"
      : "+b"(p)
      :
      : "eax", "ecx", "edx", "esi", "edi", "memory", "cc");
}

struct Driver {
  uint16_t offset, segment;

  PacketFrame Call(uint8_t function, PacketFrame frame) const {
    frame.ax = static_cast<uint16_t>(function << 8 | (frame.ax & 0xFF));
    frame.entry_offset = offset;
    frame.entry_segment = segment;
    PacketCall(frame);
    return frame;
  }
};

PacketFrame Registers() {
  PacketFrame frame = {};
  frame.ds = dos16::OwnSegment();
  frame.es = dos16::OwnSegment();
  return frame;
}

void PrintIp(const char* label, protocol::Ipv4Address a) {
  printf("%s ", label);
  dos16::PrintIpv4(a);
}

void PrintMac(const protocol::MacAddress& mac) {
  static const char kHex[] = "0123456789ABCDEF";
  char text[18];
  for (int i = 0; i < 6; ++i) {
    text[3 * i] = kHex[mac.bytes[i] >> 4];
    text[3 * i + 1] = kHex[mac.bytes[i] & 15];
    text[3 * i + 2] = i == 5 ? '\0' : ':';
  }
  printf("%s", text);
}

// access_type for class 1, any type, interface 0, with `type` of `length` bytes and our receiver.
PacketFrame Access(const Driver& driver, const uint8_t* type, uint16_t length, uint8_t interface_class = 1) {
  PacketFrame frame = Registers();
  frame.ax = interface_class;  // AL
  frame.bx = 0xFFFF;
  frame.dx = 0;
  frame.si = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(type));
  frame.cx = length;
  frame.di = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&PacketReceiver));
  return driver.Call(2, frame);
}

// "ok" and what `value` names, or "error" and the driver's error number.
void PrintOutcome(const char* what, const PacketFrame& frame, const char* value_name, uint16_t value) {
  if (frame.carry)
    printf("%s: error %d\n", what, frame.dx >> 8);
  else if (value_name != nullptr)
    printf("%s: %s %d\n", what, value_name, value);
  else
    printf("%s: ok\n", what);
}

// Waits up to 3 seconds for a frame that `wanted` takes; the others are let go.
template <typename Wanted>
bool AwaitFrame(Wanted wanted) {
  g_frame_ready = 0;
  const uint32_t start = dos16::BiosTicks();
  while (dos16::BiosTicks() - start < kTicksPerThreeSeconds) {
    if (!g_frame_ready) continue;
    if (wanted(static_cast<const uint8_t*>(g_frame), static_cast<size_t>(g_frame_length))) return true;
    g_frame_ready = 0;
  }
  return false;
}

// The runtime has no memcmp.
bool SameBytes(const uint8_t* a, const char* b, size_t size) {
  for (size_t i = 0; i < size; ++i)
    if (a[i] != static_cast<uint8_t>(b[i])) return false;
  return true;
}

// A driver of class 6 (SLIP): one handle for every packet, no hardware address, and a UDP datagram to
// 10.0.2.2:`port` from 10.0.2.15 that must come back as it went (the test's echo server).
int ProbeSlip(const Driver& driver, uint16_t port) {
  int failures = 0;
  const PacketFrame all = Access(driver, nullptr, 0, 6);
  PrintOutcome("access_type all", all, "handle", all.ax);
  PrintOutcome("access_type all again", Access(driver, nullptr, 0, 6), "handle", 0);
  static const uint8_t kIpv4[] = {0x08, 0x00};
  PrintOutcome("access_type 0800", Access(driver, kIpv4, 2, 6), "handle", 0);
  PrintOutcome("access_type class 1", Access(driver, nullptr, 0, 1), "handle", 0);
  if (all.carry) return 2;
  PacketFrame frame = Registers();
  frame.bx = all.ax;
  uint8_t unused[6];
  frame.di = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(unused));
  frame.cx = sizeof unused;
  PrintOutcome("get_address", driver.Call(6, frame), "length", driver.Call(6, frame).cx);

  static uint8_t out[1501];
  frame = Registers();
  frame.si = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(out));
  frame.cx = sizeof out;
  PrintOutcome("send_pkt 1501 bytes", driver.Call(4, frame), nullptr, 0);

  static const char kPayload[] = "PKTPROBE over SLIP";
  const protocol::UdpEndpoint local = {protocol::MakeIpv4(10, 0, 2, 15),
                                       static_cast<uint16_t>(40000 + (dos16::BiosTicks() & 0x3FFF))};
  const protocol::UdpEndpoint server = {protocol::MakeIpv4(10, 0, 2, 2), port};
  frame.cx = static_cast<uint16_t>(protocol::BuildUdpPacket(
      local, server, 1, reinterpret_cast<const uint8_t*>(kPayload), sizeof kPayload - 1, out, sizeof out));
  frame = driver.Call(4, frame);
  PrintOutcome("send_pkt datagram", frame, nullptr, 0);
  failures += frame.carry;
  int result = 0;
  if (AwaitFrame([&](const uint8_t* f, size_t n) {
        protocol::UdpDatagram udp;
        return protocol::ParseUdpPacket(f, n, local, &udp) == protocol::Ipv4Verdict::kAccept &&
               udp.source.address == server.address && udp.source.port == server.port &&
               udp.payload_size == sizeof kPayload - 1 && SameBytes(udp.payload, kPayload, udp.payload_size);
      })) {
    printf("echo: back from port %d, handle %d\n", port, g_frame_handle);
  } else {
    printf("echo: none\n");
    result = 3;
  }
  printf("receiver: first calls %d second calls %d refused %d\n", g_first_calls, g_second_calls, g_refused);
  frame = Registers();
  frame.bx = all.ax;
  PrintOutcome("release_type all", driver.Call(3, frame), nullptr, 0);
  return failures != 0 ? 2 : result;
}

uint8_t ParseVector(const char* text) {
  if (text == nullptr) return 0x60;
  unsigned value = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    const char d = *c >= 'a' ? static_cast<char>(*c - 32) : *c;
    if (d >= '0' && d <= '9')
      value = value * 16 + static_cast<unsigned>(d - '0');
    else if (d >= 'A' && d <= 'F')
      value = value * 16 + static_cast<unsigned>(d - 'A' + 10);
    else
      return 0;
  }
  return value >= 0x60 && value <= 0x80 ? static_cast<uint8_t>(value) : 0;
}

}  // namespace

int DosProgramMain(int argc, char** argv) {
  const uint8_t vector = ParseVector(argc > 1 ? argv[1] : nullptr);
  if (vector == 0) {
    printf("usage: PKTPROBE [vector], the vector in hex from 60 to 80\n");
    return 2;
  }
  const machine::FarPtr slot{static_cast<uint16_t>(vector * 4), 0};
  const Driver driver = {machine::PeekWord(slot), machine::PeekWord(slot + 2)};
  static const char kSignature[] = "PKT DRVR";
  if (!machine::SameFarBytes(machine::FarPtr{driver.offset, driver.segment} + 3, kSignature,
                             sizeof kSignature - 1)) {
    printf("no packet driver\n");
    return 1;
  }
  int failures = 0;

  PacketFrame frame = Registers();
  frame.ax = 0xFF;
  frame = driver.Call(1, frame);
  char name[40];
  uint16_t n = 0;
  for (; n + 1u < sizeof name; ++n) {
    name[n] = static_cast<char>(machine::PeekByte(machine::FarPtr{frame.si, frame.ds} + n));
    if (name[n] == '\0') break;
  }
  name[n] = '\0';
  printf("driver_info: carry %d version %d class %d type %d number %d functions %d name %s\n", frame.carry,
         frame.bx, frame.cx >> 8, frame.dx, frame.cx & 0xFF, frame.ax & 0xFF, name);
  failures += frame.carry;
  if (frame.cx >> 8 == 6) {
    uint16_t port = 0;
    for (const char* c = argc > 2 ? argv[2] : ""; *c >= '0' && *c <= '9'; ++c)
      port = static_cast<uint16_t>(port * 10 + (*c - '0'));
    return failures != 0 ? 2 : ProbeSlip(driver, port);
  }

  static const uint8_t kIpv4[] = {0x08, 0x00};
  static const uint8_t kArp[] = {0x08, 0x06};
  const PacketFrame ip = Access(driver, kIpv4, 2);
  PrintOutcome("access_type 0800", ip, "handle", ip.ax);
  const PacketFrame arp = Access(driver, kArp, 2);
  PrintOutcome("access_type 0806", arp, "handle", arp.ax);
  PrintOutcome("access_type 0800 again", Access(driver, kIpv4, 2), "handle", 0);
  PrintOutcome("access_type 08", Access(driver, kIpv4, 1), "handle", 0);
  PrintOutcome("access_type any", Access(driver, kIpv4, 0), "handle", 0);
  failures += ip.carry + arp.carry;
  if (ip.carry) return 2;

  uint8_t mac_bytes[6];
  frame = Registers();
  frame.bx = ip.ax;
  frame.di = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(mac_bytes));
  frame.cx = 5;
  PrintOutcome("get_address into 5 bytes", driver.Call(6, frame), "length", 0);
  frame.cx = sizeof mac_bytes;
  frame = driver.Call(6, frame);
  protocol::MacAddress mac;
  memcpy(mac.bytes, mac_bytes, sizeof mac_bytes);
  printf("get_address: carry %d length %d address ", frame.carry, frame.cx);
  PrintMac(mac);
  printf("\n");
  failures += frame.carry;

  static uint8_t out[kFrameCapacity + 1];
  frame = Registers();
  frame.si = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(out));
  frame.cx = kFrameCapacity + 1;
  PrintOutcome("send_pkt 1515 bytes", driver.Call(4, frame), nullptr, 0);

  const protocol::DhcpClient client = {mac, dos16::BiosTicks() * 2654435761u, 0};
  frame.cx = static_cast<uint16_t>(protocol::BuildDhcpDiscoverFrame(client, 1, out, sizeof out));
  frame = driver.Call(4, frame);
  PrintOutcome("send_pkt DISCOVER", frame, nullptr, 0);
  failures += frame.carry;

  int result = 0;
  protocol::DhcpLease offer;
  if (AwaitFrame([&](const uint8_t* f, size_t n) {
        return protocol::ParseDhcpFrame(client, f, n, &offer) == protocol::DhcpVerdict::kAccept &&
               offer.type == protocol::kDhcpOffer;
      })) {
    PrintIp("offer:", offer.address);
    PrintIp(" from", offer.server);
    PrintIp(" mask", offer.mask);
    PrintIp(" router", offer.router);
    PrintIp(" dns", offer.dns);
    printf(" lease %d, handle %d\n", static_cast<int>(offer.lease_seconds), g_frame_handle);
  } else {
    printf("offer: none\n");
    result = 3;
  }

  // The ARP reply comes to the other handle.
  const protocol::ArpStation self = {mac, offer.address};
  frame = Registers();
  frame.si = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(out));
  frame.cx = static_cast<uint16_t>(protocol::BuildArpRequest(self, offer.server, out, sizeof out));
  frame = driver.Call(4, frame);
  failures += frame.carry;
  protocol::ArpPacket reply;
  if (AwaitFrame([&](const uint8_t* f, size_t n) {
        protocol::EthernetFrame ethernet;
        return protocol::ParseEthernetFrame(f, n, &ethernet) == protocol::EthernetVerdict::kAccept &&
               ethernet.type == protocol::kEtherTypeArp &&
               protocol::ParseArpPacket(ethernet.payload, ethernet.payload_size, &reply) ==
                   protocol::ArpVerdict::kAccept &&
               reply.operation == protocol::kArpReply && reply.sender_ip == offer.server;
      })) {
    PrintIp("arp:", reply.sender_ip);
    printf(" at ");
    PrintMac(reply.sender_mac);
    printf(", handle %d\n", g_frame_handle);
  } else {
    printf("arp: none\n");
    result = 3;
  }

  // The same again while the last frame is still unread: the receiver refuses the reply (0:0), and the
  // driver must then not make the second call.
  frame = driver.Call(4, frame);
  failures += frame.carry;
  for (const uint32_t start = dos16::BiosTicks(); dos16::BiosTicks() - start < 9;) {
  }
  printf("receiver: first calls %d second calls %d refused %d\n", g_first_calls, g_second_calls, g_refused);

  frame = Registers();
  frame.bx = ip.ax;
  PrintOutcome("release_type ip", driver.Call(3, frame), nullptr, 0);
  PrintOutcome("release_type ip again", driver.Call(3, frame), nullptr, 0);
  frame.bx = arp.ax;
  PrintOutcome("release_type arp", driver.Call(3, frame), nullptr, 0);
  frame.bx = 0x1234;
  PrintOutcome("get_address with no handle", driver.Call(6, frame), "length", 0);
  if (failures != 0) return 2;
  return result;
}
