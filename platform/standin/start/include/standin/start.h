// Start-up of a program on the stand-in platform: the settings, the workstation clock and the time
// transport, the stand-in DOS with its redirector and the stand-in OS/2 brought up around the program's
// main routine.
#pragma once

#include "standin/time_transport.h"

namespace standin {

// A bad setting: says which and why on standard error; the program does not run.
inline constexpr int kExitBadSetting = 78;

// Reads the settings and opens the workstation clock; runs `main_routine` with the stand-ins installed
// (the network transport only where the settings give the workstation network software) and returns its
// status, standard output flushed. A bad setting: the message, prefixed with `program`, on standard error,
// and kExitBadSetting without running anything. `transport` replaces the network transport (tests); null
// builds the real one from the settings.
int RunOnStandIn(const char* program, int argc, char** argv, TimeTransport* transport,
                 int (*main_routine)(int argc, char** argv));

}  // namespace standin
