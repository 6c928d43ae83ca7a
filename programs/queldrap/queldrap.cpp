#include "queldrap.h"

#include <stdio.h>

#include <memory>
#include <string>

#include "clock/set_clock.h"
#include "driver/time_client.h"
#include "platform/os2.h"
#include "platform/standin.h"
#include "program_start.h"

int QueldrapMain(int argc, char** argv, standin::TimeTransport* transport) {
  std::string error;
  std::optional<standin::Settings> settings = standin::ReadSettings(nullptr, &error);
  std::unique_ptr<standin::WorkstationClock> clock;
  if (settings) clock = standin::OpenWorkstationClock(settings->clock, &error);
  if (!clock) return RefuseToRun("queldrap", error);

  std::unique_ptr<standin::TimeTransport> own;
  if (transport == nullptr && settings->redirector) {
    own = MakeTransport(*settings);
    transport = own.get();
  }
  standin::Os2StandIn os2{clock.get(), settings->redirector ? transport : nullptr};
  standin::InstallOs2(&os2);
  const int status = TimeClientMain(argc, argv, TimeClientCalls{os2::NETREMOTETOD, SetClockOs2});
  standin::InstallOs2(nullptr);
  fflush(stdout);
  return status;
}
