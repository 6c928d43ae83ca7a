// The time transport: carries a remote time-of-day request to the named computer and turns its answer
// into the 21-byte reply. Shared by the OS/2 network entry and the DOS redirector.
#pragma once

#include <stdint.h>

#include <string_view>

#include "machine/error_numbers.h"
#include "machine/records.h"

namespace standin {

// Error numbers of the transport, besides kErrorAccessDenied (the host refused a socket); they reach the
// user through the programs' error line. A socket the host would not make is named by its cause.
inline constexpr uint16_t kTransportOutOfDescriptors =
    4;                                                // no socket: the process or host has no descriptor left
inline constexpr uint16_t kTransportOutOfMemory = 8;  // no socket: the kernel has no memory for it
inline constexpr uint16_t kTransportFamilyUnavailable =
    51;                                                 // no socket for any of the server's address families
inline constexpr uint16_t kTransportNameNotFound = 53;  // the computer name has no address
inline constexpr uint16_t kTransportRateLimited = 54;   // the server answered with the kiss code RATE
inline constexpr uint16_t kTransportBadAnswer = 59;     // an answer failed the checks (unsynchronized, ...)
inline constexpr uint16_t kTransportDenied = 65;        // the server answered with the kiss code DENY or RSTR
// No acceptable answer within the time budget, from the server or from the resolver (which may also have
// answered with a temporary failure): the name may well exist, and asking again later may succeed.
inline constexpr uint16_t kTransportNoAnswer = 121;

class TimeTransport {
 public:
  virtual ~TimeTransport() = default;
  // `computer` is the computer name alone (no separators). Returns 0 with *reply filled, or an error number
  // with *reply untouched.
  virtual uint16_t RequestTimeOfDay(std::string_view computer, TimeOfDayInfo* reply) = 0;
};

// The computer name in a UNC server name: the text after the first two characters up to the next
// separator ("\\\\TIMESRV\\SHARE" gives "TIMESRV").
std::string_view ComputerNameOf(std::string_view server);

}  // namespace standin
