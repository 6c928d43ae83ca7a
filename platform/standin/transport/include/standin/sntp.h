// The SNTP client's pure half is protocol/sntp.h, shared with QREDIR.COM; the stand-in keeps the names it
// has always used for it, and adds the time-of-day reply in the host's time zone.
#pragma once

#include <stdint.h>

#include "machine/records.h"
#include "protocol/sntp.h"

namespace standin {

using protocol::DecodeSntpPacket;
using protocol::EncodeSntpPacket;
using protocol::EncodeSntpRequest;
using protocol::KissCode;
using protocol::kSntpModeServer;
using protocol::kSntpPacketSize;
using protocol::NtpTimestamp;
using protocol::NtpToUnixNs;
using protocol::SntpPacket;
using protocol::UnixNsToNtp;

// The 21-byte reply for the server's time `unix_ns`, its local fields in the host's time zone.
TimeOfDayFields TimeOfDayAt(int64_t unix_ns, uint16_t tick_interval);

}  // namespace standin
