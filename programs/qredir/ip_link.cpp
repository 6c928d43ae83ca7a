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
#include "protocol/sntp_exchange.h"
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

// Out of line: the 64-bit multiplication is some 90 bytes of 16-bit code at each place it would be inlined.
[[gnu::noinline]] int64_t Ns(uint64_t counts) {
  return dos16::PitCountsToNs(counts);
}

// The serial line as SLIP: frames out, frames in. Every wait on the UART ends by the request's deadline
// whatever the line does: an absent UART reads FFh, "data ready" and all, for ever.
class SlipLine {
 public:
  explicit SlipLine(uint64_t deadline)
      : decoder_(receive_buffer, sizeof receive_buffer), deadline_(deadline) {}

  // A frame that completes while it is sent is dropped, as a lost packet is.
  void Send(const uint8_t* packet, size_t size) {
    protocol::SlipEncodeTo(packet, size, [this](uint8_t b) { return Put(b); });
  }

  // The next complete frame, valid until the next call, or nullptr.
  const uint8_t* Receive(size_t* size, uint64_t* at) {
    while (Uart::DataReady(settings.uart) && clock.Now() < deadline_) {
      if (decoder_.Push(Uart::Read(settings.uart)) != protocol::SlipDecoder::Event::kFrame) continue;
      *at = clock.Now();
      *size = decoder_.size();
      return decoder_.data();
    }
    return nullptr;
  }

 private:
  // False when the deadline passed before the transmitter took the byte.
  bool Put(uint8_t byte) {
    while (!Uart::TransmitEmpty(settings.uart)) {
      if (clock.Now() >= deadline_) return false;
      if (Uart::DataReady(settings.uart)) decoder_.Push(Uart::Read(settings.uart));
    }
    Uart::Write(settings.uart, byte);
    return true;
  }

  protocol::SlipDecoder decoder_;
  uint64_t deadline_;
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
  // A name server that stays silent said nothing of the name.
  return protocol::kTransportNoAnswer;
}

// Before the first packet to `destination`: the path's own preparation (ARP), if it has one.
uint16_t Reach(protocol::Ipv4Address destination, uint64_t deadline) {
  return settings.path->reach != nullptr ? settings.path->reach(destination, deadline) : 0;
}

int64_t NowNs() {
  return Ns(clock.Now());
}

// The SNTP exchange with `server`, driven on the PIT clock: its route first, then requests and replies as
// the exchange says. 0 with the exchange's offset set, or the error.
uint16_t AskServer(Line& line, const UdpEndpoint& server, uint64_t deadline,
                   protocol::SntpExchange* exchange) {
  const UdpEndpoint local{ip_settings.own,
                          static_cast<uint16_t>(kFirstEphemeralPort + (IpRandom() & 0x3FFF))};
  for (;;) {
    switch (exchange->Next(NowNs())) {
      case protocol::SntpExchange::Step::kAsk:
        if (const uint16_t error = Reach(server.address, deadline)) return error;
        break;
      case protocol::SntpExchange::Step::kSend: {
        protocol::NtpTimestamp nonce = 0;
        while (nonce == 0) nonce = uint64_t{IpRandom()} << 32 | IpRandom();
        uint8_t wire[protocol::kSntpPacketSize];
        exchange->Request(nonce, wire);
        const size_t size = protocol::BuildUdpPacket(local, server, ++identification, wire, sizeof wire,
                                                     send_buffer, kSendCapacity);
        exchange->Sent(NowNs());
        line.Send(send_buffer, size);
        break;
      }
      case protocol::SntpExchange::Step::kWait: {
        protocol::UdpDatagram datagram;
        uint64_t t4;
        // Nothing holds the PC up between a packet's arrival and its read (the link polls): its stamp
        // serves for both.
        if (!line.Receive(local, &datagram, &t4)) break;
        const int64_t t4_ns = Ns(t4);
        exchange->Arrived(SameEndpoint(datagram.source, server), datagram.payload, datagram.payload_size,
                          t4_ns, t4_ns);
        break;
      }
      case protocol::SntpExchange::Step::kDone:
        return exchange->error();
    }
  }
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
  const uint64_t deadline = clock.Now() + dos16::MsToPitCounts(settings.timeout_ms);
  SlipLine slip(deadline);
  slip_line = &slip;
  Line line;

  UdpEndpoint server{};
  if (!KnownAddress(name, length, &server)) {
    server.port = kNtpPort;
    uint16_t error = ip_settings.dns != 0 ? Reach(ip_settings.dns, deadline) : 0;
    if (error == 0) error = Lookup(line, name, length, deadline, &server.address);
    if (error != 0) return error;
  }
  protocol::SntpExchange exchange(Ns(deadline), 1, kPivotUnixNs);
  if (const uint16_t error = AskServer(line, server, deadline, &exchange)) return error;
  const int64_t server_ns =
      protocol::SntpHandBackNs(exchange, ip_settings.align, 0, NowNs, [](int64_t due_ns) {
        while (NowNs() < due_ns) {
        }
      });
  return protocol::EncodeClockTimeOfDay(protocol::TimeOfDayInZone(server_ns, ip_settings.zone, kTickInterval),
                                        reply);
}

}  // namespace qredir
