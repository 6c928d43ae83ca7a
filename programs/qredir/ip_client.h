// What the IP link's client shares with the paths its packets take (SLIP in ip_link.cpp, a packet driver
// in packet_link.cpp) and with the loader's DHCP: the clock, the random numbers, the retry schedule.
#pragma once

#include <stdint.h>

#include "dos16/pit_clock.h"
#include "protocol/sntp_exchange.h"

namespace qredir {

// The SNTP exchange's schedule, for the other requests of the link (DNS, ARP, DHCP): the first retry after
// half a second, then doubling, at most eight requests.
inline constexpr uint32_t kFirstRetryMs = static_cast<uint32_t>(protocol::kSntpFirstRetryNs / 1000000);
inline constexpr int kMaxRequests = protocol::kSntpMaxRequests;

// The one clock of the resident part: a PitClock's readings must all go through one.
extern dos16::PitClock ip_clock;

// xorshift32 stirred with the 8254's counter and the tick count at each call: the moment of a request,
// to the microsecond, is what an off-path sender cannot know.
uint32_t IpRandom();

// Requests at their intervals until the deadline: the first now, then after 500 ms, 1 s, 2 s, ...
class Schedule {
 public:
  explicit Schedule(uint64_t now) : next_(now), interval_(dos16::MsToPitCounts(kFirstRetryMs)) {}
  // True when the next request is due now (and there may be one more).
  bool Due(uint64_t now) {
    if (now < next_) return false;
    next_ = now + interval_;
    interval_ *= 2;
    return sent_ < kMaxRequests ? (++sent_, true) : false;
  }

 private:
  uint64_t next_;
  uint64_t interval_;
  int sent_ = 0;
};

}  // namespace qredir
