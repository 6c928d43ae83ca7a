/*
 * Puts the version gate ahead of the main routine, which gives the shared time client its DOS
 * calls.
 */
#include "queldra_start.h"

#include "clock/set_clock.h"
#include "netclient/remote_tod.h"
#include "netclient/version_gate.h"
#include "timeclient/time_client.h"

int QueldraStartUp(int argc, char** argv, int (*main_routine)(int argc, char** argv)) {
  DosVersionGate();
  return main_routine(argc, argv);
}

// Has no gate of its own: QUELDRA.COM comes straight here, its gate already run as an initializer.
int QueldraMainRoutine(int argc, char** argv) {
  return TimeClientMain(argc, argv, TimeClientCalls{NETREMOTETOD, SetClockDos});
}

int QueldraProgram(int argc, char** argv) {
  return QueldraStartUp(argc, argv, QueldraMainRoutine);
}
