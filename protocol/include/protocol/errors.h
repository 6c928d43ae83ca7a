// The time transport's error numbers, as the protocol code gives them: the stand-in transport on Linux and
// QREDIR.COM on DOS answer the same numbers for the same faults. They are born in the redirector contract
// (machine/redirector.h), since a redirector passes them through.
#pragma once

#include "machine/redirector.h"

namespace protocol {

using ::kTransportBadAnswer;
using ::kTransportDenied;
using ::kTransportNameNotFound;
using ::kTransportNoAnswer;
using ::kTransportRateLimited;

}  // namespace protocol
