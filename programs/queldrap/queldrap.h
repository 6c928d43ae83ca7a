// Start-up of the OS/2 program on the stand-in platform.
#pragma once

#include "platform/time_transport.h"

// Reads the platform's settings, brings up the stand-in kernel and network library and runs the main
// routine. `transport` replaces the network transport (tests); null builds the real one from the settings.
int QueldrapMain(int argc, char** argv, standin::TimeTransport* transport);
