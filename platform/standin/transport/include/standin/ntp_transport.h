// The time transport over the network: finds the computer's address, asks it for the time with SNTP, and
// hands back the server's time, by default at the moment the server's clock reaches a whole second.
#pragma once

#include <stdint.h>

#include <string_view>
#include <vector>

#include "standin/host_clock.h"
#include "standin/settings.h"
#include "standin/time_transport.h"

namespace standin {

// The clock the transport's budget and waits run on: the host's monotonic clock, or a test's own.
using MonotonicClock = int64_t (*)();

class NtpTransport : public TimeTransport {
 public:
  explicit NtpTransport(const Settings& settings, MonotonicClock monotonic_ns = HostMonotonicNs);
  uint16_t RequestTimeOfDay(std::string_view computer, TimeOfDayInfo* reply) override;
  // With alignment, the reply is handed back `delivery_ns` before the server's whole second, for a caller
  // whose reply takes that long to reach the workstation (the gateway's serial line).
  uint16_t RequestTimeOfDay(std::string_view computer, TimeOfDayInfo* reply, int64_t delivery_ns);

 private:
  std::vector<HostEntry> hosts_;
  uint32_t timeout_ms_;
  bool align_;
  MonotonicClock monotonic_ns_;
};

}  // namespace standin
