// The gateway's ends of the serial line: a TCP port on 127.0.0.1 that an emulator's null-modem serial port
// connects to, or a character device such as /dev/ttyS0. One line is served at a time.
#pragma once

#include <stdint.h>

#include <string>

#include "gateway.h"
#include "log_limit.h"

namespace gateway {

struct LineOptions {
  std::string device;  // empty: listen on `port`
  uint16_t port = 0;   // 0: a free port, named in the log
  uint32_t baud = 9600;
  // A pseudo-terminal that went away is opened again: another program may have its number by then.
  bool reopen_pty = false;
  // The zone whose local time is handed out, named in the start-up line.
  std::string zone;
};

// The speeds the device mode can set; false for any other.
bool IsSupportedBaud(uint32_t baud);

// Serves the line until SIGTERM or SIGINT arrives, which the caller has blocked (the waits unblock them).
// Returns 0 after such a signal, or 1 when the line cannot be set up or served any longer (reason in the
// log).
int Serve(const LineOptions& options, Gateway& gateway, LogLimiter& log);

// Blocks SIGTERM and SIGINT and makes them end Serve; ignores SIGPIPE.
void PrepareSignals();

}  // namespace gateway
