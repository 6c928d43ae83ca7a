/*
 * Checks the SNTP code from the packet bytes up to the clock arithmetic. The reply tests start
 * from one acceptable packet, spoil it in one respect, encode it and compare the verdict, which
 * covers the order of the checks as well as the checks themselves. The time tests then follow a
 * timestamp through era choice, fraction rounding, offset and delay, and the limit on uncertainty,
 * with values placed right at the wrap, at rounding steps and at the limits.
 */
#include "protocol/sntp.h"

#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <vector>

#include "protocol/errors.h"

namespace protocol {
namespace {

// The tests write times as multiples of these two, in nanoseconds.
constexpr int64_t kS = kNsPerSecond;
constexpr int64_t kMs = 1'000'000;
// 2036-02-07 06:28:16 UTC, where the 32-bit NTP seconds wrap to 0.
constexpr int64_t kEraOneStart = 2085978496;
// About 9 years before the wrap, so timestamps on both sides of it lie within the 2^31 seconds (68
// years) that the era choice can span.
constexpr int64_t kPivot2026 = 1797912000 * kS;  // 2026-12-22 04:00 UTC

// A size above the header leaves 0xEE bytes behind it, standing for extension fields; a smaller
// one cuts the header short.
std::vector<uint8_t> Wire(const SntpPacket& packet, size_t size = kSntpPacketSize) {
  uint8_t wire[kSntpPacketSize];
  EncodeSntpPacket(packet, wire);
  // Filled first and copied into: growing the vector makes GCC 12 at -O3 give a false -Warray-bounds.
  std::vector<uint8_t> bytes(size, 0xEE);
  memcpy(bytes.data(), wire, size < sizeof wire ? size : sizeof wire);
  return bytes;
}

TEST(SntpRequest, IsVersion4Mode3WithOnlyTheNonceSet) {
  uint8_t wire[kSntpPacketSize];
  // Filled with a pattern first, so a byte that the encoder failed to clear would show.
  memset(wire, 0xAA, sizeof wire);
  EncodeSntpRequest(0x0123456789ABCDEFull, wire);
  EXPECT_EQ(wire[0], 0x23);  // leap 0, version 4, mode 3
  for (size_t i = 1; i < 40; ++i) EXPECT_EQ(wire[i], 0) << "byte " << i;
  const uint8_t nonce[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(wire[40 + i], nonce[i]) << "byte " << 40 + i;
}

TEST(SntpPacket, DecodesWhatWasEncodedAndNeedsFullHeader) {
  // Each field gets a value of its own, and the wide ones differ in each byte, so swapped fields
  // or a wrong byte order cannot pass. poll and precision are negative to check that the sign
  // survives the trip through a byte.
  SntpPacket p;
  p.leap = 2;
  p.version = 3;
  p.mode = 4;
  p.stratum = 7;
  p.poll = -3;
  p.precision = -24;
  p.root_delay = 0x01020304;
  p.root_dispersion = 0x05060708;
  p.reference_id = 0x41424344;
  p.reference = 0x1112131415161718ull;
  p.origin = 0x2122232425262728ull;
  p.receive = 0x3132333435363738ull;
  p.transmit = 0x4142434445464748ull;
  const std::vector<uint8_t> wire = Wire(p, 68);  // with 20 bytes of extension after the header
  EXPECT_EQ(wire[0], 2 << 6 | 3 << 3 | 4);
  EXPECT_EQ(wire[4], 0x01);
  EXPECT_EQ(wire[47], 0x48);
  SntpPacket q;
  ASSERT_TRUE(DecodeSntpPacket(wire.data(), wire.size(), &q));
  EXPECT_EQ(q.leap, p.leap);
  EXPECT_EQ(q.version, p.version);
  EXPECT_EQ(q.mode, p.mode);
  EXPECT_EQ(q.stratum, p.stratum);
  EXPECT_EQ(q.poll, p.poll);
  EXPECT_EQ(q.precision, p.precision);
  EXPECT_EQ(q.root_delay, p.root_delay);
  EXPECT_EQ(q.root_dispersion, p.root_dispersion);
  EXPECT_EQ(q.reference_id, p.reference_id);
  EXPECT_EQ(q.reference, p.reference);
  EXPECT_EQ(q.origin, p.origin);
  EXPECT_EQ(q.receive, p.receive);
  EXPECT_EQ(q.transmit, p.transmit);
  // One byte short of the header is refused, though the vector itself is longer.
  EXPECT_FALSE(DecodeSntpPacket(wire.data(), 47, &q));
}

// Must not be 0, because CheckSntpReply never matches a zero nonce.
constexpr NtpTimestamp kNonce = 0x5EED5EED12345678ull;

NtpTimestamp Ntp(uint32_t seconds, uint32_t fraction = 0) {
  return static_cast<NtpTimestamp>(seconds) << 32 | fraction;
}

// A reply that passes each check: it answers kNonce, comes from stratum 2 and was sent 1 ms after
// the request was received. The cases below change this packet, so a verdict other than kAccept
// comes from their change.
SntpPacket Good() {
  SntpPacket p;
  p.version = 4;
  p.mode = 4;
  p.stratum = 2;
  p.root_delay = 0x100;
  p.root_dispersion = 0x100;
  p.reference_id = 0x7F000001;
  p.origin = kNonce;
  p.receive = UnixNsToNtp(kPivot2026);
  p.transmit = UnixNsToNtp(kPivot2026 + kMs);
  return p;
}

TEST(CheckSntpReply, EveryCheckHasItsVerdict) {
  // One spoiled reply and the verdict due. The last two members have defaults, so only cases about
  // the sender or the size name them.
  struct Case {
    const char* name;
    std::function<void(SntpPacket&)> change;
    SntpVerdict verdict;
    bool from_server = true;
    size_t size = kSntpPacketSize;
  } cases[] = {
      {"good", [](SntpPacket&) {}, SntpVerdict::kAccept},
      {"extension fields after the header", [](SntpPacket&) {}, SntpVerdict::kAccept, true, 96},
      {"version 1", [](SntpPacket& p) { p.version = 1; }, SntpVerdict::kAccept},
      {"version 3", [](SntpPacket& p) { p.version = 3; }, SntpVerdict::kAccept},
      {"stratum 1", [](SntpPacket& p) { p.stratum = 1; }, SntpVerdict::kAccept},
      {"stratum 15", [](SntpPacket& p) { p.stratum = 15; }, SntpVerdict::kAccept},
      {"leap second ahead", [](SntpPacket& p) { p.leap = 1; }, SntpVerdict::kAccept},
      {"reference 0, an orphan-mode server", [](SntpPacket& p) { p.reference = 0; }, SntpVerdict::kAccept},
      {"reference equal to transmit", [](SntpPacket& p) { p.reference = p.transmit; }, SntpVerdict::kAccept},
      {"reference in era 0, transmit just past the wrap",
       [](SntpPacket& p) {
         // The reference is 16 s before the wrap and the transmit time 5 s after it. Their
         // difference modulo 2^64 is about -21 s as a signed number, so the reference still counts
         // as earlier; a plain comparison would refuse the reply.
         p.reference = Ntp(0xFFFFFFF0);
         p.receive = Ntp(5);
         p.transmit = Ntp(5, 1);
       },
       SntpVerdict::kAccept},
      // Not an answer to our request: dropped, the wait goes on.
      {"from another address or port", [](SntpPacket&) {}, SntpVerdict::kDrop, false},
      {"47 bytes", [](SntpPacket&) {}, SntpVerdict::kDrop, true, 47},
      {"wrong origin", [](SntpPacket& p) { p.origin ^= 1; }, SntpVerdict::kDrop},
      {"zero origin", [](SntpPacket& p) { p.origin = 0; }, SntpVerdict::kDrop},
      {"DENY with wrong origin",
       [](SntpPacket& p) {
         // The origin is checked before the kiss code, so a DENY that answers none of our requests
         // cannot stop the client.
         p.stratum = 0;
         p.reference_id = KissCode("DENY");
         p.origin = 1;
       },
       SntpVerdict::kDrop},
      {"RATE from elsewhere",
       [](SntpPacket& p) {
         // The nonce is right here, but the sender is checked before anything in the packet is
         // read.
         p.stratum = 0;
         p.reference_id = KissCode("RATE");
       },
       SntpVerdict::kDrop, false},
      // Our server's answer, but not one to set a clock from.
      {"mode 3", [](SntpPacket& p) { p.mode = 3; }, SntpVerdict::kBadAnswer},
      {"mode 5", [](SntpPacket& p) { p.mode = 5; }, SntpVerdict::kBadAnswer},
      {"version 0", [](SntpPacket& p) { p.version = 0; }, SntpVerdict::kBadAnswer},
      {"version 5", [](SntpPacket& p) { p.version = 5; }, SntpVerdict::kBadAnswer},
      {"stratum 16", [](SntpPacket& p) { p.stratum = 16; }, SntpVerdict::kBadAnswer},
      {"stratum 255", [](SntpPacket& p) { p.stratum = 255; }, SntpVerdict::kBadAnswer},
      {"leap 3", [](SntpPacket& p) { p.leap = 3; }, SntpVerdict::kBadAnswer},
      {"receive 0", [](SntpPacket& p) { p.receive = 0; }, SntpVerdict::kBadAnswer},
      {"transmit 0", [](SntpPacket& p) { p.transmit = 0; }, SntpVerdict::kBadAnswer},
      {"reference a fraction after transmit", [](SntpPacket& p) { p.reference = p.transmit + 1; },
       SntpVerdict::kBadAnswer},
      {"reference a year after transmit",
       [](SntpPacket& p) { p.reference = p.transmit + (NtpTimestamp{365 * 86400} << 32); },
       SntpVerdict::kBadAnswer},
      {"unsynchronized stratum 0",
       [](SntpPacket& p) {
         // Stratum 0 with a reference id that is none of the known codes remains a plain bad
         // answer.
         p.leap = 3;
         p.stratum = 0;
         p.reference_id = 0;
       },
       SntpVerdict::kBadAnswer},
      {"kiss INIT",
       [](SntpPacket& p) {
         p.leap = 3;
         p.stratum = 0;
         p.reference_id = KissCode("INIT");
       },
       SntpVerdict::kBadAnswer},
      {"kiss DENY",
       [](SntpPacket& p) {
         // Leap 3 comes along on purpose: stratum 0 has to be handled before the leap check, or
         // this would end as kBadAnswer instead of kDenied.
         p.leap = 3;
         p.stratum = 0;
         p.reference_id = KissCode("DENY");
       },
       SntpVerdict::kDenied},
      {"kiss RSTR",
       [](SntpPacket& p) {
         p.stratum = 0;
         p.reference_id = KissCode("RSTR");
       },
       SntpVerdict::kDenied},
      {"kiss RATE",
       [](SntpPacket& p) {
         // As with DENY, the code has to win over the unsynchronized leap bits.
         p.leap = 3;
         p.stratum = 0;
         p.reference_id = KissCode("RATE");
       },
       SntpVerdict::kRateLimited},
  };
  const NtpTimestamp nonces[] = {kNonce};
  for (const Case& c : cases) {
    SntpPacket p = Good();
    c.change(p);
    // The buffer holds at least a whole header even for the 47-byte case; only the size passed to
    // the check is short, so the size alone must cause the drop.
    const std::vector<uint8_t> wire = Wire(p, std::max(c.size, kSntpPacketSize));
    const SntpCheck check = CheckSntpReply(c.from_server, wire.data(), c.size, nonces, 1);
    EXPECT_EQ(check.verdict, c.verdict) << c.name;
  }
}

TEST(CheckSntpReply, MatchesWhicheverRequestWasAnswered) {
  const NtpTimestamp nonces[] = {11, 22, kNonce, 44};
  const std::vector<uint8_t> wire = Wire(Good());
  const SntpCheck check = CheckSntpReply(true, wire.data(), wire.size(), nonces, 4);
  EXPECT_EQ(check.verdict, SntpVerdict::kAccept);
  // The index tells the caller which request was answered, and so which send time belongs to the
  // reply.
  EXPECT_EQ(check.nonce_index, 2u);
  EXPECT_EQ(check.packet.transmit, Good().transmit);
  // Only requests actually sent count.
  EXPECT_EQ(CheckSntpReply(true, wire.data(), wire.size(), nonces, 2).verdict, SntpVerdict::kDrop);
}

TEST(SntpVerdictError, MapsToTheTransportNumbers) {
  EXPECT_EQ(SntpVerdictError(SntpVerdict::kAccept), 0);
  EXPECT_EQ(SntpVerdictError(SntpVerdict::kBadAnswer), kTransportBadAnswer);
  EXPECT_EQ(SntpVerdictError(SntpVerdict::kDenied), kTransportDenied);
  EXPECT_EQ(SntpVerdictError(SntpVerdict::kRateLimited), kTransportRateLimited);
  // A dropped packet counts as no answer at all, so it shares the number used when nothing usable
  // came.
  EXPECT_EQ(SntpVerdictError(SntpVerdict::kDrop), kTransportNoAnswer);
}

TEST(NtpEra, ChosenFromTheLocalClock) {
  struct Case {
    const char* name;
    NtpTimestamp timestamp;
    // The local clock's idea of the time. It only has to be within 2^31 seconds of the truth, as
    // it chooses the era and does not otherwise enter the result.
    int64_t pivot_ns;
    int64_t unix_ns;
  } cases[] = {
      {"2036-02-07 06:28:15, last second of era 0", Ntp(0xFFFFFFFF), kPivot2026, (kEraOneStart - 1) * kS},
      {"06:28:15.75", Ntp(0xFFFFFFFF, 0xC0000000), kPivot2026, (kEraOneStart - 1) * kS + 750 * kMs},
      {"2036-02-07 06:28:16, first second of era 1", Ntp(0), kPivot2026, kEraOneStart * kS},
      {"06:28:16.5", Ntp(0, 0x80000000), kPivot2026, kEraOneStart * kS + 500 * kMs},
      {"2040-06-01 12:00", Ntp(136186304), kPivot2026, 2222164800 * kS},
      {"1999-12-31 23:59:59", Ntp(3155673599u), kPivot2026, 946684799 * kS},
      {"2040 seen from a clock in 2036 era 1", Ntp(136186304), (kEraOneStart + 5) * kS, 2222164800 * kS},
      {"2027 seen from a clock in 2040", Ntp(0xF0000000), 2222164800 * kS,
       (int64_t{0xF0000000} - kNtpToUnixSeconds) * kS},
      {"a clock left at 1980 still reads 2026", Ntp(4006900800u), 315532800 * kS, kPivot2026},
  };
  // For NTP second 0 and the 2026 pivot, 4006900800 in NTP seconds, the distance modulo 2^32 is
  // 288066496, which leads forward to the start of era 1. From the 1980 clock the distance to 2026
  // is 1482379200, still below 2^31, so the era is right there too.
  for (const Case& c : cases) EXPECT_EQ(NtpToUnixNs(c.timestamp, c.pivot_ns), c.unix_ns) << c.name;
}

TEST(NtpEra, ConversionRoundTripsAcrossTheWrap) {
  for (int64_t unix_ns : {int64_t{0}, kPivot2026 + 123456789, (kEraOneStart - 1) * kS + 999999999,
                          kEraOneStart * kS, kEraOneStart * kS + 1, 2222164800 * kS + 7}) {
    // The pivot is 3 s later than the time converted, so for the value just before the wrap it
    // already lies in the next era and the distance has to come out negative.
    const NtpTimestamp ntp = UnixNsToNtp(unix_ns);
    // The fraction has a resolution of about 0.23 ns.
    EXPECT_NEAR(static_cast<double>(NtpToUnixNs(ntp, unix_ns + 3 * kS)), static_cast<double>(unix_ns), 1.0);
  }
  EXPECT_EQ(UnixNsToNtp(kEraOneStart * kS), Ntp(0));
  // Half a second before the wrap splits into the last second of era 0 and half a second forward
  // from it, not into second 0 and a negative part.
  EXPECT_EQ(UnixNsToNtp(kEraOneStart * kS - kS / 2), Ntp(0xFFFFFFFF, 0x80000000));
}

TEST(NtpFraction, RoundsToTheNearestNanosecond) {
  EXPECT_EQ(NtpFractionToNs(0), 0u);
  EXPECT_EQ(NtpFractionToNs(0x80000000u), 500'000'000u);
  EXPECT_EQ(NtpFractionToNs(0x40000000u), 250'000'000u);
  EXPECT_EQ(NtpFractionToNs(5), 1u);  // 1.16 ns
  EXPECT_EQ(NtpFractionToNs(0xFFFFFFFBu), 999'999'999u);
  // The result can be a full second. NtpToUnixNs adds it to the seconds, so it carries over; code
  // that stored it as a nanosecond field below one second would go wrong.
  EXPECT_EQ(NtpFractionToNs(0xFFFFFFFFu), 1'000'000'000u);  // 999999999.77 ns
  EXPECT_EQ(NtpSecondsToUnix(0, 1797912000), kEraOneStart);
  EXPECT_EQ(NtpSecondsToUnix(0xFFFFFFFFu, 1797912000), kEraOneStart - 1);
}

TEST(SntpSample, OffsetAndDelayFromFourTimestamps) {
  // Local times on the monotonic clock, server 1.8e18 ns ahead of it plus 5 s; 10 ms each way, 2 ms inside.
  const int64_t mono = 1000 * kS;
  const int64_t base = kPivot2026;
  // The two differences are the clock offset plus 10 ms and minus 10 ms, so their mean is the
  // offset itself. The delay is 22 ms on the local clock less the 2 ms spent in the server.
  const SntpSample s = ComputeSntpSample(mono, base + 10 * kMs, base + 12 * kMs, mono + 22 * kMs);
  EXPECT_EQ(s.offset_ns, base - mono);
  EXPECT_EQ(s.delay_ns, 20 * kMs);
  // A slower way back moves the offset by half the asymmetry.
  const SntpSample t = ComputeSntpSample(mono, base + 10 * kMs, base + 12 * kMs, mono + 32 * kMs);
  // Now the way back takes 20 ms, so the differences are +10 and -20 ms around the offset and
  // their mean is 5 ms too low. The delay of 30 ms bounds that error at 15 ms.
  EXPECT_EQ(t.offset_ns, base - mono - 5 * kMs);
  EXPECT_EQ(t.delay_ns, 30 * kMs);
  // Server times late in the range of 64-bit nanoseconds (2250) do not overflow the sum.
  const int64_t late = int64_t{8'836'000'000} * kS;
  // Each difference is near 8.8e18 and their sum would pass the 64-bit signed limit of about
  // 9.2e18, so this holds only while they are halved before adding.
  const SntpSample u = ComputeSntpSample(1, late + 1, late + 3, 5);
  EXPECT_EQ(u.offset_ns, late - 1);
  EXPECT_EQ(u.delay_ns, 2);
  // Odd differences: the midpoint rounded down.
  EXPECT_EQ(ComputeSntpSample(0, 3, 3, 0).offset_ns, 3);
  // Here 3 and 4 give 1 + 2 = 3 for 3.5. Below, -3 and -4 give -2 - 2 = -4 for -3.5, down and not
  // toward zero. When both are odd, as above, the carried bit restores the 1 that the two shifts
  // lose.
  EXPECT_EQ(ComputeSntpSample(0, 3, 4, 0).offset_ns, 3);
  EXPECT_EQ(ComputeSntpSample(0, -3, -4, 0).offset_ns, -4);
  EXPECT_EQ(ComputeSntpSample(0, 3, -4, 0).offset_ns, -1);
}

TEST(SntpRootDistance, AtMostThreeSecondsIncludingTheRoundTrip) {
  SntpPacket p;
  // The fields are 16.16 fixed point, so 3 << 16 is 3 s, exactly the limit. One unit more is about
  // 15 microseconds and is refused.
  p.root_dispersion = 3 << 16;
  EXPECT_TRUE(SntpRootDistanceOk(p, 0));
  p.root_dispersion = (3 << 16) + 1;
  EXPECT_FALSE(SntpRootDistanceOk(p, 0));
  // A local clock just after its start: synchronized by its leap bits, but 7.95 s uncertain.
  p.root_dispersion = (7 << 16) + 0xF333;
  EXPECT_FALSE(SntpRootDistanceOk(p, 0));
  p.root_dispersion = 0;
  p.root_delay = 6 << 16;  // half of it counts
  EXPECT_TRUE(SntpRootDistanceOk(p, 0));
  p.root_delay = (6 << 16) + 2;
  EXPECT_FALSE(SntpRootDistanceOk(p, 0));
  p.root_delay = 5 << 16;
  // Root delay and round trip both count by half: 5 s and 1 s make 3 s. One nanosecond more is
  // still noticed because the sum is compared doubled; halving it would lose that nanosecond.
  EXPECT_TRUE(SntpRootDistanceOk(p, kS));
  EXPECT_FALSE(SntpRootDistanceOk(p, kS + 1));
  // The largest fields stand for about 65536 s each, so the doubled sum is far from overflowing 64
  // bits and is simply refused.
  p.root_delay = 0xFFFFFFFF;
  p.root_dispersion = 0xFFFFFFFF;
  EXPECT_FALSE(SntpRootDistanceOk(p, 0));
  // A round trip shorter than the server says it held the request (its receive time far before its
  // transmit time) counts by its size: such an answer is as uncertain as a slow one.
  p.root_delay = 0;
  p.root_dispersion = 0;
  // -6 s is judged as 6 s, half of which is exactly the limit.
  EXPECT_TRUE(SntpRootDistanceOk(p, -6 * kS));
  EXPECT_FALSE(SntpRootDistanceOk(p, -6 * kS - 1));
  EXPECT_FALSE(SntpRootDistanceOk(p, -86400 * kS));
}

TEST(NextWholeSecond, IsStrictlyAfter) {
  EXPECT_EQ(NextWholeSecondNs(1200 * kMs), 2 * kS);
  // A time already on a whole second moves on to the next one, so the result is never the time
  // passed in.
  EXPECT_EQ(NextWholeSecondNs(2 * kS), 3 * kS);
  EXPECT_EQ(NextWholeSecondNs(2 * kS - 1), 2 * kS);
  // Seconds are rounded down, not toward zero: -0.5 s lies in second -1, and the next one is 0.
  EXPECT_EQ(NextWholeSecondNs(-500 * kMs), 0);
}

}  // namespace
}  // namespace protocol
