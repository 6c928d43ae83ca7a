// QUELDRA.COM: the DOS program on real DOS. The start-up of the platform runs registered initializers before
// it sets up the arguments; the version gate is the one this program registers.
#include "dos16/start.h"
#include "netclient/version_gate.h"
#include "queldra_start.h"

__attribute__((constructor)) static void VersionGate() {
  DosVersionGate();
}

int DosProgramMain(int argc, char** argv) {
  return QueldraMainRoutine(argc, argv);
}
