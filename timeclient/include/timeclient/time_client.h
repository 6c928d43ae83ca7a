// The main routine of both programs: server name from the command line, its time of day over the
// network, the workstation's clock set from it.
#pragma once

#include <stdint.h>

#include "machine/machine.h"
#include "machine/records.h"

// What stands behind the routine's two outward calls in each program.
struct TimeClientCalls {
  uint16_t (*net_remote_tod)(machine::FarPtr server, machine::FarPtr buffer, uint16_t length);
  uint16_t (*set_clock)(const DATETIME* record);
  const char* name;  // as the usage writes it
};

// Exit statuses.
inline constexpr int kExitClockSet = 0;
inline constexpr int kExitUsage = 0;  // "/?": the usage was asked for
inline constexpr int kExitNoServerName = 1;
inline constexpr int kExitRemoteFailed = 2;
inline constexpr int kExitClockNotSet = 3;
inline constexpr int kExitNameTooLong = 4;

// The formed name, prefix included, and its terminator.
inline constexpr uint16_t kServerNameSize = 22;

// Runs once; returns the exit status. A first argument "/?" prints the usage and nothing else: it can
// never name a server, so no caller loses a server name by it.
int TimeClientMain(int argc, char** argv, const TimeClientCalls& calls);
