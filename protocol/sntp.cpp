#include "protocol/sntp.h"

#include <string.h>

#include "protocol/big_endian.h"
#include "protocol/errors.h"
#include "protocol/wide.h"

namespace protocol {

namespace {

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
  PutBe32(wire + 4, packet.root_delay);
  PutBe32(wire + 8, packet.root_dispersion);
  PutBe32(wire + 12, packet.reference_id);
  PutBe64(wire + 16, packet.reference);
  PutBe64(wire + 24, packet.origin);
  PutBe64(wire + 32, packet.receive);
  PutBe64(wire + 40, packet.transmit);
}

bool DecodeSntpPacket(const uint8_t* wire, size_t size, SntpPacket* packet) {
  if (size < kSntpPacketSize) return false;
  packet->leap = wire[0] >> 6;
  packet->version = (wire[0] >> 3) & 7;
  packet->mode = wire[0] & 7;
  packet->stratum = wire[1];
  packet->poll = static_cast<int8_t>(wire[2]);
  packet->precision = static_cast<int8_t>(wire[3]);
  packet->root_delay = GetBe32(wire + 4);
  packet->root_dispersion = GetBe32(wire + 8);
  packet->reference_id = GetBe32(wire + 12);
  packet->reference = GetBe64(wire + 16);
  packet->origin = GetBe64(wire + 24);
  packet->receive = GetBe64(wire + 32);
  packet->transmit = GetBe64(wire + 40);
  return true;
}

void EncodeSntpRequest(NtpTimestamp nonce, uint8_t (&wire)[kSntpPacketSize]) {
  // Written directly rather than through EncodeSntpPacket: the request is zeros but two fields, and the
  // resident DOS client then needs no encoder of the whole header.
  memset(wire, 0, sizeof wire);
  wire[0] = kSntpVersion << 3 | kSntpModeClient;
  PutBe64(wire + 40, nonce);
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
    // Kiss-o'-death. Other codes (a server's unsynchronized answers among them) are just unusable answers.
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
  // A clock last set after the time it sends is not to be trusted; 0 is a server that was never set from
  // another (orphan mode). Compared modulo 2^64, so an era wrap between the two does not matter.
  if (reply.reference != 0 && static_cast<int64_t>(reply.reference - reply.transmit) > 0) return check;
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

int64_t NtpSecondsToUnix(uint32_t ntp_seconds, int64_t pivot_unix_seconds) {
  const int64_t pivot_ntp = pivot_unix_seconds + kNtpToUnixSeconds;
  // The signed distance from the pivot modulo 2^32 picks the era nearest to it.
  const int32_t distance = static_cast<int32_t>(ntp_seconds - static_cast<uint32_t>(pivot_ntp));
  return pivot_ntp + distance - kNtpToUnixSeconds;
}

uint32_t NtpFractionToNs(uint32_t fraction) {
  return static_cast<uint32_t>((static_cast<uint64_t>(fraction) * kNsPerSecond + (uint64_t{1} << 31)) >> 32);
}

int64_t NtpToUnixNs(NtpTimestamp timestamp, int64_t pivot_unix_ns) {
  const int64_t seconds =
      NtpSecondsToUnix(static_cast<uint32_t>(timestamp >> 32), SplitNanoseconds(pivot_unix_ns).seconds);
  return seconds * kNsPerSecond + NtpFractionToNs(static_cast<uint32_t>(timestamp));
}

NtpTimestamp UnixNsToNtp(int64_t unix_ns) {
  const SplitNs split = SplitNanoseconds(unix_ns);
  // At most 4294967292 for the largest nanosecond count: always a 32-bit fraction.
  const uint64_t fraction =
      DivideWide((static_cast<uint64_t>(split.ns) << 32) + kNsPerSecond / 2, kNsPerSecond).quotient;
  const uint32_t ntp_seconds = static_cast<uint32_t>(split.seconds + kNtpToUnixSeconds);
  return static_cast<uint64_t>(ntp_seconds) << 32 | fraction;
}

SntpSample ComputeSntpSample(int64_t t1, int64_t t2, int64_t t3, int64_t t4) {
  // Halved term by term: the two differences are each near a full time since 1970 when the local times
  // are monotonic, and their sum would overflow for dates after 2115. Shifts, not division: the sum's
  // half rounded down exactly, and a third of the code in the 16-bit build.
  const int64_t a = t2 - t1;
  const int64_t b = t3 - t4;
  SntpSample sample;
  sample.offset_ns = (a >> 1) + (b >> 1) + (a & b & 1);
  sample.delay_ns = (t4 - t1) - (t3 - t2);
  return sample;
}

bool SntpRootDistanceOk(const SntpPacket& reply, int64_t delay_ns) {
  // A round trip below zero (the server held the request longer than it took to come back, by its
  // timestamps) is as uncertain as one as long above zero: set to 0, a receive timestamp a day before the
  // transmit timestamp would move the offset by half a day unchecked. Clock rates that differ bring it
  // only a little below zero. Compared doubled, so that no half nanosecond is lost to the halving.
  constexpr int64_t kDoubledLimit = 2 * kSntpMaxRootDistanceNs;
  if (delay_ns > kDoubledLimit || delay_ns < -kDoubledLimit) return false;
  if (delay_ns < 0) delay_ns = -delay_ns;
  const int64_t doubled = ShortToNs(reply.root_delay) + delay_ns + 2 * ShortToNs(reply.root_dispersion);
  return doubled <= kDoubledLimit;
}

int64_t NextWholeSecondNs(int64_t unix_ns) {
  return (SplitNanoseconds(unix_ns).seconds + 1) * kNsPerSecond;
}

}  // namespace protocol
