#include "queldrap.h"

#include "clock/set_clock.h"
#include "machine/os2.h"
#include "standin/start.h"
#include "timeclient/time_client.h"

namespace {

int QueldrapMainRoutine(int argc, char** argv) {
  return TimeClientMain(argc, argv, TimeClientCalls{os2::NETREMOTETOD, SetClockOs2});
}

}  // namespace

int QueldrapMain(int argc, char** argv, standin::TimeTransport* transport) {
  return standin::RunOnStandIn("queldrap", argc, argv, transport, QueldrapMainRoutine);
}
