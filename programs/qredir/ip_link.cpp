// The IP link: QREDIR asks the time server itself, in UDP over IPv4, with the name found in the /H: and
// /F: table, as a dotted address, or through DNS. The packets go over SLIP on the serial line or through a
// packet driver (packet_link.cpp): the path is the only difference. Every packet is checked by the protocol
// library before anything in it is used; what fails is dropped and the wait goes on.
#include "dos16/pit_clock.h"
#include "dos16/uart.h"
#include "ip_client.h"
#include "protocol/dns.h"
#include "protocol/errors.h"
#include "protocol/ipv4.h"
#include "protocol/slip.h"
#include "protocol/sntp.h"
#include "protocol/time_of_day.h"
#include "resident.h"

namespace qredir {

IpSettings ip_settings;
dos16::PitClock ip_clock;

namespace {

using dos16::PitClock;
using dos16::Uart;
using protocol::Ipv4Address;
using protocol::UdpEndpoint;

// IPv4's least reassembly size: a DNS reply of 512 bytes fits, anything longer is dropped whole.
constexpr size_t kReceiveCapacity = 576;
constexpr size_t kSendCapacity = protocol::kUdpPacketOverhead + protocol::kDnsMaxQuery;
constexpr int kDrainLimit = 64;
// The era of a 32-bit NTP second is the one nearest 2026-01-01: server times from 1958 to 2094 read right,
// whatever the PC's battery clock says.
constexpr int64_t kPivotUnixSeconds = 1767225600;
constexpr int64_t kPivotUnixNs = kPivotUnixSeconds * protocol::kNsPerSecond;
// The BIOS tick, 65536 / 1193182 s, in ten-thousandths of a second.
constexpr uint16_t kTickInterval = 549;
constexpr uint16_t kFirstEphemeralPort = 49152;

uint8_t receive_buffer[kReceiveCapacity];
// The packet with room before it for the link's header.
uint8_t send_frame[kLinkHeadroom + kSendCapacity];
uint8_t* const send_buffer = send_frame + kLinkHeadroom;
PitClock& clock = ip_clock;
uint32_t random_state = 0x5EED1234;
uint16_t identification;

int64_t Ns(uint64_t counts) {
  return dos16::PitCountsToNs(counts);
}

// The serial line as SLIP: frames out, frames in.
class SlipLine {
 public:
  SlipLine() : decoder_(receive_buffer, sizeof receive_buffer) {}

  // END, the packet with END and ESC escaped, END. A frame that completes while it is sent is dropped, as
  // a lost packet is.
  void Send(const uint8_t* packet, size_t size) {
    Put(protocol::kSlipEnd);
    for (size_t i = 0; i < size; ++i) {
      const uint8_t b = packet[i];
      if (b == protocol::kSlipEnd || b == protocol::kSlipEsc) {
        Put(protocol::kSlipEsc);
        Put(b == protocol::kSlipEnd ? protocol::kSlipEscEnd : protocol::kSlipEscEsc);
      } else {
        Put(b);
      }
    }
    Put(protocol::kSlipEnd);
  }

  // The next complete frame, valid until the next call, or nullptr.
  const uint8_t* Receive(size_t* size, uint64_t* at) {
    while (Uart::DataReady(settings.uart)) {
      if (decoder_.Push(Uart::Read(settings.uart)) != protocol::SlipDecoder::Event::kFrame) continue;
      *at = clock.Now();
      *size = decoder_.size();
      return decoder_.data();
    }
    return nullptr;
  }

 private:
  void Put(uint8_t byte) {
    while (!Uart::TransmitEmpty(settings.uart))
      if (Uart::DataReady(settings.uart)) decoder_.Push(Uart::Read(settings.uart));
    Uart::Write(settings.uart, byte);
  }

  protocol::SlipDecoder decoder_;
};

// The line of the request being served (IpLink's own).
SlipLine* slip_line;

void SlipOpen() {
  Uart::Configure(settings.uart, settings.divisor);
  for (int i = 0; i < kDrainLimit && Uart::DataReady(settings.uart); ++i) Uart::Read(settings.uart);
}
void SlipSend(uint8_t* packet, size_t size) {
  slip_line->Send(packet, size);
}
const uint8_t* SlipReceive(size_t* size, uint64_t* at) {
  return slip_line->Receive(size, at);
}

// Packets out and UDP datagrams for us in, on the request's path.
class Line {
 public:
  void Send(uint8_t* packet, size_t size) { settings.path->send(packet, size); }

  // True with a UDP datagram for `local` in *datagram, which arrived at *at; false when none is complete.
  bool Receive(const UdpEndpoint& local, protocol::UdpDatagram* datagram, uint64_t* at) {
    size_t size;
    for (const uint8_t* packet; (packet = settings.path->receive(&size, at)) != nullptr;)
      if (protocol::ParseUdpPacket(packet, size, local, datagram) == protocol::Ipv4Verdict::kAccept)
        return true;
    return false;
  }
};

bool SameEndpoint(const UdpEndpoint& a, const UdpEndpoint& b) {
  return a.address == b.address && a.port == b.port;
}

uint16_t Lookup(Line& line, const char* name, size_t length, uint64_t deadline, Ipv4Address* address) {
  if (ip_settings.dns == 0) return protocol::kTransportNameNotFound;
  // The query is written in place in the packet, where it stays for the answer to be checked against.
  uint8_t* const query = send_buffer + protocol::kUdpPacketOverhead;
  const size_t query_size =
      protocol::BuildDnsQuery(static_cast<uint16_t>(IpRandom()), name, length, ip_settings.suffix,
                              ip_settings.suffix_length, query, protocol::kDnsMaxQuery);
  if (query_size == 0) return protocol::kTransportNameNotFound;
  const UdpEndpoint local{ip_settings.own,
                          static_cast<uint16_t>(kFirstEphemeralPort + (IpRandom() & 0x3FFF))};
  const UdpEndpoint server{ip_settings.dns, protocol::kDnsPort};
  const size_t size =
      protocol::FinishUdpPacket(local, server, ++identification, query_size, send_buffer, kSendCapacity);
  for (Schedule schedule(clock.Now()); clock.Now() < deadline;) {
    if (schedule.Due(clock.Now())) line.Send(send_buffer, size);
    protocol::UdpDatagram datagram;
    uint64_t at;
    if (!line.Receive(local, &datagram, &at) || !SameEndpoint(datagram.source, server)) continue;
    const protocol::DnsAnswer answer =
        protocol::ParseDnsReply(datagram.payload, datagram.payload_size, query, query_size);
    if (answer.verdict == protocol::DnsVerdict::kDrop) continue;
    *address = answer.address;
    return protocol::DnsVerdictError(answer.verdict);
  }
  return protocol::kTransportNameNotFound;
}

// One SNTP exchange; *offset_ns is then what to add to the PIT clock's nanoseconds for the server's time.
uint16_t AskServer(Line& line, const UdpEndpoint& server, uint64_t deadline, int64_t* offset_ns) {
  const UdpEndpoint local{ip_settings.own,
                          static_cast<uint16_t>(kFirstEphemeralPort + (IpRandom() & 0x3FFF))};
  protocol::NtpTimestamp nonces[kMaxRequests];
  uint64_t sent_at[kMaxRequests];
  size_t sent = 0;
  for (Schedule schedule(clock.Now()); clock.Now() < deadline;) {
    if (schedule.Due(clock.Now())) {
      protocol::NtpTimestamp nonce = 0;
      while (nonce == 0) nonce = uint64_t{IpRandom()} << 32 | IpRandom();
      uint8_t wire[protocol::kSntpPacketSize];
      protocol::EncodeSntpRequest(nonce, wire);
      const size_t size = protocol::BuildUdpPacket(local, server, ++identification, wire, sizeof wire,
                                                   send_buffer, kSendCapacity);
      nonces[sent] = nonce;
      sent_at[sent++] = clock.Now();
      line.Send(send_buffer, size);
    }
    protocol::UdpDatagram datagram;
    uint64_t t4;
    if (!line.Receive(local, &datagram, &t4)) continue;
    const protocol::SntpCheck check = protocol::CheckSntpReply(
        SameEndpoint(datagram.source, server), datagram.payload, datagram.payload_size, nonces, sent);
    if (check.verdict == protocol::SntpVerdict::kDrop) continue;
    if (check.verdict != protocol::SntpVerdict::kAccept) return protocol::SntpVerdictError(check.verdict);
    const int64_t t2 = protocol::NtpToUnixNs(check.packet.receive, kPivotUnixNs);
    const int64_t t3 = protocol::NtpToUnixNs(check.packet.transmit, kPivotUnixNs);
    const protocol::SntpSample sample =
        protocol::ComputeSntpSample(Ns(sent_at[check.nonce_index]), t2, t3, Ns(t4));
    if (!protocol::SntpRootDistanceOk(check.packet, sample.delay_ns)) return protocol::kTransportBadAnswer;
    *offset_ns = sample.offset_ns;
    return 0;
  }
  return protocol::kTransportNoAnswer;
}

// The table from /H: and /F: (names kept upper-cased, as the network client sends them), then a dotted
// address.
bool KnownAddress(const char* name, size_t length, UdpEndpoint* server) {
  for (uint8_t i = 0; i < ip_settings.host_count; ++i) {
    const Host& host = ip_settings.hosts[i];
    size_t n = 0;
    while (n < length && host.name[n] == name[n]) ++n;
    if (n == length && host.name[n] == '\0') {
      *server = host.server;
      return true;
    }
  }
  server->port = kNtpPort;
  return protocol::ParseIpv4Address(name, length, &server->address);
}

// Before the first packet to `destination`: the path's own preparation (ARP), if it has one.
uint16_t Reach(protocol::Ipv4Address destination, uint64_t deadline) {
  return settings.path->reach != nullptr ? settings.path->reach(destination, deadline) : 0;
}

}  // namespace

const PacketPath kSlipPath = {SlipOpen, SlipSend, SlipReceive, nullptr};

uint32_t IpRandom() {
  random_state ^= static_cast<uint32_t>(clock.Now() + clock.Stamp()) * 0x9E3779B1u;
  random_state ^= random_state << 13;
  random_state ^= random_state >> 17;
  random_state ^= random_state << 5;
  return random_state;
}

uint16_t IpLink(const char* name, size_t length, TimeOfDayInfo* reply) {
  settings.path->open();
  SlipLine slip;
  slip_line = &slip;
  Line line;
  const uint64_t deadline = clock.Now() + dos16::MsToPitCounts(settings.timeout_ms);

  UdpEndpoint server{};
  if (!KnownAddress(name, length, &server)) {
    server.port = kNtpPort;
    uint16_t error = ip_settings.dns != 0 ? Reach(ip_settings.dns, deadline) : 0;
    if (error == 0) error = Lookup(line, name, length, deadline, &server.address);
    if (error != 0) return error;
  }
  uint16_t error = Reach(server.address, deadline);
  if (error != 0) return error;
  int64_t offset_ns = 0;
  error = AskServer(line, server, deadline, &offset_ns);
  if (error != 0) return error;

  int64_t now_ns = Ns(clock.Now()) + offset_ns;
  if (ip_settings.align) {
    const int64_t second = protocol::NextWholeSecondNs(now_ns);
    while (Ns(clock.Now()) + offset_ns < second) {
    }
    now_ns = second;
  }
  EncodeTimeOfDay(protocol::TimeOfDayInZone(now_ns, ip_settings.zone, kTickInterval), reply);
  return 0;
}

}  // namespace qredir
