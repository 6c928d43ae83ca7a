// Start-up of the DOS program on the stand-in platform.
#pragma once

#include "platform/time_transport.h"

// The start-up proper: the DOS version gate once, before the arguments are looked at and before any
// output, then `main_routine`, whose status it returns. A refused version ends the process there.
int QueldraStartUp(int argc, char** argv, int (*main_routine)(int argc, char** argv));

// The main routine bound to the DOS network client's NETREMOTETOD and the DOS back end of SetClock.
int QueldraMainRoutine(int argc, char** argv);

// Reads the platform's settings, brings up the stand-in DOS with its redirector (unless the settings
// leave the workstation without one) and runs the start-up. `transport` replaces the network transport
// (tests); null builds the real one from the settings.
int QueldraMain(int argc, char** argv, standin::TimeTransport* transport);
