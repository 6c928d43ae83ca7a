// The IP link's packets through a packet driver: on Ethernet (class 1) each IPv4 packet in a frame to the
// next hop's hardware address, found by ARP; on SLIP (class 6) the packet as it is. The receiver
// (packet_driver.S) only fills slots at interrupt time; the frames are read here, in the request's loop,
// where ARP requests for our address are answered too.
#include "packet_link.h"

#include "ip_client.h"
#include "own_segment.h"
#include "protocol/errors.h"

extern "C" {
uint16_t qredir_packet_entry[2];
qredir::PacketRegisters qredir_packet_registers;
uint8_t qredir_slots[qredir::kSlots][qredir::kSlotCapacity];
volatile uint8_t qredir_slot_state[qredir::kSlots];
volatile uint16_t qredir_slot_length[qredir::kSlots];
uint16_t qredir_slot_address[qredir::kSlots];
const uint16_t qredir_slot_capacity = qredir::kSlotCapacity;
}

namespace qredir {

PacketSettings packet_settings;
protocol::ArpCache arp_cache;

namespace {

static_assert(kSlots == 2, "packet_driver.S's SLOTS");
static_assert(offsetof(PacketRegisters, es) == 12 && offsetof(PacketRegisters, ds) == 14 &&
              offsetof(PacketRegisters, carry) == 16);

// A slot's states, as packet_driver.S sets them.
constexpr uint8_t kSlotFree = 0;
constexpr uint8_t kSlotReady = 2;

// The slot of the frame ReceiveFrame handed out last, freed at its next call (kSlots: none).
size_t held = kSlots;
uint8_t arp_frame[protocol::kArpFrameSize];

protocol::ArpStation Station() {
  return protocol::ArpStation{packet_settings.mac, packet_settings.config.address};
}

void AnswerArp(const uint8_t* payload, size_t size) {
  protocol::ArpPacket packet;
  if (protocol::ParseArpPacket(payload, size, &packet) != protocol::ArpVerdict::kAccept) return;
  if (!protocol::ReceiveArp(packet, Station(), ArpNow(), &arp_cache)) return;
  const size_t n = protocol::BuildArpReply(packet, Station(), arp_frame, sizeof arp_frame);
  if (n != 0) SendFrame(arp_frame, n);
}

// The hardware address a packet for `destination` goes to; false when it is not known (yet).
bool NextHopMac(protocol::Ipv4Address destination, protocol::MacAddress* mac, protocol::NextHop* hop) {
  *hop = protocol::ChooseNextHop(packet_settings.config, destination);
  switch (hop->kind) {
    case protocol::HopKind::kBroadcast:
      *mac = protocol::kBroadcastMac;
      return true;
    case protocol::HopKind::kNoRoute:
      return false;
    default:
      return arp_cache.Lookup(hop->address, ArpNow(), kArpMaxAge, mac);
  }
}

// The answer may then take a full table's oldest entry; nothing else may (protocol/arp.h).
void SendArpRequest(protocol::Ipv4Address target) {
  arp_cache.wanted = target;
  const size_t n = protocol::BuildArpRequest(Station(), target, arp_frame, sizeof arp_frame);
  if (n != 0) SendFrame(arp_frame, n);
}

uint32_t Load32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

void Open() {
  DropFrames();
}

// On Ethernet the header goes in the headroom before the packet. A next hop whose address is not known
// (an entry aged out during a request) is asked for instead: the packet is lost, and its retry finds it.
void Send(uint8_t* packet, size_t size) {
  if (!packet_settings.ethernet) {
    SendFrame(packet, size);
    return;
  }
  constexpr size_t kDestinationOffset = 16;
  protocol::MacAddress mac;
  protocol::NextHop hop;
  if (size < protocol::kIpv4HeaderSize) return;
  if (!NextHopMac(Load32(packet + kDestinationOffset), &mac, &hop)) {
    if (hop.kind != protocol::HopKind::kNoRoute) SendArpRequest(hop.address);
    return;
  }
  uint8_t* const frame = packet - protocol::kEthernetHeaderSize;
  protocol::PutEthernetHeader(mac, packet_settings.mac, protocol::kEtherTypeIpv4, frame,
                              protocol::kEthernetHeaderSize);
  SendFrame(frame, size + protocol::kEthernetHeaderSize);
}

// Packets Receive has handed out since it last said none. Its callers read until none comes; under a storm
// at a card's rate the slots refill as fast as they are read, so it says none after a few, and the
// caller's loop reaches its deadline check.
constexpr uint8_t kBurst = 4;
uint8_t burst;

// IPv4 packets: on Ethernet those in frames to our address or to all. Each call reads at most a slot's
// worth of frames.
const uint8_t* Receive(size_t* size, uint64_t* at) {
  if (++burst > kBurst) {
    burst = 0;
    return nullptr;
  }
  for (size_t i = 0; i < kSlots; ++i) {
    const uint8_t* const frame = ReceiveFrame(size);
    if (frame == nullptr) break;
    *at = ip_clock.Now();
    if (!packet_settings.ethernet) return frame;
    const uint8_t* packet;
    if (protocol::TakeIpv4Frame(frame, *size, packet_settings.mac, &packet, size)) return packet;
  }
  burst = 0;
  return nullptr;
}

// The next hop's hardware address asked for at the retry schedule's times until it answers: 0, or 121 (as
// for a silent server) at the deadline, or at once for a destination with no route.
uint16_t Reach(protocol::Ipv4Address destination, uint64_t deadline) {
  if (!packet_settings.ethernet) return 0;
  protocol::MacAddress mac;
  protocol::NextHop hop;
  for (Schedule schedule(ip_clock.Now()); ip_clock.Now() < deadline;) {
    if (NextHopMac(destination, &mac, &hop)) return 0;
    if (hop.kind == protocol::HopKind::kNoRoute) break;
    if (schedule.Due(ip_clock.Now())) SendArpRequest(hop.address);
    // The answer is taken on the way, in ReceiveFrame; the IPv4 packets read are not for this wait.
    size_t size;
    uint64_t at;
    Receive(&size, &at);
  }
  return protocol::kTransportNoAnswer;
}

}  // namespace

const PacketPath kPacketDriverPath = {Open, Send, Receive, Reach};

PacketRegisters CallDriver(uint8_t function, PacketRegisters in) {
  in.ax = static_cast<uint16_t>(function << 8 | (in.ax & 0xFF));
  qredir_packet_registers = in;
  qredir_packet_call();
  return qredir_packet_registers;
}

void SetUpSlots() {
  for (size_t i = 0; i < kSlots; ++i) qredir_slot_address[i] = Offset(qredir_slots[i]);
}

uint32_t ArpNow() {
  return static_cast<uint32_t>(ip_clock.Now() >> 16);
}

const uint8_t* ReceiveFrame(size_t* size) {
  if (held < kSlots) qredir_slot_state[held] = kSlotFree;
  held = kSlots;
  for (size_t i = 0; i < kSlots; ++i) {
    if (qredir_slot_state[i] != kSlotReady) continue;
    const size_t n = qredir_slot_length[i];
    const uint8_t* const frame = qredir_slots[i];
    if (packet_settings.ethernet) {
      protocol::EthernetFrame parsed;
      if (protocol::ParseEthernetFrame(frame, n, &parsed) == protocol::EthernetVerdict::kAccept &&
          parsed.type == protocol::kEtherTypeArp) {
        AnswerArp(parsed.payload, parsed.payload_size);
        qredir_slot_state[i] = kSlotFree;
        continue;
      }
    }
    held = i;
    *size = n;
    return frame;
  }
  return nullptr;
}

void DropFrames() {
  // Each slot once: what the driver puts in them meanwhile is new. ARP requests among them are still
  // answered.
  size_t size;
  for (size_t i = 0; i <= kSlots && ReceiveFrame(&size) != nullptr; ++i) {
  }
}

bool SendFrame(const uint8_t* frame, size_t size) {
  PacketRegisters r{};
  r.ds = OwnSegment();
  r.es = r.ds;
  r.si = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(frame));
  r.cx = static_cast<uint16_t>(size);
  return !CallDriver(kSendPacket, r).carry;
}

}  // namespace qredir
