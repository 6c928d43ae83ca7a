// The pure half of the SNTP client (RFC 4330, RFC 5905): the request, the checks a reply must pass before it
// is trusted, the offset from the four timestamps, and the era of a 32-bit NTP second (the time-of-day
// reply is time_of_day.h's).
// No sockets and no clocks here: every input is a parameter (times as plain integers, nanoseconds or NTP
// timestamps), so each rule can be tested on its own and the same checks run on Linux and on DOS.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "protocol/civil.h"

namespace protocol {

inline constexpr size_t kSntpPacketSize = 48;
inline constexpr uint8_t kSntpVersion = 4;
inline constexpr uint8_t kSntpModeClient = 3;
inline constexpr uint8_t kSntpModeServer = 4;
inline constexpr uint8_t kSntpLeapUnsynchronized = 3;
inline constexpr uint8_t kSntpMaxStratum = 15;
// Seconds from the NTP epoch (1900-01-01) to the Unix epoch (1970-01-01).
inline constexpr int64_t kNtpToUnixSeconds = 2208988800;
// A reply whose root distance is above this is not worth setting a clock from (RFC 5905's selection
// threshold, and the common default of NTP servers' own selection).
inline constexpr int64_t kSntpMaxRootDistanceNs = 3 * kNsPerSecond;

// The reference identifier of a kiss-o'-death answer: its four ASCII letters, the first in the high byte.
constexpr uint32_t KissCode(const char (&code)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(code[0])) << 24 |
         static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 8 | static_cast<uint8_t>(code[3]);
}

// A 64-bit NTP timestamp: seconds in the high 32 bits, binary fraction in the low 32.
using NtpTimestamp = uint64_t;

// The 48-byte header of an NTP packet, fields as on the wire (big-endian there).
struct SntpPacket {
  uint8_t leap = 0;
  uint8_t version = 0;
  uint8_t mode = 0;
  uint8_t stratum = 0;
  int8_t poll = 0;
  int8_t precision = 0;
  uint32_t root_delay = 0;       // 16.16 seconds
  uint32_t root_dispersion = 0;  // 16.16 seconds
  uint32_t reference_id = 0;     // for stratum 0, the kiss code in ASCII
  NtpTimestamp reference = 0;
  NtpTimestamp origin = 0;
  NtpTimestamp receive = 0;
  NtpTimestamp transmit = 0;
};

void EncodeSntpPacket(const SntpPacket& packet, uint8_t (&wire)[kSntpPacketSize]);
// False when fewer than 48 bytes arrived; bytes after the header (extension fields, a MAC) are ignored.
bool DecodeSntpPacket(const uint8_t* wire, size_t size, SntpPacket* packet);

// The client request: version 4, mode 3, every field zero but the transmit timestamp, which carries
// `nonce` (non-zero, random) instead of the local time, so the request tells nothing of the local clock.
void EncodeSntpRequest(NtpTimestamp nonce, uint8_t (&wire)[kSntpPacketSize]);

// What to do with a datagram that arrived while a request is outstanding.
enum class SntpVerdict : uint8_t {
  kAccept,       // a trustworthy answer
  kDrop,         // not an answer to our request (wrong sender, short, wrong origin): keep waiting
  kBadAnswer,    // our server's answer, but unusable (unsynchronized, stratum 16, bad mode, a reference
                 // time after the transmit time, ...)
  kDenied,       // kiss code DENY or RSTR: stop asking
  kRateLimited,  // kiss code RATE: stop asking
};

// Checks in the order that keeps an off-path sender from ending the request: sender, length and origin
// first (a failure there is kDrop), then the fields of the server's answer. `from_server` says whether
// the datagram came from the address and port asked; `nonces` are the transmit timestamps of the requests
// still outstanding (retries each get their own). The root distance, which needs the round trip, is
// checked by SntpRootDistanceOk once the sample is taken.
struct SntpCheck {
  SntpVerdict verdict;
  size_t nonce_index;  // which request was answered, unless kDrop
  SntpPacket packet;   // decoded, unless the datagram was short or from elsewhere
};
SntpCheck CheckSntpReply(bool from_server, const uint8_t* wire, size_t size, const NtpTimestamp* nonces,
                         size_t nonce_count);

// The error number a final verdict leaves the transport with (0 for kAccept; kDrop is never final).
uint16_t SntpVerdictError(SntpVerdict verdict);

// Nanoseconds since 1970 of an NTP timestamp. The 32-bit seconds wrap every 136 years (first on
// 2036-02-07 06:28:16 UTC); the era chosen is the one that puts the time nearest to `pivot_unix_ns`, the
// local clock, so any server time within 68 years of it comes out right.
int64_t NtpToUnixNs(NtpTimestamp timestamp, int64_t pivot_unix_ns);
// The NTP timestamp of a time since 1970 (the era is dropped, as on the wire).
NtpTimestamp UnixNsToNtp(int64_t unix_ns);

// One exchange: t1 and t4 are the local send and receive times, t2 and t3 the server's receive and
// transmit times, all in nanoseconds. The local times may be on any clock (the transport uses the
// monotonic one): the offset is then what to add to that clock to get the server's time.
struct SntpSample {
  int64_t offset_ns;
  int64_t delay_ns;
};
SntpSample ComputeSntpSample(int64_t t1, int64_t t2, int64_t t3, int64_t t4);

// Root distance (root delay plus round trip, halved, plus root dispersion) of at most 3 seconds; a round
// trip below zero counts by its size.
bool SntpRootDistanceOk(const SntpPacket& reply, int64_t delay_ns);

// Seconds since 1970 of the seconds of an NTP timestamp, by the era rule above, with the pivot in seconds:
// the part of NtpToUnixNs that needs no 64-bit multiplication.
int64_t NtpSecondsToUnix(uint32_t ntp_seconds, int64_t pivot_unix_seconds);
// Nanoseconds of the 32-bit binary fraction of an NTP timestamp, rounded to nearest: 0 to 1000000000, the
// last for a fraction within half a nanosecond of the next second.
uint32_t NtpFractionToNs(uint32_t fraction);

// The next whole second strictly after `unix_ns`: the instant an aligned reply is handed back.
int64_t NextWholeSecondNs(int64_t unix_ns);

}  // namespace protocol
