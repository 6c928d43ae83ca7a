// The time transport: carries a remote time-of-day request to the named computer and turns its answer
// into the 21-byte reply. Shared by the OS/2 network entry and the DOS redirector.
#pragma once

#include <stdint.h>

#include <string_view>

#include "machine/error_numbers.h"
#include "machine/records.h"
#include "machine/redirector.h"

namespace standin {

// The transport's error numbers (kTransportNameNotFound and the others) are part of the redirector
// contract, since a redirector passes them through: machine/redirector.h.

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
