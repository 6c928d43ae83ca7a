// The time transport over the network: finds the computer's address, asks it for the time with SNTP, and
// hands back the server's time, by default at the moment the server's clock reaches a whole second.
#pragma once

#include <stdint.h>
#include <sys/socket.h>

#include <string_view>
#include <vector>

#include "platform/settings.h"
#include "platform/time_transport.h"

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

struct ServerAddress {
  sockaddr_storage address;
  socklen_t length;
};

// The addresses of `computer`: the hosts setting first (names compared without regard to case; a name
// listed several times has all those addresses, in order), then an IP literal, then the host's resolver (IPv4
// and IPv6, port 123), which is given up at `deadline_ns` on the monotonic clock. Returns 0, or
// kTransportNameNotFound with *addresses empty.
uint16_t ResolveComputer(std::string_view computer, const std::vector<HostEntry>& hosts, int64_t deadline_ns,
                         std::vector<ServerAddress>* addresses);

// Same family, address and port.
bool SameEndpoint(const sockaddr* a, const sockaddr* b);

}  // namespace standin
