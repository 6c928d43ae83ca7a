#include "queldrap.h"

#include "clock/set_clock.h"
#include "machine/os2.h"
#include "standin/start.h"
#include "timeclient/time_client.h"
#include "usual_options.h"

namespace {

int QueldrapMainRoutine(int argc, char** argv) {
  return TimeClientMain(argc, argv, TimeClientCalls{os2::NETREMOTETOD, SetClockOs2, "QUELDRAP"});
}

}  // namespace

int QueldrapMain(int argc, char** argv, standin::TimeTransport* transport) {
  if (const std::optional<int> status = AnswerUsualOptions("queldrap", "the OS/2 program", argc, argv))
    return *status;
  return standin::RunOnStandIn("queldrap", argc, argv, transport, QueldrapMainRoutine);
}
