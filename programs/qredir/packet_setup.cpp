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
// A packet driver's handler opens with a 3-byte jump, and the signature text follows it.
constexpr uint16_t kSignatureOffset = 3;
constexpr char kSignature[] = "PKT DRVR";
constexpr uint16_t kAnyType = 0xFFFF;
// DHCP's wait at load: requests at 0, 0.5, 1.5, 3.5 and 7.5 s, an answer taken until 8 s.
constexpr uint32_t kDhcpWaitMs = 8000;

enum Exit : int {
  kExitNoDriver = 8,
  kExitDriverRefused = 9,
  kExitNoDhcp = 10,
  kExitBadConfig = 12,
};

// In the byte order of the frame: 0800h goes high byte first.
const uint8_t kIpv4Type[] = {0x08, 0x00};
const uint8_t kArpType[] = {0x08, 0x06};

uint8_t vector_used;
uint8_t driver_class;
bool from_dhcp;
// The lease the ACK gave, for the load message.
uint32_t lease_seconds;
bool lease_given;

PacketRegisters Registers() {
  PacketRegisters r{};
  r.ds = r.es = OwnSegment();
  return r;
}

// The interrupt vector's far address, read from the vector table.
FarPtr VectorAt(uint8_t n) {
  // Each vector takes 4 bytes at segment 0, offset word first: INT 60h is at 0180h.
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
  // CallDriver puts the function in AH and keeps AL, so the class goes through. A length of 0 in
  // CX, as for SLIP, asks for packets of every type.
  r.ax = driver_class;
  r.bx = kAnyType;
  r.dx = 0;
  r.si = Offset(type);
  r.cx = length;
  r.di = Offset(qredir_packet_receiver);
  r = CallDriver(kAccessType, r);
  // The driver reports failure in the carry flag, with the error number in DH.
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
  // Static, so text[3] is the zero that ends the string; the next call overwrites the result.
  static char text[4];
  constexpr char kDigits[] = "0123456789ABCDEF";
  text[0] = kDigits[n >> 4];
  text[1] = kDigits[n & 0xF];
  text[2] = 'h';
  return text;
}

// "1234 s": a lease's seconds in unsigned decimal.
const char* Seconds(uint32_t n) {
  static char text[sizeof "4294967295 s"];
  char* p = text + sizeof text - 1;
  *p = '\0';
  *--p = 's';
  *--p = ' ';
  do {
    *--p = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  return p;
}

const char* FaultName(protocol::Ipv4ConfigFault fault) {
  switch (fault) {
    case protocol::Ipv4ConfigFault::kAddress:
      return "address";
    case protocol::Ipv4ConfigFault::kMask:
      return "subnet mask";
    default:
      return "router";
  }
}

// DISCOVER, OFFER, REQUEST, ACK; a NAK starts again, up to DhcpProgress's limit. True with the lease's
// configuration; false with *progress saying what went wrong.
bool RunDhcp(protocol::Ipv4Config* config, protocol::DhcpProgress* progress) {
  protocol::DhcpClient client{packet_settings.mac, IpRandom(), 0};
  // On the loader's stack (4 KiB, a fraction of it used): what lies in .bss counts against the memory the
  // loader needs to start at all, as when it is loaded high.
  uint8_t frame[protocol::kDhcpClientFrameSize];
  const uint64_t start = ip_clock.Now();
  const uint64_t deadline = start + dos16::MsToPitCounts(kDhcpWaitMs);
  uint16_t ip_id = static_cast<uint16_t>(IpRandom());
  for (Schedule schedule(start); ip_clock.Now() < deadline && !progress->GaveUp();) {
    if (schedule.Due(ip_clock.Now())) {
      const size_t n =
          progress->requesting()
              ? protocol::BuildDhcpRequestFrame(client, progress->offer(), ++ip_id, frame, sizeof frame)
              : protocol::BuildDhcpDiscoverFrame(client, ++ip_id, frame, sizeof frame);
      SendFrame(frame, n);
    }
    size_t size;
    const uint8_t* received = ReceiveFrame(&size);
    protocol::DhcpLease reply;
    if (received == nullptr ||
        protocol::ParseDhcpFrame(client, received, size, &reply) != protocol::DhcpVerdict::kAccept)
      continue;
    switch (progress->Take(reply)) {
      case protocol::DhcpEvent::kBound:
        *config = protocol::DhcpConfig(reply);
        lease_seconds = reply.lease_seconds;
        lease_given = reply.lease_given;
        return true;
      case protocol::DhcpEvent::kRefused:
        client.xid = IpRandom();
        [[fallthrough]];
      case protocol::DhcpEvent::kOffer:
        schedule = Schedule(ip_clock.Now());
        break;
      default:
        break;
    }
  }
  return false;
}

// What DHCP's failure says: NAKs first (a server answered), then an offer we could not use, then silence.
void PrintDhcpFailure(const protocol::DhcpProgress& progress) {
  if (progress.refusals() != 0)
    printf("QREDIR: DHCP refused the address (NAK) %d times", progress.refusals());
  else if (progress.fault() != protocol::Ipv4ConfigFault::kNone)
    printf("QREDIR: DHCP offered an unusable %s", FaultName(progress.fault()));
  else
    printf("QREDIR: no DHCP server answered within %d s", static_cast<int>(kDhcpWaitMs / 1000));
  printf("; give the address (/I:a.b.c.d) or try again\n");
}

// The driver found at /P:vv or on the first vector from 60h that has one: false with the message printed.
bool FindDriver(uint8_t vector) {
  vector_used = vector;
  if (vector_used != 0) {
    if (HasSignature(VectorAt(vector_used))) return true;
    printf("QREDIR finds no packet driver on INT %s\n", Hex(vector_used));
    return false;
  }
  for (uint16_t n = kFirstVector; n <= kLastVector && vector_used == 0; ++n)
    if (HasSignature(VectorAt(static_cast<uint8_t>(n)))) vector_used = static_cast<uint8_t>(n);
  if (vector_used != 0) return true;
  printf("QREDIR finds no packet driver on INT 60h to 80h (load the card's driver first)\n");
  return false;
}

// driver_info, the handles and on Ethernet the card's address: 0, or the errorlevel with its message
// printed and every handle given back.
int OpenDriver(bool dhcp) {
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
  if (!packet_settings.ethernet && dhcp) {
    printf("QREDIR: DHCP needs Ethernet; on a SLIP packet driver give the address (/I:a.b.c.d)\n");
    return kExitDriverRefused;
  }
  uint8_t error;
  if (!packet_settings.ethernet) {
    error = AccessType(nullptr, 0, &packet_settings.ip_handle);
    return error != 0 ? Refused("access_type for all packets", error) : 0;
  }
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
  if (r.cx != protocol::kMacAddressSize || !protocol::IsStationMac(packet_settings.mac)) {
    printf("QREDIR: the packet driver's hardware address is not a station's\n");
    ReleaseAll();
    return kExitDriverRefused;
  }
  return 0;
}

// A static address, mask and router (/I: /M: /G:) checked as DHCP's offers are: 0, or the errorlevel with
// a message that names the option at fault.
int CheckStaticConfig(const protocol::Ipv4Config& config) {
  const protocol::Ipv4ConfigFault fault = protocol::CheckIpv4Config(config);
  if (fault == protocol::Ipv4ConfigFault::kNone) return 0;
  printf("QREDIR: the %s (%s) cannot work with the others\n", FaultName(fault),
         fault == protocol::Ipv4ConfigFault::kAddress ? "/I:"
         : fault == protocol::Ipv4ConfigFault::kMask  ? "/M:"
                                                      : "/G:");
  return kExitBadConfig;
}

}  // namespace

int SetUpPacketLink(const Options& options) {
  protocol::Ipv4Config config{options.ip_settings.own, options.mask, options.router, options.ip_settings.dns};
  from_dhcp = options.dhcp;
  if (!from_dhcp) {
    const int status = CheckStaticConfig(config);
    if (status != 0) return status;
  }
  if (!FindDriver(options.packet_vector)) return kExitNoDriver;
  const int status = OpenDriver(from_dhcp);
  if (status != 0) return status;
  if (from_dhcp) {
    protocol::DhcpProgress progress;
    if (!RunDhcp(&config, &progress)) {
      PrintDhcpFailure(progress);
      ReleaseAll();
      return kExitNoDhcp;
    }
    if (options.ip_settings.dns != 0) config.dns = options.ip_settings.dns;
  }
  packet_settings.config = config;
  ip_settings.own = config.address;
  ip_settings.dns = config.dns;
  if (packet_settings.ethernet) {
    uint8_t frame[protocol::kArpFrameSize];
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
    // The lease is unsigned: %d would print one of 2^31 s or more as negative.
    printf(" from DHCP (lease %s)", !lease_given                                    ? "none given"
                                    : lease_seconds == protocol::kDhcpLeaseInfinite ? "infinite"
                                                                                    : Seconds(lease_seconds));
  }
  printf(", ");
}

bool ReleasePacketLink(uint16_t copy) {
  // The loaded copy is the same program, so an object has the same offset there as here, and only
  // the segment differs.
  const auto word = [copy](const void* at) { return machine::PeekWord(FarPtr{Offset(at), copy}); };
  // CallDriver goes through this program's own entry, which an unloading run has not set, so the
  // copy's is fetched first.
  qredir_packet_entry[0] = word(&qredir_packet_entry[0]);
  qredir_packet_entry[1] = word(&qredir_packet_entry[1]);
  const uint16_t* const handles[] = {&packet_settings.ip_handle, &packet_settings.arp_handle};
  for (const uint16_t* handle : handles) {
    const uint16_t h = word(handle);
    // Zero stands for a handle not taken, as the ARP one on SLIP.
    if (h == 0) continue;
    PacketRegisters r = Registers();
    r.bx = h;
    r = CallDriver(kReleaseType, r);
    if (r.carry) {
      printf("QREDIR cannot be unloaded: the packet driver refuses release_type (error %d)\n", r.dx >> 8);
      // The caller then leaves the copy's vectors and memory alone, since the driver could still
      // call the receiver there.
      return false;
    }
  }
  return true;
}

}  // namespace qredir
