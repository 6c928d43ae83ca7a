// The time transport's error numbers: the stand-in transport on Linux and QREDIR.COM on DOS answer the same
// numbers for the same faults, and the user sees them on the programs' error line.
#pragma once

#include <stdint.h>

namespace protocol {

inline constexpr uint16_t kTransportNameNotFound = 53;  // the computer name has no address
inline constexpr uint16_t kTransportRateLimited = 54;   // the server answered with the kiss code RATE
inline constexpr uint16_t kTransportBadAnswer = 59;     // an answer failed the checks (unsynchronized, ...)
inline constexpr uint16_t kTransportDenied = 65;        // the server answered with the kiss code DENY or RSTR
inline constexpr uint16_t kTransportNoAnswer = 121;     // no acceptable answer within the time budget

}  // namespace protocol
