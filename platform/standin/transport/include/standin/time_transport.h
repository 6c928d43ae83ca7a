// The time transport: carries a remote time-of-day request to the named computer and turns its answer
// into the 21-byte reply. Shared by the OS/2 network entry and the DOS redirector.
#pragma once

#include <stdint.h>

#include <string_view>

#include "machine/error_numbers.h"
#include "machine/records.h"

namespace standin {

// Error numbers of the transport, besides kErrorNoNetwork (no socket for any of the server's address
// families); they reach the user through the programs' error line.
inline constexpr uint16_t kTransportNameNotFound = 53;  // the computer name has no address
inline constexpr uint16_t kTransportRateLimited = 54;   // the server answered with the kiss code RATE
inline constexpr uint16_t kTransportBadAnswer = 59;     // an answer failed the checks (unsynchronized, ...)
inline constexpr uint16_t kTransportDenied = 65;        // the server answered with the kiss code DENY or RSTR
inline constexpr uint16_t kTransportNoAnswer = 121;     // no acceptable answer within the time budget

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
