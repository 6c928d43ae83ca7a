// The time transport over the network: finds the computer's address, asks it for the time with SNTP, and
// hands back the server's time, by default at the moment the server's clock reaches a whole second.
#pragma once

#include <stdint.h>

#include <string_view>
#include <vector>

#include "standin/settings.h"
#include "standin/time_transport.h"

namespace standin {

class NtpTransport : public TimeTransport {
 public:
  explicit NtpTransport(const Settings& settings);
  uint16_t RequestTimeOfDay(std::string_view computer, TimeOfDayInfo* reply) override;

 private:
  std::vector<HostEntry> hosts_;
  uint32_t timeout_ms_;
  bool align_;
};

}  // namespace standin
