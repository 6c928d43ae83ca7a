// QUELDRA.COM: the DOS program's start-up and main routine on real DOS.
#include "clock/set_clock.h"
#include "dos16/start.h"
#include "driver/time_client.h"
#include "netclient/remote_tod.h"
#include "netclient/version_gate.h"

// The one initializer: the start-up runs it before the arguments are set up.
__attribute__((constructor)) static void VersionGate() {
  DosVersionGate();
}

int DosProgramMain(int argc, char** argv) {
  return TimeClientMain(argc, argv, TimeClientCalls{NETREMOTETOD, SetClockDos});
}
