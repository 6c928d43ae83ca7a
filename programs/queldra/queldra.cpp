#include "queldra.h"

#include "standin/start.h"
#include "startup/dos_program.h"

int QueldraMain(int argc, char** argv, standin::TimeTransport* transport) {
  return standin::RunOnStandIn("queldra", argc, argv, transport, DosProgramMain);
}
