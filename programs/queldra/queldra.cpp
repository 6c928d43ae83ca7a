#include "queldra.h"

#include "standin/start.h"

int QueldraMain(int argc, char** argv, standin::TimeTransport* transport) {
  return standin::RunOnStandIn("queldra", argc, argv, transport, QueldraProgram);
}
