// The time transport's error numbers: the stand-in transport on Linux and QREDIR.COM on DOS answer the same
// numbers for the same faults, and the user sees them on the programs' error line. They are part of the
// redirector contract, since a redirector passes them through (machine/redirector.h declares them).
#pragma once

#include "machine/redirector.h"

namespace protocol {

using ::kTransportBadAnswer;
using ::kTransportDenied;
using ::kTransportNameNotFound;
using ::kTransportNoAnswer;
using ::kTransportRateLimited;

}  // namespace protocol
