// One SNTP request as a whole, for every side that asks a time server: the addresses in turn, each with an
// equal share of the budget left, requests at doubling intervals, every datagram checked before it is
// trusted, and the answer's offset. No sockets and no clock of its own: the driver tells it the time on its
// monotonic clock and what arrived, and it answers what to do next (open the way to an address, send a
// request, wait until a moment, or stop with a verdict). Then it says when to hand the server's time back
// at the server's next whole second.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "protocol/sntp.h"

namespace protocol {

// First retry after half a second, then doubling: a reply lost on a LAN is retried soon, a slow server is
// not flooded.
inline constexpr int64_t kSntpFirstRetryNs = 500'000'000;
inline constexpr uint8_t kSntpMaxRequests = 8;
// ICMP errors (port, host or network unreachable) after which an address is given up. One alone, which
// anyone on the path can forge or a server still starting can cause, only brings the next request at its
// interval.
inline constexpr uint8_t kSntpRefusalsToGiveUp = 2;
// How late a hand-back at the server's whole second may be and still hand back that second (the clock is
// set that much late); a driver held up longer aims at the next one, up to kSntpAlignTries times, then
// hands back the time as it is then. A busy host's scheduler holds a process up for some milliseconds.
inline constexpr int64_t kSntpAlignedLateNs = 1'000'000;
inline constexpr uint8_t kSntpAlignTries = 3;

class SntpExchange {
 public:
  enum class Step : uint8_t {
    kAsk,   // begin with address(): open its socket or its route, then Next again
    kSend,  // send Request()'s bytes now, then Sent or NotSent
    kWait,  // wait for a datagram until wake_ns(), reporting it by Arrived
    kDone,  // error() is the verdict: 0 with offset_ns() set, else the error number
  };

  // `address_count` addresses to ask within the budget up to `deadline_ns`. `pivot_unix_ns` chooses the
  // NTP era (NtpToUnixNs).
  SntpExchange(int64_t deadline_ns, uint8_t address_count, int64_t pivot_unix_ns)
      : deadline_(deadline_ns), pivot_(pivot_unix_ns), address_count_(address_count) {}

  Step Next(int64_t now_ns);
  uint8_t address() const { return address_; }
  int64_t wake_ns() const { return next_send_ < share_end_ ? next_send_ : share_end_; }

  // For kSend: the request carrying `nonce` (non-zero and unpredictable: the caller's randomness).
  void Request(NtpTimestamp nonce, uint8_t (&wire)[kSntpPacketSize]);
  // The request left at `at_ns`, or did not; `refused` when an ICMP error was the cause.
  void Sent(int64_t at_ns);
  void NotSent(bool refused);

  // What the driver learnt of the address being asked: the host would not make a socket for it (`error`
  // says why); it cannot be reached at all; an ICMP error came back for a request.
  void NoSocket(uint16_t error);
  void Unreachable() { EndAddress(0); }
  void Refused();

  // A datagram read at `read_ns` that arrived at `arrived_ns`; `from_server` says whether it came from
  // the address and port asked.
  void Arrived(bool from_server, const uint8_t* bytes, size_t size, int64_t arrived_ns, int64_t read_ns);

  uint16_t error() const { return error_; }
  // What to add to the driver's clock for the server's time, once error() is 0 at kDone.
  int64_t offset_ns() const { return offset_; }

  // The server's next whole second after `now_ns` (its time `delivery_ns` later: what the reply takes to
  // reach the workstation), and the moment on the driver's clock to hand it back.
  struct Aligned {
    int64_t due_ns;
    int64_t server_ns;
  };
  Aligned Align(int64_t now_ns, int64_t delivery_ns) const;

 private:
  void EndAddress(uint16_t failure);
  void Finish();

  int64_t deadline_;
  int64_t pivot_;
  int64_t share_end_ = 0;
  int64_t next_send_ = 0;
  int64_t interval_ = 0;
  int64_t due_at_ = 0;
  int64_t offset_ = 0;
  NtpTimestamp nonces_[kSntpMaxRequests] = {};
  int64_t sent_at_[kSntpMaxRequests] = {};
  NtpTimestamp pending_ = 0;
  uint16_t error_ = 0;
  uint16_t first_failure_ = 0;
  uint16_t first_socket_error_ = 0;
  uint8_t address_count_;
  uint8_t address_ = 0;
  uint8_t sent_ = 0;
  uint8_t refusals_ = 0;
  bool asking_ = false;
  bool reached_network_ = false;
  bool out_of_time_ = false;
  bool done_ = false;
};

// The server's time to hand back, on the driver's clock `now` (a callable giving nanoseconds) after the
// exchange answered: with `align`, the whole second the server reaches at the moment it is handed back
// (`wait_until` waits on that clock until the moment given), else the server's time now. The time is read
// after the wait: a driver held up past the second aims at the next.
template <typename Now, typename WaitUntil>
int64_t SntpHandBackNs(const SntpExchange& exchange, bool align, int64_t delivery_ns, Now now,
                       WaitUntil wait_until) {
  for (uint8_t i = 0; align && i < kSntpAlignTries; ++i) {
    const SntpExchange::Aligned aim = exchange.Align(now(), delivery_ns);
    wait_until(aim.due_ns);
    if (now() - aim.due_ns <= kSntpAlignedLateNs) return aim.server_ns;
  }
  return now() + exchange.offset_ns();
}

}  // namespace protocol
