// The DOS program on the stand-in platform.
#pragma once

#include "standin/time_transport.h"

// Runs the DOS program's start-up on the stand-in DOS with its redirector (unless the settings leave the
// workstation without one). `transport` replaces the network transport (tests); null builds the real one
// from the settings.
int QueldraMain(int argc, char** argv, standin::TimeTransport* transport);
