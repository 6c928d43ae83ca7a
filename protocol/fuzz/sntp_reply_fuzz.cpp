// Feeds arbitrary datagrams to the reply checks, with arbitrary outstanding nonces, sender and local times,
// and checks what must hold for every datagram: a reply from elsewhere, short, or answering none of the
// nonces is dropped; an accepted one has passed every field check; decoding reads only the header and
// re-encodes to the same bytes; and the arithmetic on an accepted reply (era, offset, root distance,
// the time-of-day record in any zone) stays defined for any timestamps.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>

#include "protocol/sntp.h"
#include "protocol/time_of_day.h"

namespace {

// Takes bytes from the front of the input, zeros once it runs out.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint64_t Take(size_t n) {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v = v << 8 | (i < size_ ? data_[i] : 0);
    const size_t used = n < size_ ? n : size_;
    data_ += used;
    size_ -= used;
    return v;
  }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  const uint8_t* data_;
  size_t size_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace protocol;
  Input in(data, size);
  const uint64_t flags = in.Take(1);
  const bool from_server = (flags & 1) != 0;
  const size_t nonce_count = (flags >> 1) % 9;  // the transport keeps at most 8
  NtpTimestamp nonces[8] = {};
  for (size_t i = 0; i < nonce_count; ++i) nonces[i] = in.Take(8);
  const int64_t t1 = static_cast<int64_t>(in.Take(8));
  const int64_t t4 = static_cast<int64_t>(in.Take(8));
  const int64_t pivot = static_cast<int64_t>(in.Take(8));
  // Any zone offset a TZ string can give (within a day either way), from bits the seeds leave as they were.
  const int32_t utc_offset =
      static_cast<int32_t>((static_cast<uint64_t>(pivot) >> 40) % (2 * 86400 + 1)) - 86400;

  // The datagram is the rest, in a block of its own size, so a read past it is seen.
  const size_t length = in.size();
  std::unique_ptr<uint8_t[]> datagram(new uint8_t[length == 0 ? 1 : length]);
  memcpy(datagram.get(), in.data(), length);

  const SntpCheck check = CheckSntpReply(from_server, datagram.get(), length, nonces, nonce_count);
  if (memcmp(datagram.get(), in.data(), length) != 0) abort();

  SntpPacket decoded;
  const bool full = DecodeSntpPacket(datagram.get(), length, &decoded);
  if (full != (length >= kSntpPacketSize)) abort();
  if (full) {
    uint8_t again[kSntpPacketSize];
    EncodeSntpPacket(decoded, again);
    if (memcmp(again, datagram.get(), kSntpPacketSize) != 0) abort();
  }

  if (!from_server || !full) {
    if (check.verdict != SntpVerdict::kDrop) abort();
    return 0;
  }
  bool answers_ours = false;
  for (size_t i = 0; i < nonce_count; ++i) answers_ours |= nonces[i] != 0 && nonces[i] == decoded.origin;
  if (!answers_ours) {
    if (check.verdict != SntpVerdict::kDrop) abort();
    return 0;
  }
  if (check.verdict == SntpVerdict::kDrop) abort();
  if (check.nonce_index >= nonce_count || nonces[check.nonce_index] != decoded.origin) abort();
  if (SntpVerdictError(check.verdict) == 0 && check.verdict != SntpVerdict::kAccept) abort();
  if (check.verdict != SntpVerdict::kAccept) return 0;

  const SntpPacket& p = check.packet;
  if (p.mode != kSntpModeServer || p.version < 1 || p.version > kSntpVersion || p.stratum == 0 ||
      p.stratum > kSntpMaxStratum || p.leap == kSntpLeapUnsynchronized || p.receive == 0 || p.transmit == 0 ||
      (p.reference != 0 && static_cast<int64_t>(p.reference - p.transmit) > 0))
    abort();

  // The local clock as the transport reads it: a pivot within the years a host clock can show.
  const int64_t host_pivot =
      static_cast<int64_t>(static_cast<uint64_t>(pivot) % (4'000'000'000ull * kNsPerSecond));
  const int64_t t2 = NtpToUnixNs(p.receive, host_pivot);
  const int64_t t3 = NtpToUnixNs(p.transmit, host_pivot);
  // Within 68 years of the pivot, whatever the era.
  constexpr int64_t kHalfEra = (int64_t{1} << 31) * kNsPerSecond;
  if (t2 - host_pivot > kHalfEra + kNsPerSecond || host_pivot - t2 > kHalfEra + kNsPerSecond) abort();
  // Monotonic send and receive times of any value within a century of uptime.
  const int64_t send = static_cast<int64_t>(static_cast<uint64_t>(t1) % (3'000'000'000ull * kNsPerSecond));
  const int64_t receive = send + static_cast<int64_t>(static_cast<uint64_t>(t4) % (600ull * kNsPerSecond));
  const SntpSample sample = ComputeSntpSample(send, t2, t3, receive);
  SntpRootDistanceOk(p, sample.delay_ns);
  const TimeOfDayFields fields = TimeOfDayWithOffset(t3, utc_offset, 1);
  if (fields.hours > 23 || fields.minutes > 59 || fields.seconds > 60 || fields.hundredths > 99 ||
      fields.milliseconds > 999 || fields.month < 1 || fields.month > 12 || fields.day < 1 ||
      fields.day > 31 || fields.weekday > 6)
    abort();
  return 0;
}
