#include "queldra.h"

#include <stdio.h>

#include <memory>
#include <optional>
#include <string>

#include "clock/set_clock.h"
#include "driver/time_client.h"
#include "netclient/remote_tod.h"
#include "netclient/version_gate.h"
#include "platform/redirector.h"
#include "platform/standin.h"
#include "program_start.h"

int QueldraStartUp(int argc, char** argv, int (*main_routine)(int argc, char** argv)) {
  DosVersionGate();
  return main_routine(argc, argv);
}

int QueldraMainRoutine(int argc, char** argv) {
  return TimeClientMain(argc, argv, TimeClientCalls{NETREMOTETOD, SetClockDos});
}

int QueldraMain(int argc, char** argv, standin::TimeTransport* transport) {
  std::string error;
  std::optional<standin::Settings> settings = standin::ReadSettings(nullptr, &error);
  std::unique_ptr<standin::WorkstationClock> clock;
  if (settings) clock = standin::OpenWorkstationClock(settings->clock, &error);
  if (!clock) return RefuseToRun("queldra", error);

  std::unique_ptr<standin::TimeTransport> own;
  std::unique_ptr<standin::Redirector> redirector;
  if (settings->redirector) {
    if (transport == nullptr) {
      own = MakeTransport(*settings);
      transport = own.get();
    }
    redirector = std::make_unique<standin::Redirector>(settings->computer_name, *transport);
  }
  standin::DosStandIn dos(settings->dos_major, settings->dos_minor, *clock, redirector.get());
  standin::Int21Handler* const previous = standin::InstallInt21(&dos);
  const int status = QueldraStartUp(argc, argv, QueldraMainRoutine);
  standin::InstallInt21(previous);
  fflush(stdout);
  return status;
}
