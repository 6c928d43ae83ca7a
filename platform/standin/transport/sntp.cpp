#include "standin/sntp.h"

#include <string.h>

#include "standin/civil_time.h"
#include "standin/time_transport.h"

namespace standin {

namespace {

void Put32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

void Put64(uint8_t* p, uint64_t v) {
  Put32(p, static_cast<uint32_t>(v >> 32));
  Put32(p + 4, static_cast<uint32_t>(v));
}

uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

uint64_t Get64(const uint8_t* p) {
  return static_cast<uint64_t>(Get32(p)) << 32 | Get32(p + 4);
}

// 16.16 fixed-point seconds to nanoseconds.
int64_t ShortToNs(uint32_t value) {
  return static_cast<int64_t>((static_cast<uint64_t>(value) * kNsPerSecond) >> 16);
}

}  // namespace

void EncodeSntpPacket(const SntpPacket& packet, uint8_t (&wire)[kSntpPacketSize]) {
  wire[0] = static_cast<uint8_t>((packet.leap & 3) << 6 | (packet.version & 7) << 3 | (packet.mode & 7));
  wire[1] = packet.stratum;
  wire[2] = static_cast<uint8_t>(packet.poll);
  wire[3] = static_cast<uint8_t>(packet.precision);
  Put32(wire + 4, packet.root_delay);
  Put32(wire + 8, packet.root_dispersion);
  Put32(wire + 12, packet.reference_id);
  Put64(wire + 16, packet.reference);
  Put64(wire + 24, packet.origin);
  Put64(wire + 32, packet.receive);
  Put64(wire + 40, packet.transmit);
}

bool DecodeSntpPacket(const uint8_t* wire, size_t size, SntpPacket* packet) {
  if (size < kSntpPacketSize) return false;
  packet->leap = wire[0] >> 6;
  packet->version = (wire[0] >> 3) & 7;
  packet->mode = wire[0] & 7;
  packet->stratum = wire[1];
  packet->poll = static_cast<int8_t>(wire[2]);
  packet->precision = static_cast<int8_t>(wire[3]);
  packet->root_delay = Get32(wire + 4);
  packet->root_dispersion = Get32(wire + 8);
  packet->reference_id = Get32(wire + 12);
  packet->reference = Get64(wire + 16);
  packet->origin = Get64(wire + 24);
  packet->receive = Get64(wire + 32);
  packet->transmit = Get64(wire + 40);
  return true;
}

void EncodeSntpRequest(NtpTimestamp nonce, uint8_t (&wire)[kSntpPacketSize]) {
  SntpPacket request;
  request.version = kSntpVersion;
  request.mode = kSntpModeClient;
  request.transmit = nonce;
  EncodeSntpPacket(request, wire);
}

SntpCheck CheckSntpReply(bool from_server, const uint8_t* wire, size_t size, const NtpTimestamp* nonces,
                         size_t nonce_count) {
  SntpCheck check{SntpVerdict::kDrop, 0, {}};
  if (!from_server) return check;
  SntpPacket& reply = check.packet;
  if (!DecodeSntpPacket(wire, size, &reply)) return check;
  // Our nonces are never zero, so a reply with origin 0 (or a copy of our own request) matches none.
  size_t match = 0;
  while (match < nonce_count && (nonces[match] == 0 || nonces[match] != reply.origin)) ++match;
  if (match == nonce_count) return check;
  check.nonce_index = match;

  check.verdict = SntpVerdict::kBadAnswer;
  if (reply.mode != kSntpModeServer) return check;
  if (reply.version < 1 || reply.version > kSntpVersion) return check;
  if (reply.stratum == 0) {
    // Kiss-o'-death. Other codes (and chronyd's unsynchronized answers) are just unusable answers.
    if (reply.reference_id == KissCode("DENY") || reply.reference_id == KissCode("RSTR")) {
      check.verdict = SntpVerdict::kDenied;
    } else if (reply.reference_id == KissCode("RATE")) {
      check.verdict = SntpVerdict::kRateLimited;
    }
    return check;
  }
  if (reply.stratum > kSntpMaxStratum) return check;
  if (reply.leap == kSntpLeapUnsynchronized) return check;
  if (reply.receive == 0 || reply.transmit == 0) return check;
  check.verdict = SntpVerdict::kAccept;
  return check;
}

uint16_t SntpVerdictError(SntpVerdict verdict) {
  switch (verdict) {
    case SntpVerdict::kAccept:
      return 0;
    case SntpVerdict::kBadAnswer:
      return kTransportBadAnswer;
    case SntpVerdict::kDenied:
      return kTransportDenied;
    case SntpVerdict::kRateLimited:
      return kTransportRateLimited;
    case SntpVerdict::kDrop:
      break;
  }
  return kTransportNoAnswer;
}

int64_t NtpToUnixNs(NtpTimestamp timestamp, int64_t pivot_unix_ns) {
  const int64_t pivot_ntp = FloorSeconds(pivot_unix_ns) + kNtpToUnixSeconds;
  const uint32_t seconds = static_cast<uint32_t>(timestamp >> 32);
  // The signed distance from the pivot modulo 2^32 picks the era nearest to it.
  const int32_t distance = static_cast<int32_t>(seconds - static_cast<uint32_t>(pivot_ntp));
  const int64_t unix_seconds = pivot_ntp + distance - kNtpToUnixSeconds;
  const uint64_t fraction = timestamp & 0xFFFFFFFFu;
  const int64_t ns = static_cast<int64_t>((fraction * kNsPerSecond + (1ull << 31)) >> 32);
  return unix_seconds * kNsPerSecond + ns;
}

NtpTimestamp UnixNsToNtp(int64_t unix_ns) {
  const int64_t seconds = FloorSeconds(unix_ns);
  const uint64_t ns = static_cast<uint64_t>(unix_ns - seconds * kNsPerSecond);
  uint64_t fraction = ((ns << 32) + kNsPerSecond / 2) / kNsPerSecond;
  if (fraction > 0xFFFFFFFFu) fraction = 0xFFFFFFFFu;
  const uint32_t ntp_seconds = static_cast<uint32_t>(seconds + kNtpToUnixSeconds);
  return static_cast<uint64_t>(ntp_seconds) << 32 | fraction;
}

SntpSample ComputeSntpSample(int64_t t1, int64_t t2, int64_t t3, int64_t t4) {
  // Halved term by term: the two differences are each near a full time since 1970 when the local times
  // are monotonic, and their sum would overflow for dates after 2115.
  const int64_t a = t2 - t1;
  const int64_t b = t3 - t4;
  SntpSample sample;
  sample.offset_ns = a / 2 + b / 2 + (a % 2 + b % 2) / 2;
  sample.delay_ns = (t4 - t1) - (t3 - t2);
  return sample;
}

bool SntpRootDistanceOk(const SntpPacket& reply, int64_t delay_ns) {
  // A round trip below zero (the server held the request longer than it took to come back, by its
  // timestamps) is as uncertain as one as long above zero: set to 0, a receive timestamp a day before the
  // transmit timestamp would move the offset by half a day unchecked. Clock rates that differ bring it
  // only a little below zero.
  if (delay_ns < 0) delay_ns = -delay_ns;
  const int64_t distance = (ShortToNs(reply.root_delay) + delay_ns) / 2 + ShortToNs(reply.root_dispersion);
  return distance < kSntpMaxRootDistanceNs;
}

int64_t NextWholeSecondNs(int64_t unix_ns) {
  return (FloorSeconds(unix_ns) + 1) * kNsPerSecond;
}

TimeOfDayFields TimeOfDayAt(int64_t unix_ns, uint16_t tick_interval) {
  const CivilTime local = ToLocalTime(unix_ns);
  const int64_t seconds = FloorSeconds(unix_ns);
  const int64_t below_second = unix_ns - seconds * kNsPerSecond;
  TimeOfDayFields fields;
  memset(&fields, 0, sizeof fields);
  fields.elapsed_seconds = static_cast<uint32_t>(seconds);
  fields.milliseconds = static_cast<uint32_t>(below_second / 1000000);
  fields.hours = static_cast<uint8_t>(local.hours);
  fields.minutes = static_cast<uint8_t>(local.minutes);
  fields.seconds = static_cast<uint8_t>(local.seconds);
  fields.hundredths = static_cast<uint8_t>(below_second / 10000000);
  fields.timezone = static_cast<int16_t>(-local.utc_offset_minutes);
  fields.tick_interval = tick_interval;
  fields.day = static_cast<uint8_t>(local.day);
  fields.month = static_cast<uint8_t>(local.month);
  fields.year = static_cast<uint16_t>(local.year);
  fields.weekday = static_cast<uint8_t>(local.weekday);
  return fields;
}

}  // namespace standin
