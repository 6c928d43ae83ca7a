// The OS/2 program on the stand-in platform.
#pragma once

#include "standin/time_transport.h"

// Runs the main routine bound to the OS/2 network entry and the OS/2 back end of SetClock, on the stand-in
// kernel and network library. `transport` replaces the network transport (tests); null builds the real one
// from the settings.
int QueldrapMain(int argc, char** argv, standin::TimeTransport* transport);
