#include "packet_setup.h"

#include <stdio.h>

#include "dos16/print_address.h"
#include "ip_client.h"
#include "machine/far_compare.h"
#include "machine/machine.h"
#include "own_segment.h"
#include "packet_link.h"
#include "protocol/dhcp.h"

namespace qredir {
namespace {

using machine::FarPtr;

constexpr uint8_t kFirstVector = 0x60;
constexpr uint8_t kLastVector = 0x80;
constexpr uint16_t kSignatureOffset = 3;
constexpr char kSignature[] = "PKT DRVR";
constexpr uint16_t kAnyType = 0xFFFF;
// DHCP's wait at load: requests at 0, 0.5, 1.5, 3.5 and 7.5 s, an answer taken until 8 s.
constexpr uint32_t kDhcpWaitMs = 8000;

enum Exit : int {
  kExitNoDriver = 8,
  kExitDriverRefused = 9,
  kExitNoDhcp = 10,
};

const uint8_t kIpv4Type[] = {0x08, 0x00};
const uint8_t kArpType[] = {0x08, 0x06};

uint8_t vector_used;
uint8_t driver_class;
bool from_dhcp;
uint32_t lease_seconds;

PacketRegisters Registers() {
  PacketRegisters r{};
  r.ds = r.es = OwnSegment();
  return r;
}

// The interrupt vector's far address, read from the vector table.
FarPtr VectorAt(uint8_t n) {
  const FarPtr slot{static_cast<uint16_t>(n * 4u), 0};
  return FarPtr{machine::PeekWord(slot), machine::PeekWord(slot + 2)};
}

bool HasSignature(FarPtr handler) {
  if (handler.segment == 0 && handler.offset == 0) return false;
  return machine::SameFarBytes(handler + kSignatureOffset, kSignature, sizeof kSignature - 1);
}

// 0 with the handle in *handle, or the driver's error number.
uint8_t AccessType(const uint8_t* type, uint16_t length, uint16_t* handle) {
  PacketRegisters r = Registers();
  r.ax = driver_class;
  r.bx = kAnyType;
  r.dx = 0;
  r.si = Offset(type);
  r.cx = length;
  r.di = Offset(qredir_packet_receiver);
  r = CallDriver(kAccessType, r);
  if (r.carry) return static_cast<uint8_t>(r.dx >> 8);
  *handle = r.ax;
  return 0;
}

void Release(uint16_t handle) {
  if (handle == 0) return;
  PacketRegisters r = Registers();
  r.bx = handle;
  CallDriver(kReleaseType, r);
}

void ReleaseAll() {
  Release(packet_settings.ip_handle);
  Release(packet_settings.arp_handle);
  packet_settings.ip_handle = packet_settings.arp_handle = 0;
}

int Refused(const char* what, uint8_t error) {
  printf("QREDIR: the packet driver refuses %s (error %d)\n", what, error);
  ReleaseAll();
  return kExitDriverRefused;
}

// "60h": the vector as DOS users write it.
const char* Hex(uint8_t n) {
  static char text[4];
  constexpr char kDigits[] = "0123456789ABCDEF";
  text[0] = kDigits[n >> 4];
  text[1] = kDigits[n & 0xF];
  text[2] = 'h';
  return text;
}

// DISCOVER, OFFER, REQUEST, ACK; a NAK starts again. True with the lease's configuration.
bool RunDhcp(protocol::Ipv4Config* config) {
  protocol::DhcpClient client{packet_settings.mac, IpRandom(), 0};
  static uint8_t frame[protocol::kDhcpClientFrameSize];
  protocol::DhcpLease offer{};
  bool requesting = false;
  const uint64_t start = ip_clock.Now();
  const uint64_t deadline = start + dos16::MsToPitCounts(kDhcpWaitMs);
  uint16_t ip_id = static_cast<uint16_t>(IpRandom());
  for (Schedule schedule(start); ip_clock.Now() < deadline;) {
    if (schedule.Due(ip_clock.Now())) {
      const size_t n = requesting
                           ? protocol::BuildDhcpRequestFrame(client, offer, ++ip_id, frame, sizeof frame)
                           : protocol::BuildDhcpDiscoverFrame(client, ++ip_id, frame, sizeof frame);
      SendFrame(frame, n);
    }
    size_t size;
    const uint8_t* received = ReceiveFrame(&size);
    if (received == nullptr) continue;
    protocol::DhcpLease reply;
    if (protocol::ParseDhcpFrame(client, received, size, &reply) != protocol::DhcpVerdict::kAccept) continue;
    switch (protocol::ClassifyDhcpReply(reply, requesting, offer)) {
      case protocol::DhcpEvent::kOffer:
        offer = reply;
        requesting = true;
        schedule = Schedule(ip_clock.Now());
        break;
      case protocol::DhcpEvent::kBound:
        *config = protocol::DhcpConfig(reply);
        lease_seconds = reply.lease_seconds;
        return true;
      case protocol::DhcpEvent::kRefused:
        requesting = false;
        client.xid = IpRandom();
        schedule = Schedule(ip_clock.Now());
        break;
      case protocol::DhcpEvent::kIgnore:
        break;
    }
  }
  return false;
}

}  // namespace

int SetUpPacketLink(const Options& options) {
  vector_used = options.packet_vector;
  if (vector_used != 0) {
    if (!HasSignature(VectorAt(vector_used))) {
      printf("QREDIR finds no packet driver on INT %s\n", Hex(vector_used));
      return kExitNoDriver;
    }
  } else {
    for (uint16_t n = kFirstVector; n <= kLastVector && vector_used == 0; ++n)
      if (HasSignature(VectorAt(static_cast<uint8_t>(n)))) vector_used = static_cast<uint8_t>(n);
    if (vector_used == 0) {
      printf("QREDIR finds no packet driver on INT 60h to 80h (load the card's driver first)\n");
      return kExitNoDriver;
    }
  }
  const FarPtr entry = VectorAt(vector_used);
  qredir_packet_entry[0] = entry.offset;
  qredir_packet_entry[1] = entry.segment;

  PacketRegisters info = Registers();
  info.ax = 0xFF;
  info.bx = 0;
  info = CallDriver(kDriverInfo, info);
  if (info.carry) return Refused("driver_info", static_cast<uint8_t>(info.dx >> 8));
  driver_class = static_cast<uint8_t>(info.cx >> 8);
  if (driver_class != kClassEthernet && driver_class != kClassSlip) {
    printf("QREDIR: the packet driver is of class %d, neither Ethernet (1) nor SLIP (6)\n", driver_class);
    return kExitDriverRefused;
  }
  packet_settings.ethernet = driver_class == kClassEthernet;
  SetUpSlots();
  if (!packet_settings.ethernet && options.dhcp) {
    printf("QREDIR: DHCP needs Ethernet; on a SLIP packet driver give the address (/I:a.b.c.d)\n");
    return kExitDriverRefused;
  }
  uint8_t error;
  if (packet_settings.ethernet) {
    if ((error = AccessType(kIpv4Type, sizeof kIpv4Type, &packet_settings.ip_handle)) != 0)
      return Refused("access_type 0800h", error);
    if ((error = AccessType(kArpType, sizeof kArpType, &packet_settings.arp_handle)) != 0)
      return Refused("access_type 0806h", error);
    PacketRegisters r = Registers();
    r.bx = packet_settings.ip_handle;
    r.di = Offset(packet_settings.mac.bytes);
    r.cx = sizeof packet_settings.mac.bytes;
    r = CallDriver(kGetAddress, r);
    if (r.carry) return Refused("get_address", static_cast<uint8_t>(r.dx >> 8));
    if (r.cx != protocol::kMacAddressSize || protocol::IsGroupMac(packet_settings.mac)) {
      printf("QREDIR: the packet driver's hardware address is not a station's\n");
      ReleaseAll();
      return kExitDriverRefused;
    }
  } else if ((error = AccessType(nullptr, 0, &packet_settings.ip_handle)) != 0) {
    return Refused("access_type for all packets", error);
  }

  protocol::Ipv4Config config{options.ip_settings.own, options.mask, options.router, options.ip_settings.dns};
  from_dhcp = options.dhcp;
  if (from_dhcp) {
    if (!RunDhcp(&config)) {
      printf("QREDIR: no DHCP server answered within %d s; give the address (/I:a.b.c.d) or try again\n",
             static_cast<int>(kDhcpWaitMs / 1000));
      ReleaseAll();
      return kExitNoDhcp;
    }
    if (options.ip_settings.dns != 0) config.dns = options.ip_settings.dns;
  }
  packet_settings.config = config;
  ip_settings.own = config.address;
  ip_settings.dns = config.dns;
  if (packet_settings.ethernet) {
    static uint8_t frame[protocol::kArpFrameSize];
    const size_t n = protocol::BuildGratuitousArp(protocol::ArpStation{packet_settings.mac, config.address},
                                                  frame, sizeof frame);
    SendFrame(frame, n);
  }
  return 0;
}

void PrintPacketLink() {
  printf("QREDIR loaded on the packet driver at INT %s (class %d), IP ", Hex(vector_used), driver_class);
  dos16::PrintIpv4(packet_settings.config.address);
  if (from_dhcp) {
    printf(" from DHCP (");
    if (lease_seconds == protocol::kDhcpLeaseInfinite)
      printf("lease without end)");
    else
      printf("lease %d s)", static_cast<int>(lease_seconds));
  }
  printf(", ");
}

bool ReleasePacketLink(uint16_t copy) {
  const auto word = [copy](const void* at) { return machine::PeekWord(FarPtr{Offset(at), copy}); };
  qredir_packet_entry[0] = word(&qredir_packet_entry[0]);
  qredir_packet_entry[1] = word(&qredir_packet_entry[1]);
  const uint16_t* const handles[] = {&packet_settings.ip_handle, &packet_settings.arp_handle};
  for (const uint16_t* handle : handles) {
    const uint16_t h = word(handle);
    if (h == 0) continue;
    PacketRegisters r = Registers();
    r.bx = h;
    r = CallDriver(kReleaseType, r);
    if (r.carry) {
      printf("QREDIR cannot be unloaded: the packet driver refuses release_type (error %d)\n", r.dx >> 8);
      return false;
    }
  }
  return true;
}

}  // namespace qredir
