#include "startup/dos_program.h"

#include "clock/set_clock.h"
#include "netclient/remote_tod.h"
#include "netclient/version_gate.h"
#include "timeclient/time_client.h"

namespace {

// A table rather than a temporary: the calls' addresses are then data the linker fills in, and the code
// reaches them without a global offset table.
constexpr TimeClientCalls kDosCalls{NETREMOTETOD, SetClockDos, "QUELDRA"};

int MainRoutine(int argc, char** argv) {
  return TimeClientMain(argc, argv, kDosCalls);
}

}  // namespace

int DosProgramMain(int argc, char** argv, int (*main_routine)(int argc, char** argv)) {
  DosVersionGate();
  return main_routine(argc, argv);
}

int DosProgramMain(int argc, char** argv) {
  return DosProgramMain(argc, argv, MainRoutine);
}
