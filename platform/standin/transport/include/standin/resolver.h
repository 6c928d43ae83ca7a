// The addresses of a computer name, for the time transport.
#pragma once

#include <stdint.h>
#include <sys/socket.h>

#include <string_view>
#include <vector>

#include "standin/settings.h"

namespace standin {

struct ServerAddress {
  sockaddr_storage address;
  socklen_t length;
};

// The addresses of `computer`: the hosts setting first (names compared without regard to case; a name
// listed several times has all those addresses, in order), then an IP literal, then the host's resolver
// (resolv.conf and /etc/hosts; IPv4 and IPv6, port 123), which is cancelled at `deadline_ns` on the
// monotonic clock and leaves nothing running. Returns 0, or with *addresses empty kTransportNameNotFound
// (the name has no address), kTransportNoAnswer (no answer within the budget, or a failure the resolver
// calls temporary) or kTransportOutOfMemory.
uint16_t ResolveComputer(std::string_view computer, const std::vector<HostEntry>& hosts, int64_t deadline_ns,
                         std::vector<ServerAddress>* addresses);

// Same family, address and port.
bool SameEndpoint(const sockaddr* a, const sockaddr* b);

}  // namespace standin
